# The tests of the release archives (test_archives.py) and, under qemu, the suites of the built
# program against the ARM one; included by cmake/package.cmake, which sets the programs' paths.
find_program(TOLLVANE_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/../fake_pip/fake_pip.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../suites.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../python_cases.cmake)

# Each case an entry of its own, so that one that cannot run here skips alone; the base classes
# of the module hold no archive of their own and are left out.
set(package_test_env "TOLLVANE_PACKAGE_DIR=${CMAKE_BINARY_DIR}" "TOLLVANE_VERSION=${PROJECT_VERSION}"
  "QEMU_AARCH64=${TOLLVANE_QEMU_AARCH64}")
function(add_archive_cases timeout)
  tollvane_add_python_cases(PREFIX package DIR ${CMAKE_CURRENT_LIST_DIR} MODULE test_archives
    PYTHON ${Python3_EXECUTABLE} TIMEOUT ${timeout} ENVIRONMENT ${package_test_env} ${ARGN})
endfunction()
add_archive_cases(300 CLASSES Checksums Warnings LinuxX86 LinuxArm EmptyRootX86 EmptyRootArm Windows
  WindowsUnderWine)
add_archive_cases(1200 CLASSES Reproducible)
find_program(TOLLVANE_PACKAGE_WINE NAMES wine)
if(TOLLVANE_PACKAGE_WINE)
  include(${CMAKE_SOURCE_DIR}/cmake/wine_fixture.cmake)
  tollvane_wine_fixture(${TOLLVANE_PACKAGE_WINE})
  get_property(wine_tests DIRECTORY PROPERTY TESTS)
  list(FILTER wine_tests INCLUDE REGEX "^package\\.WindowsUnderWine\\.")
  tollvane_wine_tests(${wine_tests})
endif()

# The suites of the built program, run against the ARM program under qemu, with a pip that runs
# natively: qemu passes exec on to the kernel, which starts the x86-64 fake pip as it is.
if(TOLLVANE_QEMU_AARCH64)
  tollvane_add_python_suites("${TOLLVANE_PROGRAM_SUITES}" PREFIX aarch64 PYTHON ${Python3_EXECUTABLE}
    TIMEOUT 600 ENVIRONMENT "TOLLVANE=${aarch64_program}" "TOLLVANE_LAUNCHER=${TOLLVANE_QEMU_AARCH64}"
    "FAKE_PIP=$<TARGET_FILE:fake_pip>" "WINE=")
else()
  message(WARNING "no qemu-aarch64-static (Debian: qemu-user-static): the ARM program's "
    "suites are not registered")
endif()
