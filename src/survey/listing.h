#pragma once

#include <string_view>
#include <vector>

#include "run_state.h"

namespace tollvane {

// The fields of `line`, split at runs of white space, with none at either end; views into it.
std::vector<std::string_view> split_fields(std::string_view line);

// The rows of an outdated listing, as views into `text`, which must outlive them: the text is
// cut at every "\n", the two heading pieces dropped, blank pieces skipped, and every other piece
// must be exactly four fields.
OutdatedRows parse_outdated_listing(std::string_view text);

}  // namespace tollvane
