#pragma once

#include <optional>
#include <string_view>

#include "platform/console.h"
#include "run_state.h"

namespace tollvane {

// The text of a freeze entry before its first "==": the bare name of "name==version". An entry
// without "==", such as the direct-URL form "name @ url", is its own name.
std::string_view name_part(std::string_view entry);

// The package a direct-URL entry "name @ url" installed, when " @ " comes before any "==".
std::optional<std::string_view> direct_url_name(std::string_view entry);

// Fills update_packages for the chosen mode; in mode manual, from names the user types.
void upgrade_list_selection(RunState& state, Console& console);

}  // namespace tollvane
