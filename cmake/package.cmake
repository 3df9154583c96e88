# The release archives: this native build makes the Linux one and cross-builds tollvane.exe
# with MinGW-w64 in a nested build for the Windows one. `cpack` (the package preset) writes both.
include(ExternalProject)

if(WIN32 OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  message(FATAL_ERROR "TOLLVANE_PACKAGE builds the x86_64 archives on an x86_64 Linux host")
endif()
find_program(TOLLVANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT TOLLVANE_MINGW_CXX)
  message(FATAL_ERROR "TOLLVANE_PACKAGE needs MinGW-w64 for the Windows archive "
    "(Debian: g++-mingw-w64-x86-64-posix)")
endif()
find_program(TOLLVANE_GROFF groff REQUIRED)
find_program(TOLLVANE_COL col REQUIRED)

# A user's machine need not have our compiler's C++ runtime.
target_link_options(tollvane PRIVATE -static-libstdc++ -static-libgcc)

set(windows_build ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(tollvane_windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${windows_build}
  CMAKE_ARGS
    --toolchain ${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DTOLLVANE_WARNINGS_AS_ERRORS=${TOLLVANE_WARNINGS_AS_ERRORS}
    -DTOLLVANE_BUILD_TESTS=OFF
    -DTOLLVANE_BUILD_BENCHMARKS=OFF
    -DTOLLVANE_PACKAGE=OFF
    -DCMAKE_EXE_LINKER_FLAGS=-s
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${windows_build} --target tollvane
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${windows_build}/tollvane.exe
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

set(manual_text ${CMAKE_BINARY_DIR}/tollvane.txt)
add_custom_command(OUTPUT ${manual_text}
  COMMAND ${CMAKE_COMMAND} -DGROFF=${TOLLVANE_GROFF} -DCOL=${TOLLVANE_COL}
    -DINPUT=${CMAKE_SOURCE_DIR}/doc/tollvane.1 -DOUTPUT=${manual_text}
    -P ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/tollvane.1 ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
  COMMENT "Rendering the manual as plain text")
add_custom_target(tollvane_manual_text ALL DEPENDS ${manual_text})

# The Linux archive is the default component: what `cmake --install` puts in a prefix.
install(FILES README.md DESTINATION .)
install(PROGRAMS ${windows_build}/tollvane.exe DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
install(FILES README.md ${manual_text} DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)

set(TOLLVANE_LINUX_ARCHIVE tollvane-${PROJECT_VERSION}-linux-x86_64)
set(TOLLVANE_WINDOWS_ARCHIVE tollvane-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_GENERATOR TGZ ZIP)
set(CPACK_PACKAGE_VENDOR brelmont)
set(CPACK_STRIP_FILES ON)
# cmake/package_generator.cmake picks each generator's component and file name from these.
set(CPACK_TOLLVANE_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_TOLLVANE_LINUX_ARCHIVE ${TOLLVANE_LINUX_ARCHIVE})
set(CPACK_TOLLVANE_WINDOWS_ARCHIVE ${TOLLVANE_WINDOWS_ARCHIVE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_generator.cmake)
include(CPack)

# Each archive, unpacked into an empty directory, runs up to its first prompt.
enable_testing()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(add_archive_test name archive test_case)
  add_test(NAME package.${name}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v test_archives.${test_case}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/package)
  set_tests_properties(package.${name} PROPERTIES
    ENVIRONMENT "TOLLVANE_ARCHIVE=${CMAKE_BINARY_DIR}/${archive};PYTHONDONTWRITEBYTECODE=1"
    # As tests/CMakeLists.txt: a run that passed with something skipped; a failure stays one.
    SKIP_REGULAR_EXPRESSION "\nOK \\([^)]*skipped=[0-9]+\\)"
    TIMEOUT 300)
endfunction()
add_archive_test(linux ${TOLLVANE_LINUX_ARCHIVE} LinuxArchive)
add_archive_test(windows ${TOLLVANE_WINDOWS_ARCHIVE} WindowsArchive)
add_archive_test(windows_wine ${TOLLVANE_WINDOWS_ARCHIVE} WindowsArchiveUnderWine)
