# The Python that runs the tests and the build's scripts, chosen once for every part of the build.
# A launcher in front of it, such as pyenv's shim (a shell script that looks the version up on
# each start, a tenth of a second), is resolved to the interpreter it starts: the suites start
# Python hundreds of times.
if(NOT DEFINED CACHE{Python3_EXECUTABLE})
  find_program(tollvane_python3 NAMES python3 NO_CACHE)
  if(tollvane_python3)
    execute_process(COMMAND ${tollvane_python3} -c "import sys; print(sys.executable)"
      OUTPUT_VARIABLE resolved OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE failed)
    if(NOT failed AND IS_ABSOLUTE "${resolved}" AND EXISTS "${resolved}")
      set(Python3_EXECUTABLE ${resolved} CACHE FILEPATH
        "The Python that runs the tests and the build's scripts")
    endif()
  endif()
endif()
