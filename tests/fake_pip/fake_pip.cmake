# Stands in for pip in the tests of the built program, native and ARM alike; included by the tests
# and by the package build, which may both be on.
if(TARGET fake_pip)
  return()
endif()
add_executable(fake_pip ${CMAKE_CURRENT_LIST_DIR}/fake_pip.cpp)
target_link_libraries(fake_pip PRIVATE tollvane_warnings)
if(MINGW)
  target_link_options(fake_pip PRIVATE -municode)  # wmain: the arguments as wide characters
endif()
if(APPLE)
  target_link_libraries(fake_pip PRIVATE iconv)  # a library of its own there
endif()
