#pragma once

// The parts of the Win32 child-process adapter that tests reach directly (Win32 builds only).

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace tollvane {

// The full path of `file` in the first directory of `path` (a PATH value) that holds it as a
// file. Only those directories count: not ours, not the working directory, not the system's.
std::optional<std::wstring> find_in_path(std::wstring_view file, std::wstring_view path);

// Waits for `process` to end and returns its exit code read as unsigned. A wait or a read that
// fails is an unexpected failure naming `program`, never a status.
long long wait_for_exit(HANDLE process, const std::string& program);

}  // namespace tollvane
