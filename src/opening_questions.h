#pragma once

#include <optional>
#include <string_view>

#include "platform/console.h"
#include "run_state.h"

namespace tollvane {

// The mode an answer to the mode question names, already lower-cased; none for any other text.
std::optional<Mode> mode_named(std::string_view answer);

void greeting(Console& console);
void snapshot_question(RunState& state, Console& console);
// Asks until a mode is chosen; throws Quit on "q".
void mode_question(RunState& state, Console& console);

}  // namespace tollvane
