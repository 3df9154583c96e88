#pragma once

#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/text_file.h"
#include "run_state.h"

namespace tollvane {

// Lists the installed packages and, when a snapshot was asked for, writes them to
// requirements.txt. Throws Quit after reporting a failed listing.
void snapshot_stage(RunState& state, Console& console, ProcessRunner& runner, TextFiles& files);

}  // namespace tollvane
