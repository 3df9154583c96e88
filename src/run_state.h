#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tollvane {

// The packages a run offers to upgrade, as the mode question names them.
enum class Mode { all, outdated, manual };

// One row of the outdated listing, as the listing writes it; nothing is parsed.
struct OutdatedRow {
  std::string package_name;
  std::string package_version;
  std::string latest_version;
  std::string package_type;

  bool operator==(const OutdatedRow&) const = default;
};

// Everything the phases of one run hand on to each other.
struct RunState {
  std::optional<Mode> update_choice;  // none until the mode question has an answer
  bool freeze = false;
  std::string update_input;
  std::vector<std::string> installed_packages;
  std::vector<OutdatedRow> outdated_packages;
  std::vector<std::string> update_packages;
};

}  // namespace tollvane
