#include "upgrade/upgrade_list_selection.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text_case.h"

namespace tollvane {

namespace {

// pip freeze also writes comment lines and editable installs ("-e PATH"). Neither names a
// package pip could upgrade by name: offering them only ever ends in pip's error, and an
// editable install is the user's own working copy.
bool names_a_package(std::string_view entry) {
  return !entry.empty() && !entry.starts_with('#') && !entry.starts_with("-e ");
}

void take_installed(RunState& state) {
  const auto names = std::count_if(state.installed_packages.begin(), state.installed_packages.end(),
                                   names_a_package);
  state.update_packages.reserve(static_cast<std::size_t>(names));
  for (const std::string_view package : state.installed_packages) {
    // An entry starting with "==" still gives a name, the empty one. A direct-URL entry is
    // passed whole, so that pip upgrades it from where it came and not from the index.
    if (names_a_package(package)) state.update_packages.push_back(name_part(package));
  }
}

void take_outdated(RunState& state) {
  state.update_packages.reserve(state.outdated_packages.size());
  for (const OutdatedRow package : state.outdated_packages) {
    state.update_packages.push_back(package.package_name);
  }
}

// The names manual entry accepts: the name_part of every entry and the name of every direct-URL
// entry, since that is what a user types for it. An open-addressing table of 32-bit slots, each
// naming an entry and which of its names, with no room spent on the names themselves.
class InstalledNames {
 public:
  explicit InstalledNames(const std::vector<std::string_view>& entries) : entries_(entries) {
    if (entries.size() >= (UINT32_MAX - 1) / 2) {
      throw std::length_error("too many installed packages to look names up among");
    }
    const auto direct_urls = std::count_if(entries.begin(), entries.end(), [](std::string_view e) {
      return direct_url_name(e).has_value();
    });
    const std::size_t names = entries.size() + static_cast<std::size_t>(direct_urls);
    // At most half full, so that every probe soon meets an empty slot.
    slots_.assign(std::bit_ceil(std::max(2 * names, std::size_t{2})), kEmpty);
    mask_ = slots_.size() - 1;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
      insert(2 * i);
      if (direct_url_name(entries[i])) insert(2 * i + 1);
    }
  }

  // The name as the listing holds it, equal to `name`, if there is one.
  std::optional<std::string_view> find(std::string_view name) const {
    for (std::size_t at = start(name);; at = (at + 1) & mask_) {
      if (slots_[at] == kEmpty) return std::nullopt;
      const std::string_view candidate = this->name(slots_[at] - 1);
      if (candidate == name) return candidate;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0;  // a slot holds 1 + 2 * entry + which name

  std::string_view name(std::uint32_t key) const {
    const std::string_view entry = entries_[key / 2];
    return key % 2 == 0 ? name_part(entry) : *direct_url_name(entry);
  }
  std::size_t start(std::string_view name) const {
    const std::size_t hash = std::hash<std::string_view>{}(name);
    return hash & mask_;
  }
  void insert(std::uint32_t key) {
    std::size_t at = start(name(key));
    while (slots_[at] != kEmpty) at = (at + 1) & mask_;
    slots_[at] = key + 1;
  }

  const std::vector<std::string_view>& entries_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

void manual_entry(RunState& state, Console& console) {
  // Built once for all answers: an installation may hold thousands of packages.
  const InstalledNames installed_names(state.installed_packages);
  for (;;) {
    state.update_input =
        console.prompt("Enter the name of a package to upgrade (or 'done' when finished): ");
    if (ascii_lower(state.update_input) == "done") return;
    // The name must match exactly as typed: case and blanks count. The listing's copy of it is
    // queued, so the queue holds no text of its own.
    if (const auto listed = installed_names.find(state.update_input)) {
      console.say("Added that to the update queue!");
      state.update_packages.push_back(*listed);
    } else {
      console.say("Package not found.");
    }
  }
}

}  // namespace

std::string_view name_part(std::string_view entry) { return entry.substr(0, entry.find("==")); }

std::optional<std::string_view> direct_url_name(std::string_view entry) {
  const std::size_t at = entry.find(" @ ");
  if (at == std::string_view::npos || entry.find("==") < at) return std::nullopt;
  return entry.substr(0, at);
}

void upgrade_list_selection(RunState& state, Console& console) {
  state.update_packages.clear();
  if (state.update_choice == Mode::all) {
    take_installed(state);
  } else if (state.update_choice == Mode::outdated) {
    take_outdated(state);
  } else if (state.update_choice == Mode::manual) {
    manual_entry(state, console);
  }
}

}  // namespace tollvane
