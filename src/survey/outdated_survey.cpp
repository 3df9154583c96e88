/*
 * Drops the results of any earlier survey, then, in mode outdated, has pip list the packages and
 * parses the rows. The listing text moves into the state beside them.
 */
#include "survey/outdated_survey.h"

#include <string>
#include <utility>

#include "pip/pip_commands.h"
#include "pip/pip_run.h"
#include "run_end.h"
#include "survey/listing.h"

namespace tollvane {

void outdated_survey(RunState& state, Console& console, ProcessRunner& runner) {
  console.say(
      "Please wait while we check your python packages as you requested... (Stage 2 of 2)...");
  state.outdated_packages.clear();
  state.outdated_listing.reset();

  if (state.update_choice == Mode::outdated) {
    const Args command = outdated_command();
    ListingText listing = read_listing(command, console, runner, outdated_environment());
    state.outdated_packages = parse_outdated_listing(*listing, command_name(command));
    state.outdated_listing = std::move(listing);
  }

  // In modes all and manual the list is empty too, but the run goes on and reports 0 packages.
  if (state.outdated_packages.empty() && state.update_input == "outdated") {
    console.prompt("Everything up to date.");
    throw Quit{};
  }
  console.say(std::to_string(state.outdated_packages.size()) +
              " Of your python packages need to be updated.");
  console.say("Done checking packages.");
}

}  // namespace tollvane
