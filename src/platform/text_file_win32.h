#pragma once

// The part of the Win32 text-file adapter that tests reach directly (Win32 builds only).

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/os_win32.h"

namespace tollvane {

// Creates a new file beside `target` named ".NAME.SUFFIX.tollvane-tmp", drawing suffixes until
// one names nothing yet, and sets `name` to it. Null, with the system's error, when none could be
// created.
UniqueHandle create_temporary_beside(const std::wstring& target, std::wstring& name,
                                     std::wstring (*suffix)());

// ReplaceFileW, or what a test puts in its place.
using ReplaceFileCall = BOOL(WINAPI*)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup,
                                      DWORD flags, LPVOID exclude, LPVOID reserved);

// Puts `bytes` in place of the existing file `target`, which is no link and not read-only, as
// replace_text_file does with `replace`: through a new temporary file that `replace` puts in the
// old one's place where that keeps all of the old file, else written in place. Failures are
// FileWriteErrors naming `path`.
void replace_existing(const std::string& path, const std::wstring& target, std::string_view bytes,
                      ReplaceFileCall replace);

}  // namespace tollvane
