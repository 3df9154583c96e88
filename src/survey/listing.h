#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "platform/console.h"
#include "run_state.h"

namespace tollvane {

// pip printed something the survey cannot take apart.
class UnreadableListing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lines of a listing run of pip, decoded as decode_lines does. A run that fails is reported
// as one "Error: " line and ends the run (throws Quit): without the listing there is nothing to
// go on with.
std::vector<std::string> read_listing(const Args& command, Console& console, ProcessRunner& tool);

// Checks that `bytes` is UTF-8 and cuts it at every "\n" and nowhere else; nothing is trimmed,
// so text ending in "\n" gives an empty last piece and empty text gives one empty piece.
// `command` names the listing in the error.
std::vector<std::string> decode_lines(std::string_view bytes, std::string_view command);

// The fields of `line`, split at runs of white space, with none at either end.
std::vector<std::string> split_fields(std::string_view line);

// The rows of an outdated listing: the two heading pieces dropped, blank pieces skipped, and
// every other piece exactly four fields.
std::vector<OutdatedRow> parse_outdated_listing(const std::vector<std::string>& pieces);

}  // namespace tollvane
