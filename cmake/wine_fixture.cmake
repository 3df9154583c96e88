# Wine's server and its services outlive the program that starts them and keep whatever output
# it had; started by a test, they would hold that test's output open and CTest would wait for
# them. So one setup step starts them first, its output in a file, and every test that runs Wine
# requires it: the tests start no Wine of their own. When Wine cannot start, the step fails with
# Wine's own words and the tests that need it do not run. The server then stays for 30 s after
# its last program.
#
# Wine keeps its prefix in the build tree rather than in ~/.wine, adds no menu entries or file
# associations to the desktop of whoever runs the tests, and installs no Mono or Gecko; every test
# that runs Wine, and the setup step, get these.
set(TOLLVANE_WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
  "WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d" "WINEDEBUG=-all")

function(tollvane_wine_fixture wine)
  if(TEST wine.start)
    return()
  endif()
  find_program(TOLLVANE_WINESERVER NAMES wineserver)
  if(NOT TOLLVANE_WINESERVER)
    set(TOLLVANE_WINESERVER true)
  endif()
  add_test(NAME wine.start COMMAND sh -c [[
log=$(mktemp) || exit 1
"$0" -p30 </dev/null >/dev/null 2>&1
"$1" cmd /c exit </dev/null >"$log" 2>&1
status=$?
cat "$log"
rm -f "$log"
[ "$status" -eq 0 ] || echo "wine.start: $1 cmd /c exit ended with status $status"
exit "$status"]]
    ${TOLLVANE_WINESERVER} ${wine})
  set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_property(TEST wine.start PROPERTY ENVIRONMENT ${TOLLVANE_WINE_ENVIRONMENT})
  # The prefix it makes links Desktop and Documents to the home it starts with.
  tollvane_test_home(wine.start)
endfunction()

# The tests that run Wine: they need the setup step, and its prefix.
function(tollvane_wine_tests)
  set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT ${TOLLVANE_WINE_ENVIRONMENT})
endfunction()
