# Hardening for every build of the program, so that the tests run the code as it ships.
if(MINGW)
  # One self-contained .exe each: no MinGW runtime DLLs to ship beside them. ASLR with 64-bit
  # entropy and a non-executable stack and heap; no link time in the header, so that two builds
  # of one commit are the same file.
  add_link_options(-static -Wl,--dynamicbase,--nxcompat,--high-entropy-va,--no-insert-timestamp)
elseif(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  if(TOLLVANE_RELEASE_BINARY AND NOT APPLE)
    # A static PIE: no NEEDED entry at all, so it runs on any Linux of its architecture, with a
    # C library of any age or musl, and still at a random address.
    set(CMAKE_CXX_LINK_OPTIONS_PIE -fPIE -static-pie)
  endif()
  add_compile_options(-fstack-protector-strong
    # The checked variants of the C library's calls need the optimiser to see the sizes.
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    add_compile_options(-fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    add_compile_options(-mbranch-protection=standard)
  endif()
  if(NOT APPLE)
    # Full RELRO: every relocation done at start, then the tables read-only. Apple's linker takes
    # neither.
    add_link_options(-Wl,-z,relro,-z,now)
  endif()
endif()

if(TOLLVANE_RELEASE_BINARY AND NOT MSVC)
  # Nothing of where it was built in the binary: two build trees give the same bytes.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
endif()
