#pragma once

#include <string>
#include <vector>

namespace tollvane {

// Joins `args` into one Windows command line that the C runtime's parser splits back into
// exactly these arguments (backslashes doubled only before a quote, empty argument as "").
std::string windows_command_line(const std::vector<std::string>& args);

}  // namespace tollvane
