# The Python suites, one CTest entry per case, so that a case that skips shows as skipped and the
# passes beside it as passed. The cases are found at configure time by asking unittest for them
# (an import, nothing run), and configure runs again when the suite's file changes.
#
#   tollvane_add_python_cases(PREFIX wine.console DIR <dir> MODULE test_console PYTHON <python>
#     TIMEOUT <seconds> [ENVIRONMENT NAME=VALUE...] [FIXTURES <fixture>...] [CLASSES <class>...]
#     [CLASS_SETUP <command>...])
#
# registers PREFIX.CLASS.CASE for each test_CASE of CLASS, run as `python -m unittest -v` in DIR;
# with CLASSES, only the cases of those classes. With CLASS_SETUP, the entry PREFIX.CLASS.prepare
# runs `<command>... CLASS` once before the cases of CLASS, which then take turns: what it made is
# theirs to share.

# Each test gets a home of its own in the build tree, so that nothing it runs writes into the
# user's: pip asks `rustc --version` for its user agent, which makes a rustup proxy write
# ~/.rustup/settings.toml, and pip, Python and Wine keep caches and settings under the home and
# the XDG folders.
function(tollvane_test_home)
  foreach(test IN LISTS ARGN)
    set(home ${CMAKE_BINARY_DIR}/test-homes/${test})
    file(MAKE_DIRECTORY ${home})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "HOME=${home}"
      "XDG_CONFIG_HOME=${home}/.config" "XDG_CACHE_HOME=${home}/.cache"
      "XDG_DATA_HOME=${home}/.local/share" "XDG_STATE_HOME=${home}/.local/state")
  endforeach()
endfunction()

function(tollvane_add_python_cases)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "PREFIX;DIR;MODULE;PYTHON;TIMEOUT"
    "ENVIRONMENT;FIXTURES;CLASSES;CLASS_SETUP")
  set(list_cases ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tools/list_cases.py)
  # A case may come from any module of its folder, a base class say.
  file(GLOB modules ${arg_DIR}/*.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${modules} ${list_cases})
  execute_process(COMMAND ${arg_PYTHON} -B ${list_cases} ${arg_MODULE}
    WORKING_DIRECTORY ${arg_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE cases
    ERROR_VARIABLE error TIMEOUT 60)
  if(NOT status EQUAL 0 OR cases STREQUAL "")
    message(FATAL_ERROR "cannot list the cases of ${arg_DIR}/${arg_MODULE}.py: ${status}\n${error}")
  endif()
  string(STRIP "${cases}" cases)
  string(REPLACE "\n" ";" cases "${cases}")
  foreach(case IN LISTS cases)
    string(REGEX REPLACE "\\..*" "" class ${case})
    if(arg_CLASSES AND NOT class IN_LIST arg_CLASSES)
      continue()
    endif()
    string(REPLACE ".test_" "." entry ${case})
    set(name ${arg_PREFIX}.${entry})
    add_test(NAME ${name} COMMAND ${arg_PYTHON} -m unittest -v ${arg_MODULE}.${case}
      WORKING_DIRECTORY ${arg_DIR})
    # One case per entry: "OK (skipped=1)" is that case skipped; a failure ends in "FAILED".
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;TOLLVANE_TEST_PYTHON=${arg_PYTHON};${arg_ENVIRONMENT}"
      SKIP_REGULAR_EXPRESSION "\nOK \\(skipped=1\\)"
      TIMEOUT ${arg_TIMEOUT})
    tollvane_test_home(${name})
    set(fixtures ${arg_FIXTURES})
    if(arg_CLASS_SETUP)
      set(shared ${arg_PREFIX}.${class})
      if(NOT TEST ${shared}.prepare)
        add_test(NAME ${shared}.prepare COMMAND ${arg_CLASS_SETUP} ${class})
        set_tests_properties(${shared}.prepare PROPERTIES FIXTURES_SETUP ${shared}
          TIMEOUT ${arg_TIMEOUT})
        tollvane_test_home(${shared}.prepare)
      endif()
      list(APPEND fixtures ${shared})
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${shared})
    endif()
    if(fixtures)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    endif()
  endforeach()
endfunction()

# Each suite of a list of suites.cmake: DIR/test_NAME.py registered as DIR.NAME, or as DIR when
# NAME is DIR, with PREFIX before it when given.
function(tollvane_add_python_suites suites)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;PYTHON;TIMEOUT" "ENVIRONMENT;FIXTURES")
  foreach(suite IN LISTS suites)
    get_filename_component(dir ${suite} DIRECTORY)
    get_filename_component(module ${suite} NAME_WE)
    string(REGEX REPLACE "^test_" "" name ${module})
    set(prefix ${dir}.${name})
    if(name STREQUAL dir)
      set(prefix ${dir})
    endif()
    if(arg_PREFIX)
      set(prefix ${arg_PREFIX}.${prefix})
    endif()
    tollvane_add_python_cases(PREFIX ${prefix} DIR ${TOLLVANE_TESTS_DIR}/${dir} MODULE ${module}
      PYTHON ${arg_PYTHON} TIMEOUT ${arg_TIMEOUT} ENVIRONMENT ${arg_ENVIRONMENT}
      FIXTURES ${arg_FIXTURES})
  endforeach()
endfunction()
