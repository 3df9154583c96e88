#include "upgrade/upgrade_list_selection.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "survey/listing.h"
#include "text/text_case.h"

namespace tollvane {

namespace {

// An entry starting with "==" still gives a name, the empty one.
void take_installed(RunState& state) {
  std::size_t count = 0;
  for_each_named_entry(state.installed_packages, [&count](std::string_view) { ++count; });
  state.update_packages.reserve(count);
  for_each_named_entry(state.installed_packages, [&state](std::string_view entry) {
    state.update_packages.push_back(upgrade_name(entry));
  });
}

void take_outdated(RunState& state) {
  state.update_packages.reserve(state.outdated_packages.size());
  for (const OutdatedRow& package : state.outdated_packages) {
    state.update_packages.push_back(package.package_name);
  }
}

// A name manual entry accepts, and what it queues for it.
struct ManualName {
  std::string_view typed;
  std::string_view queued;
};

// The names manual entry accepts, sorted: what mode all would queue for each entry, and the
// name of every direct-URL entry, since that is what a user types for it. Either queues what
// mode all does, so a direct-URL install is upgraded from its own source and not from whatever
// the index holds under its name. Of entries that share a name, the first in the listing wins.
std::vector<ManualName> installed_names(const std::vector<std::string_view>& entries) {
  std::size_t count = 0;
  for_each_named_entry(
      entries, [&count](std::string_view entry) { count += direct_url_name(entry) ? 2u : 1u; });
  std::vector<ManualName> names;
  names.reserve(count);
  for_each_named_entry(entries, [&names](std::string_view entry) {
    const std::string_view queued = upgrade_name(entry);
    names.push_back({queued, queued});
    if (const auto name = direct_url_name(entry)) names.push_back({*name, queued});
  });
  std::stable_sort(names.begin(), names.end(),
                   [](const ManualName& a, const ManualName& b) { return a.typed < b.typed; });
  return names;
}

void manual_entry(RunState& state, Console& console) {
  // Built once for all answers: an installation may hold thousands of packages.
  const std::vector<ManualName> names = installed_names(state.installed_packages);
  for (;;) {
    state.update_input =
        console.prompt("Enter the name of a package to upgrade (or 'done' when finished): ");
    if (ascii_lower(state.update_input) == "done") return;
    // The name must match exactly as typed: case and blanks count. The listing's text is
    // queued, so the queue holds no text of its own.
    const auto listed = std::lower_bound(
        names.begin(), names.end(), std::string_view(state.update_input),
        [](const ManualName& name, std::string_view typed) { return name.typed < typed; });
    if (listed != names.end() && listed->typed == state.update_input) {
      console.say("Added that to the update queue!");
      state.update_packages.push_back(listed->queued);
    } else {
      console.say("Package not found.");
    }
  }
}

}  // namespace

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
