#pragma once

// The search for the program that a child runs; one file per platform defines it.

#include <string>

#include "platform/native.h"

namespace tollvane {

// The full path of the program that a run of NAME starts: the first NAME on PATH that may be run
// (on Windows NAME.exe, and only in PATH's own directories). Throws ProgramNotStarted, saying
// why, when there is none: nothing of that name, only one that may not be run or could not be
// looked at, or on Windows only a batch file.
NativePath find_program(const std::string& name);

}  // namespace tollvane
