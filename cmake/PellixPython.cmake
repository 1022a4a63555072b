# One Python for everything pellix runs in Python: job files (standard library
# only), pellix-submit, pellix.histograms and pellix-plot (numpy, matplotlib),
# the pellix-python launcher and the Python tests. Found once, here:
# -DPython3_EXECUTABLE=... chooses it; otherwise the first python3 on PATH
# that has numpy and matplotlib, else /usr/bin/python3 when it has them, else
# the first python3 on PATH. Kept as the interpreter itself rather than a
# version manager's shim in front of it, which decides anew in each
# environment and is not there on other machines.
if(NOT Python3_EXECUTABLE)
  find_program(pellix_path_python3 NAMES python3 NO_CACHE)
  set(pellix_python_candidates ${pellix_path_python3} /usr/bin/python3)
  set(pellix_chosen_python "")
  foreach(probe "import sys, numpy, matplotlib" "import sys")
    foreach(candidate ${pellix_python_candidates})
      execute_process(COMMAND ${candidate} -c "${probe}; print(sys.executable)"
                      RESULT_VARIABLE status OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(status EQUAL 0 AND found)
        set(pellix_chosen_python ${found})
        break()
      endif()
    endforeach()
    if(pellix_chosen_python)
      break()
    endif()
  endforeach()
  if(NOT pellix_chosen_python)
    message(FATAL_ERROR "No python3 found: install Debian's python3 (scripts/install-deps) "
                        "or set -DPython3_EXECUTABLE=...")
  endif()
  set(Python3_EXECUTABLE ${pellix_chosen_python} CACHE FILEPATH "The Python of job files, pellix-submit and pellix.histograms")
else()
  # A shim given by hand is resolved as well.
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                  RESULT_VARIABLE status OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT found)
    message(FATAL_ERROR "Python3_EXECUTABLE=${Python3_EXECUTABLE} does not run")
  endif()
  if(NOT found STREQUAL Python3_EXECUTABLE)
    set(Python3_EXECUTABLE ${found} CACHE FILEPATH "The Python of job files, pellix-submit and pellix.histograms" FORCE)
  endif()
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)
message(STATUS "pellix's Python: ${Python3_EXECUTABLE}")
