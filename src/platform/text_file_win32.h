#pragma once

// The part of the Win32 text-file adapter that tests reach directly (Win32 builds only).

#include <windows.h>

#include <string>
#include <string_view>

namespace tollvane {

// `text` in `code_page` with "\r\n" line ends, as a text-mode file gets it. An entry that the
// code page cannot hold, or a code page that refuses the conversion, is a FileWriteError naming
// `path`, never a silent "?" or an empty result.
std::string encode_for_file(const std::string& path, std::string_view text, UINT code_page);

}  // namespace tollvane
