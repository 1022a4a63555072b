# pellix.histograms (compiled, pybind11) and pellix-plot (matplotlib) need a
# Python with numpy and matplotlib.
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

# The one Python of the build (cmake/PellixPython.cmake) must have them.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import numpy, matplotlib" RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${Python3_EXECUTABLE} lacks numpy or matplotlib, which pellix.histograms and pellix-plot "
                      "need: install python3-numpy and python3-matplotlib (scripts/install-deps), choose another "
                      "Python with -DPython3_EXECUTABLE=..., or leave them out with -DPELLIX_PYTHON_MODULE=OFF")
endif()
set(PELLIX_MODULE_PYTHON ${Python3_EXECUTABLE})
set(Python_EXECUTABLE ${PELLIX_MODULE_PYTHON})
find_package(Python REQUIRED COMPONENTS Interpreter Development.Module)
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 CONFIG REQUIRED)
