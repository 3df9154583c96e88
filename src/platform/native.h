#pragma once

// The system's own kinds of names and handles, so that one declaration serves every platform.

#include <string>

namespace tollvane {

#ifdef _WIN32
using NativePath = std::wstring;  // UTF-16, as the system's calls take a name
using NativeHandle = void*;       // a HANDLE
#else
using NativePath = std::string;
using NativeHandle = int;  // a file descriptor
#endif

}  // namespace tollvane
