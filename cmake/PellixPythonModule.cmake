# pellix.histograms (compiled, pybind11) and pellix-plot (matplotlib) need a
# Python with numpy and matplotlib: Debian's python3, which need not be the
# first python3 on PATH (the one that runs job files, standard library only).
# A plain Python cannot load libraries built with sanitizers, so those builds
# leave both out.
if(PELLIX_SANITIZE)
  set(pellix_python_module_default OFF)
else()
  set(pellix_python_module_default ON)
endif()
option(PELLIX_PYTHON_MODULE "Build pellix.histograms and pellix-plot" ${pellix_python_module_default})
if(NOT PELLIX_PYTHON_MODULE)
  return()
endif()

if(NOT PELLIX_MODULE_PYTHON)
  foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
    execute_process(COMMAND ${candidate} -c "import sys, numpy, matplotlib; print(sys.executable)"
                    RESULT_VARIABLE status OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0)
      set(PELLIX_MODULE_PYTHON ${found} CACHE FILEPATH "The Python (with numpy and matplotlib) of pellix.histograms")
      break()
    endif()
  endforeach()
endif()
if(NOT PELLIX_MODULE_PYTHON)
  message(FATAL_ERROR "No Python with numpy and matplotlib for pellix.histograms and pellix-plot: install "
                      "python3-numpy and python3-matplotlib (scripts/install-deps), set -DPELLIX_MODULE_PYTHON=..., "
                      "or leave them out with -DPELLIX_PYTHON_MODULE=OFF")
endif()
set(Python_EXECUTABLE ${PELLIX_MODULE_PYTHON})
find_package(Python REQUIRED COMPONENTS Interpreter Development.Module)
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 CONFIG REQUIRED)
