#pragma once

#include "platform/console.h"
#include "run_state.h"

namespace tollvane {

// Fills update_packages for the chosen mode; in mode manual, from names the user types.
void upgrade_list_selection(RunState& state, Console& console);

}  // namespace tollvane
