# The release archives: this native build makes the x86-64 Linux program; nested builds
# cross-compile the 64-bit ARM one (g++-aarch64-linux-gnu) and tollvane.exe (MinGW-w64). The
# `tollvane_archives` target writes the three archives and SHA256SUMS beside them.
include(ExternalProject)

if(WIN32 OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  message(FATAL_ERROR "TOLLVANE_PACKAGE builds the archives on an x86_64 Linux host")
endif()
if(NOT TOLLVANE_RELEASE_BINARY)
  message(FATAL_ERROR "TOLLVANE_PACKAGE needs TOLLVANE_RELEASE_BINARY=ON")
endif()
find_program(TOLLVANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT TOLLVANE_MINGW_CXX)
  message(FATAL_ERROR "TOLLVANE_PACKAGE needs MinGW-w64 for the Windows archive "
    "(Debian: g++-mingw-w64-x86-64-posix)")
endif()
find_program(TOLLVANE_AARCH64_CXX aarch64-linux-gnu-g++)
if(NOT TOLLVANE_AARCH64_CXX)
  message(FATAL_ERROR "TOLLVANE_PACKAGE needs a cross compiler for the ARM archive "
    "(Debian: g++-aarch64-linux-gnu)")
endif()
find_program(TOLLVANE_GROFF groff REQUIRED)
find_program(TOLLVANE_COL col REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# One nested release build of the program for another target.
function(add_cross_build name toolchain program)
  set(build ${CMAKE_BINARY_DIR}/${name})
  ExternalProject_Add(tollvane_${name}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${build}
    CMAKE_ARGS
      --toolchain ${CMAKE_SOURCE_DIR}/cmake/${toolchain}
      -DCMAKE_BUILD_TYPE=Release
      -DTOLLVANE_WARNINGS_AS_ERRORS=${TOLLVANE_WARNINGS_AS_ERRORS}
      -DTOLLVANE_BUILD_TESTS=OFF
      -DTOLLVANE_BUILD_BENCHMARKS=OFF
      -DTOLLVANE_PACKAGE=OFF
      -DTOLLVANE_RELEASE_BINARY=ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${build} --target tollvane
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${build}/${program}
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
endfunction()
add_cross_build(windows mingw-w64.cmake tollvane.exe)
add_cross_build(aarch64 aarch64-linux-gnu.cmake tollvane)
set(windows_program ${CMAKE_BINARY_DIR}/windows/tollvane.exe)
set(aarch64_program ${CMAKE_BINARY_DIR}/aarch64/tollvane)

set(manual_text ${CMAKE_BINARY_DIR}/tollvane.txt)
add_custom_command(OUTPUT ${manual_text}
  COMMAND ${CMAKE_COMMAND} -DGROFF=${TOLLVANE_GROFF} -DCOL=${TOLLVANE_COL} -DCRLF=ON
    -DINPUT=${CMAKE_SOURCE_DIR}/doc/tollvane.1 -DOUTPUT=${manual_text}
    -P ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/tollvane.1 ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
  COMMENT "Rendering the manual as plain text")
set(readme ${CMAKE_BINARY_DIR}/README.md)
configure_file(${CMAKE_SOURCE_DIR}/doc/release-readme.md.in ${readme} @ONLY)
# The Windows archive's text files end their lines as Windows does: Notepad before Windows 10
# 1809 shows a file of LF alone as one line.
set(windows_readme ${CMAKE_BINARY_DIR}/README.windows.md)
configure_file(${CMAKE_SOURCE_DIR}/doc/release-readme.md.in ${windows_readme} @ONLY
  NEWLINE_STYLE CRLF)

set(TOLLVANE_ARCHIVE_STEM ${CMAKE_BINARY_DIR}/tollvane-${PROJECT_VERSION})
set(linux_x86_64_archive ${TOLLVANE_ARCHIVE_STEM}-linux-x86_64.tar.gz)
set(linux_aarch64_archive ${TOLLVANE_ARCHIVE_STEM}-linux-aarch64.tar.gz)
set(windows_archive ${TOLLVANE_ARCHIVE_STEM}-windows-x86_64.zip)
set(make_archive ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/release_archive.py)
function(archive_command out program)
  get_filename_component(top ${out} NAME)
  string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" top ${top})
  if(out MATCHES "\\.zip$")
    set(files ${program}=tollvane.exe:x ${manual_text}=tollvane.txt ${windows_readme}=README.md)
  else()
    set(files ${program}=bin/tollvane:x ${CMAKE_SOURCE_DIR}/doc/tollvane.1=share/man/man1/tollvane.1
      ${readme}=README.md)
  endif()
  set(archive_command ${make_archive} ${out} ${top} ${CMAKE_SOURCE_DIR} ${files} PARENT_SCOPE)
endfunction()
archive_command(${linux_x86_64_archive} $<TARGET_FILE:tollvane>)
set(linux_x86_64_command ${archive_command})
archive_command(${linux_aarch64_archive} ${aarch64_program})
set(linux_aarch64_command ${archive_command})
archive_command(${windows_archive} ${windows_program})
set(windows_command ${archive_command})
# Written on every build: the time in them is the commit's, which no file dependency tracks.
add_custom_target(tollvane_archives ALL
  COMMAND ${linux_x86_64_command}
  COMMAND ${linux_aarch64_command}
  COMMAND ${windows_command}
  COMMAND ${make_archive} --sums ${CMAKE_BINARY_DIR}/SHA256SUMS
    ${linux_x86_64_archive} ${linux_aarch64_archive} ${windows_archive}
  DEPENDS ${manual_text} ${readme} ${windows_readme}
  BYPRODUCTS ${linux_x86_64_archive} ${linux_aarch64_archive} ${windows_archive}
    ${CMAKE_BINARY_DIR}/SHA256SUMS
  COMMENT "Writing the release archives and SHA256SUMS"
  VERBATIM)
add_dependencies(tollvane_archives tollvane tollvane_windows tollvane_aarch64)


# The tests of the archives, and the suites of the built program against the ARM one.
enable_testing()
include(${CMAKE_SOURCE_DIR}/tests/package/package_tests.cmake)
