# The tests of the release archives (test_archives.py) and, under qemu, the suites of the built
# program against the ARM one; included by cmake/package.cmake, which sets the programs' paths.
find_program(TOLLVANE_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
set(package_test_env
  "TOLLVANE_PACKAGE_DIR=${CMAKE_BINARY_DIR}"
  "TOLLVANE_VERSION=${PROJECT_VERSION}"
  "QEMU_AARCH64=${TOLLVANE_QEMU_AARCH64}"
  "PYTHONDONTWRITEBYTECODE=1")
function(add_archive_test name test_case timeout)
  add_test(NAME package.${name}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v test_archives.${test_case}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  # A case that cannot run here skips the whole entry, so each such case has an entry of its own.
  # As tests/CMakeLists.txt: a run that passed with something skipped; a failure stays one.
  set_tests_properties(package.${name} PROPERTIES ENVIRONMENT "${package_test_env}"
    SKIP_REGULAR_EXPRESSION "\nOK \\([^)]*skipped=[0-9]+\\)" TIMEOUT ${timeout})
endfunction()
add_archive_test(checksums Checksums 60)
add_archive_test(reproducible Reproducible 1200)
foreach(arch X86 Arm)
  string(TOLOWER ${arch} name)
  add_archive_test(linux_${name} Linux${arch} 300)
  add_archive_test(linux_${name}.empty_root EmptyRoot${arch} 300)
endforeach()
add_archive_test(windows Windows 300)
add_archive_test(windows_wine WindowsUnderWine 300)
find_program(TOLLVANE_PACKAGE_WINE NAMES wine)
if(TOLLVANE_PACKAGE_WINE)
  include(${CMAKE_SOURCE_DIR}/cmake/wine_fixture.cmake)
  tollvane_wine_fixture(${TOLLVANE_PACKAGE_WINE})
  set_tests_properties(package.windows_wine PROPERTIES FIXTURES_REQUIRED wine)
endif()

# The suites of the built program, run against the ARM program under qemu, with a pip that runs
# natively: qemu passes exec on to the kernel, which starts the x86-64 fake pip as it is.
include(${CMAKE_CURRENT_LIST_DIR}/../fake_pip/fake_pip.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../suites.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../python_cases.cmake)
if(TOLLVANE_QEMU_AARCH64)
  tollvane_add_python_suites("${TOLLVANE_PROGRAM_SUITES}" PREFIX aarch64 PYTHON ${Python3_EXECUTABLE}
    TIMEOUT 600 ENVIRONMENT "TOLLVANE=${aarch64_program}" "TOLLVANE_LAUNCHER=${TOLLVANE_QEMU_AARCH64}"
    "FAKE_PIP=$<TARGET_FILE:fake_pip>" "WINE=")
else()
  message(WARNING "no qemu-aarch64-static (Debian: qemu-user-static): the ARM program's "
    "suites are not registered")
endif()
