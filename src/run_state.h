#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane {

// The packages a run offers to upgrade, as the mode question names them.
enum class Mode { all, outdated, manual };

// The text of one listing as pip printed it. Held behind a pointer so that views into it stay
// valid when RunState moves: a short std::string would carry its characters along.
using ListingText = std::unique_ptr<const std::string>;

// One row of the outdated listing, as the listing writes it; nothing is parsed.
struct OutdatedRow {
  std::string_view package_name;
  std::string_view package_version;
  std::string_view latest_version;
  std::string_view package_type;

  bool operator==(const OutdatedRow&) const = default;
};

// Everything the phases of one run hand on to each other. The package lists are views into the
// listings the run holds, so the run keeps each listing once, however many entries it has.
struct RunState {
  std::optional<Mode> update_choice;  // none until the mode question has an answer
  bool freeze = false;
  std::string update_input;
  ListingText installed_listing;                     // what installed_packages views
  ListingText outdated_listing;                      // what outdated_packages views
  std::vector<std::string_view> installed_packages;  // the lines of the freeze listing
  std::vector<OutdatedRow> outdated_packages;        // the rows of the outdated listing
  // Names taken from the entries or rows above; a name typed in mode manual is the view of the
  // entry it matched, which holds exactly what was typed.
  std::vector<std::string_view> update_packages;
};

}  // namespace tollvane
