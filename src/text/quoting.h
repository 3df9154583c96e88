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

}  // namespace tollvane
