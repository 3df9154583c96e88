#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tollvane {

// `text` as Python's repr() writes a text, quotes included, so that a quote or a control
// character in it cannot break the line it is shown on.
std::string repr(std::string_view text);

// The argument list as Python writes a list of texts: ['pip', 'freeze'].
std::string render_args(const std::vector<std::string>& args);

// What Python says of a run that did not end with status 0: "Command '[...]' returned non-zero
// exit status N.", or, for a child that a signal ended (a negative status), "... died with
// <Signals.SIGKILL: 9>." or "... died with unknown signal N." where Python has no name for it.
std::string failure_text(long long returncode, const std::vector<std::string>& args);

}  // namespace tollvane
