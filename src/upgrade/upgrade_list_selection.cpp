#include "upgrade/upgrade_list_selection.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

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
  for (const std::string& package : state.installed_packages) {
    // An entry starting with "==" still gives a name, the empty one.
    if (names_a_package(package)) state.update_packages.emplace_back(name_part(package));
  }
}

void take_outdated(RunState& state) {
  for (const OutdatedRow& package : state.outdated_packages) {
    state.update_packages.push_back(package.package_name);
  }
}

void manual_entry(RunState& state, Console& console) {
  // Looked up once per answer, so built once: an installation may hold thousands of packages.
  std::unordered_set<std::string_view> installed_names;
  for (const std::string& package : state.installed_packages) {
    installed_names.insert(name_part(package));
  }
  for (;;) {
    state.update_input =
        console.prompt("Enter the name of a package to upgrade (or 'done' when finished): ");
    if (ascii_lower(state.update_input) == "done") return;
    // The name must match exactly as typed: case and blanks count.
    if (installed_names.contains(state.update_input)) {
      console.say("Added that to the update queue!");
      state.update_packages.push_back(state.update_input);
    } else {
      console.say("Package not found.");
    }
  }
}

}  // namespace

std::string_view name_part(std::string_view entry) {
  return entry.substr(0, std::min(entry.find("=="), entry.find(" @ ")));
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
