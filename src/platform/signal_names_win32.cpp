#include "platform/signal_names.h"

#include <string_view>

namespace tollvane {

// A Windows child ends with an exit code, never by a signal: no negative status comes here.
std::string_view signal_name(long long) { return ""; }

}  // namespace tollvane
