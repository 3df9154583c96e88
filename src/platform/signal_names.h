#pragma once

#include <string_view>

namespace tollvane {

// Python's name for signal `number` of this platform, as its signal.Signals names it (3.11 and
// later): the canonical member, "" where it has none.
std::string_view signal_name(long long number);

}  // namespace tollvane
