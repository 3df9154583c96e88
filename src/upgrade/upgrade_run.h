#pragma once

#include "platform/child_process.h"
#include "platform/console.h"
#include "run_state.h"

namespace tollvane {

// Asks about each entry of update_packages and upgrades those accepted; "a" upgrades the
// whole list without further questions. Throws Quit on "q".
void upgrade_run(RunState& state, Console& console, ProcessRunner& runner);

void closing_lines(Console& console);

}  // namespace tollvane
