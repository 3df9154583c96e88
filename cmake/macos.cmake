# The macOS build: nested builds cross-compile the program and its C++ tests for arm64 and
# x86-64 with zig (cmake/zig-macos.cmake), `lipo` joins the two programs into one universal
# binary, and the tests check the binaries' headers with llvm-objdump. Nothing here can run a
# Mach-O binary, so nothing is run.
include(ExternalProject)

# Debian's llvm has them with the version in their names only.
set(llvm_versions "" -19 -18 -17 -16 -15 -14)
list(TRANSFORM llvm_versions PREPEND llvm-objdump OUTPUT_VARIABLE objdump_names)
list(TRANSFORM llvm_versions PREPEND llvm-lipo OUTPUT_VARIABLE lipo_names)
find_program(TOLLVANE_LLVM_OBJDUMP NAMES ${objdump_names})
find_program(TOLLVANE_LLVM_LIPO NAMES ${lipo_names})
if(NOT TOLLVANE_LLVM_OBJDUMP OR NOT TOLLVANE_LLVM_LIPO)
  message(FATAL_ERROR "The macOS build needs llvm-objdump and llvm-lipo (Debian: llvm)")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The first macOS of both architectures; the tests check the binaries for it.
set(TOLLVANE_MACOS_MINIMUM 11.0)

set(macos_programs)
foreach(arch aarch64 x86_64)
  set(build ${CMAKE_BINARY_DIR}/${arch})
  ExternalProject_Add(tollvane_macos_${arch}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${build}
    CMAKE_ARGS
      --toolchain ${CMAKE_SOURCE_DIR}/cmake/zig-macos.cmake
      -DTOLLVANE_MACOS_ARCH=${arch}
      -DTOLLVANE_MACOS_MINIMUM=${TOLLVANE_MACOS_MINIMUM}
      -DCMAKE_BUILD_TYPE=Release
      -DTOLLVANE_WARNINGS_AS_ERRORS=ON
      -DTOLLVANE_BUILD_TESTS=ON
      # Compiled and linked but never run: unoptimised, the test programs build in two thirds of
      # the time. They still link with the program's flags, against the same libc++.
      -DTOLLVANE_TEST_COMPILE_OPTIONS=-O0
      -DTOLLVANE_BUILD_BENCHMARKS=OFF
      -DTOLLVANE_RELEASE_BINARY=ON
    # The program and every test program: all must compile and link.
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${build}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${build}/tollvane ${build}/tests/tollvane_tests
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
  list(APPEND macos_programs ${build}/tollvane)
endforeach()

set(universal ${CMAKE_BINARY_DIR}/universal/tollvane)
add_custom_command(OUTPUT ${universal}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/universal
  COMMAND ${TOLLVANE_LLVM_LIPO} -create ${macos_programs} -output ${universal}
  DEPENDS ${macos_programs}
  COMMENT "Joining the arm64 and x86-64 programs into one universal binary"
  VERBATIM)
add_custom_target(tollvane_macos_universal ALL DEPENDS ${universal})
add_dependencies(tollvane_macos_universal tollvane_macos_aarch64 tollvane_macos_x86_64)

enable_testing()
include(${CMAKE_SOURCE_DIR}/tests/python_cases.cmake)
tollvane_add_python_cases(PREFIX macos DIR ${CMAKE_SOURCE_DIR}/tests/macos MODULE test_macos_binaries
  PYTHON ${Python3_EXECUTABLE} TIMEOUT 120
  ENVIRONMENT "TOLLVANE_MACOS_DIR=${CMAKE_BINARY_DIR}" "LLVM_OBJDUMP=${TOLLVANE_LLVM_OBJDUMP}"
  "TOLLVANE_MACOS_MINIMUM=${TOLLVANE_MACOS_MINIMUM}")
