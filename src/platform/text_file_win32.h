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

// `text` in `code_page` with "\r\n" line ends, as a text-mode file gets it. An entry that the
// code page cannot hold, or a code page that refuses the conversion, is a FileWriteError naming
// `path`, never a silent "?" or an empty result.
std::string encode_for_file(const std::string& path, std::string_view text, UINT code_page);

}  // namespace tollvane
