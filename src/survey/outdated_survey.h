#pragma once

#include "platform/child_process.h"
#include "platform/console.h"
#include "run_state.h"

namespace tollvane {

// In mode outdated, lists the outdated packages; in every mode, reports how many there are.
// Throws Quit after a failed listing, or when mode outdated finds nothing to upgrade.
void outdated_survey(RunState& state, Console& console, ProcessRunner& runner);

}  // namespace tollvane
