#pragma once

#include "platform/console.h"
#include "run_state.h"

namespace tollvane {

void greeting(Console& console);
void snapshot_question(RunState& state, Console& console);
// Asks until a mode is chosen; throws Quit on "q".
void mode_question(RunState& state, Console& console);

}  // namespace tollvane
