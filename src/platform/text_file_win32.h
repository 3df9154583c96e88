#pragma once

// The part of the Win32 text-file adapter that tests reach directly (Win32 builds only).

#include <windows.h>

#include <string>

#include "platform/os_win32.h"

namespace tollvane {

// Creates a new file beside `target` named ".NAME.SUFFIX.tollvane-tmp", drawing suffixes until
// one names nothing yet, and sets `name` to it. Null, with the system's error, when none could be
// created.
UniqueHandle create_temporary_beside(const std::wstring& target, std::wstring& name,
                                     std::wstring (*suffix)());

}  // namespace tollvane
