#pragma once

#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/text_file.h"
#include "run_state.h"

namespace tollvane {

// Every phase of a run, in order. Returns after the final wait; a quit or a failure leaves
// as an exception for main to turn into the exit status.
void run_sequence(RunState& state, Console& console, ProcessRunner& runner, TextFiles& files);

}  // namespace tollvane
