# The Python suites of the built program, one list per kind, each suite as DIR/test_NAME.py under
# tests/. A new file in a globbed folder is found without an edit; a new folder joins a list here.
set(TOLLVANE_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})

# Against the fake pip, wherever the program runs: the native build, and the ARM program under
# qemu in the package build.
file(GLOB TOLLVANE_PROGRAM_SUITES RELATIVE ${TOLLVANE_TESTS_DIR} CONFIGURE_DEPENDS
  ${TOLLVANE_TESTS_DIR}/binary/test_*.py)
if(NOT WIN32)  # POSIX signals
  list(APPEND TOLLVANE_PROGRAM_SUITES signals/test_signals.py)
endif()

# The Windows build under Wine.
file(GLOB TOLLVANE_WINE_SUITES RELATIVE ${TOLLVANE_TESTS_DIR} CONFIGURE_DEPENDS
  ${TOLLVANE_TESTS_DIR}/windows/test_*.py)
