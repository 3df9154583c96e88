#include "survey/snapshot_stage.h"

#include <string>
#include <utility>

#include "pip/pip_commands.h"
#include "pip/pip_run.h"
#include "survey/listing.h"

namespace tollvane {

void snapshot_stage(RunState& state, Console& console, ProcessRunner& runner, TextFiles& files) {
  console.say(
      "Please wait while we check your python packages as you requested... (Stage 1 of 2)...");
  if (state.freeze) console.say("Freezing your python packages to a requirements.txt file ...");

  ListingText listing = read_listing(freeze_command(), console, runner, freeze_environment());

  if (state.freeze) {
    // The entries, each followed by a line end, are the listing itself and one line end more.
    // Written before the entries are cut, so the copy and the entries are never held together.
    std::string content;
    content.reserve(listing->size() + 1);
    content.append(*listing).push_back('\n');
    // Replaced whole where the file system allows it: a failed write must not cost the user an
    // older snapshot.
    files.replace("requirements.txt", content);
    console.say("Done freezing your packages to a requirements.txt file");
  }

  state.installed_packages = cut_lines(*listing);
  state.installed_listing = std::move(listing);
}

}  // namespace tollvane
