# A real pip in a fresh venv, on every Python this machine has: each Python's cases are CTest
# entries of their own, real_pip.pipVERSION-pyVERSION.CLASS.CASE, so that they all run side by
# side.
# Each Python's wheelhouse and the venvs the cases copy are made once, by the entry ending in
# .prepare, which the cases require; the locales once for all, by real_pip.locales.

set(TOLLVANE_REAL_PIP_PYTHONS "" CACHE STRING
  "The Pythons to run the real-pip suite on (default: the system's python3 and pyenv's)")
set(real_pip_pythons ${TOLLVANE_REAL_PIP_PYTHONS})
if(NOT real_pip_pythons)
  set(pyenv_root $ENV{PYENV_ROOT})
  if(NOT pyenv_root)
    set(pyenv_root $ENV{HOME}/.pyenv)
  endif()
  file(GLOB pyenv_pythons ${pyenv_root}/versions/*/bin/python)
  # The system's own, which a pyenv shim first on PATH would hide.
  find_program(system_python NAMES python3 PATHS /usr/bin /usr/local/bin NO_DEFAULT_PATH
    NO_CACHE)
  set(real_pip_pythons ${py} ${system_python} ${pyenv_pythons})
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    # The sanitizers watch tollvane, which does the same with every pip: one Python will do.
    set(real_pip_pythons ${py})
  endif()
endif()
# The locales of the locale cases, made once for every pip (localedef takes a second each).
set(real_pip_locales ${CMAKE_BINARY_DIR}/real_pip/locales)
# The cases of one pip, in venvs of `python`; `wheel`, when not empty, is the pip to put into them.
function(add_real_pip_suite label python wheel)
  if(NOT TEST real_pip.locales)
    add_test(NAME real_pip.locales
      COMMAND ${py} ${CMAKE_CURRENT_SOURCE_DIR}/real_pip/prepare.py --locales ${real_pip_locales})
    set_tests_properties(real_pip.locales PROPERTIES FIXTURES_SETUP real_pip.locales TIMEOUT 300)
    tollvane_test_home(real_pip.locales)
  endif()
  set(shared ${CMAKE_BINARY_DIR}/real_pip/${label})
  add_test(NAME real_pip.${label}.prepare
    COMMAND ${py} ${CMAKE_CURRENT_SOURCE_DIR}/real_pip/prepare.py --locales ${real_pip_locales}
      ${shared} ${python} ${wheel})
  set_tests_properties(real_pip.${label}.prepare PROPERTIES
    FIXTURES_SETUP real_pip.${label} FIXTURES_REQUIRED real_pip.locales TIMEOUT 300)
  tollvane_test_home(real_pip.${label}.prepare)
  tollvane_add_python_cases(PREFIX real_pip.${label} DIR ${CMAKE_CURRENT_SOURCE_DIR}/real_pip
    MODULE test_real_pip PYTHON ${py} TIMEOUT 300 FIXTURES real_pip.${label} real_pip.locales
    ENVIRONMENT ${program_env} "TOLLVANE_REAL_PIP_SHARED=${shared}"
    "TOLLVANE_REAL_PIP_LOCALES=${real_pip_locales}")
endfunction()

# Every Python that makes venvs with its own pip; a pip wheel of one that cannot (Python 2.7's)
# goes into a venv of the oldest of them.
set(real_pip_labels "")
set(oldest "")
set(guests "")
set(interpreters "")
foreach(python ${real_pip_pythons})
  execute_process(COMMAND ${python} ${CMAKE_CURRENT_SOURCE_DIR}/real_pip/probe.py
    OUTPUT_VARIABLE probe OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT probe)
    continue()
  endif()
  string(REPLACE " " ";" probe ${probe})
  list(GET probe 0 python_version)
  list(GET probe 1 pip_version)
  list(GET probe 2 interpreter)
  list(GET probe 3 how)
  if(interpreter IN_LIST interpreters)
    continue()  # another name of one already seen
  endif()
  list(APPEND interpreters ${interpreter})
  if(how STREQUAL "venv")
    set(label pip${pip_version}-py${python_version})
    while(label IN_LIST real_pip_labels)
      set(label ${label}+)
    endwhile()
    list(APPEND real_pip_labels ${label})
    add_real_pip_suite(${label} ${interpreter} "")
    if(NOT oldest OR python_version VERSION_LESS oldest_version)
      set(oldest ${interpreter})
      set(oldest_version ${python_version})
    endif()
  else()
    list(APPEND guests "${pip_version}|${how}")
  endif()
endforeach()
foreach(guest ${guests})
  if(oldest)
    string(REPLACE "|" ";" guest ${guest})
    list(GET guest 0 pip_version)
    list(GET guest 1 wheel)
    add_real_pip_suite(pip${pip_version}-py${oldest_version} ${oldest} ${wheel})
  endif()
endforeach()
if(NOT real_pip_labels)
  message(WARNING "no Python that makes venvs found: the real-pip suite is not registered")
endif()
