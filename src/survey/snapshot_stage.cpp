#include "survey/snapshot_stage.h"

#include <string>

#include "pip/pip_commands.h"
#include "pip/pip_run.h"

namespace tollvane {

void snapshot_stage(RunState& state, Console& console, ProcessRunner& tool, TextFileWriter& files) {
  console.say(
      "Please wait while we check your python packages as you requested... (Stage 1 of 2)...");
  if (state.freeze) console.say("Freezing your python packages to a requirements.txt file ...");

  state.installed_packages = read_listing(freeze_command(), console, tool);

  if (state.freeze) {
    std::string content;
    for (const std::string& pack : state.installed_packages) {
      content += pack;
      content += '\n';
    }
    // Replaced whole where the file system allows it: a failed write must not cost the user an
    // older snapshot.
    files.replace("requirements.txt", content);
    console.say("Done freezing your packages to a requirements.txt file");
  }
}

}  // namespace tollvane
