#pragma once

#include <string_view>

#include "platform/console.h"
#include "run_state.h"

namespace tollvane {

// The package a freeze entry names: the text before its first "==" ("name==version"), or
// before " @ " in the direct-URL form "name @ url". Any other entry is its own name.
std::string_view name_part(std::string_view entry);

// Fills update_packages for the chosen mode; in mode manual, from names the user types.
void upgrade_list_selection(RunState& state, Console& console);

}  // namespace tollvane
