#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run_state.h"

namespace tollvane {

// The fields of `line`, split at runs of white space, with none at either end.
std::vector<std::string> split_fields(std::string_view line);

// The rows of an outdated listing: the two heading pieces dropped, blank pieces skipped, and
// every other piece exactly four fields.
std::vector<OutdatedRow> parse_outdated_listing(const std::vector<std::string>& pieces);

}  // namespace tollvane
