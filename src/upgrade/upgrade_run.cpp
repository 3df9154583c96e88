/*
 * Walks the queued package names in order, asks about each and runs pip's install command for
 * those accepted. A non-zero status is reported and the walk goes on, while an exception from a
 * call ends the whole walk. Quitting is such an exception too, and main turns it into exit status
 * 0.
 */
#include "upgrade/upgrade_run.h"

#include <string>
#include <string_view>

#include "pip/pip_commands.h"
#include "pip/pip_run.h"
#include "run_end.h"
#include "text/quoting.h"
#include "text/text_case.h"

namespace tollvane {

namespace {

// Selects the failure message: the questions show command and status, the unattended walk one
// fixed line.
enum class Walk { questions, run_all };

void upgrade(const std::string& name, Walk walk, Console& console, ProcessRunner& runner) {
  // Said before pip starts, so it stands above pip's own output.
  console.say("Upgrading " + name + "...");
  const Args args = install_command(name);
  const long long status = call(runner, args);
  if (status == 0) {
    console.say(name + " upgraded successfully.");
  } else if (walk == Walk::questions) {
    console.say("Error: " + failure_text(status, args));
  } else {
    console.say("Error while upgrading package.");
  }
}

void run_all(const RunState& state, Console& console, ProcessRunner& runner) {
  // From the first entry again, whatever the questions already did.
  for (const std::string_view package : state.update_packages) {
    upgrade(std::string(package), Walk::run_all, console, runner);
  }
  console.say("Done upgrading all packages.");
}

}  // namespace

void upgrade_run(RunState& state, Console& console, ProcessRunner& runner) {
  console.say(
      "Starting python package upgrade ... This might take some time depending on the packages "
      "your environment has. Please do not close the program while the update is in progress!");
  for (const std::string_view listed : state.update_packages) {
    const std::string package_name(listed);
    // The whole answer must match, in either case: "Y" upgrades, "yes" skips the package.
    const std::string answer =
        ascii_lower(console.prompt("Do you want to upgrade " + package_name + "? (y/n/a/q): "));
    if (answer == "y") {
      upgrade(package_name, Walk::questions, console, runner);
    } else if (answer == "a") {
      // With numpy and rich queued, "y" then "a" runs pip for numpy twice.
      run_all(state, console, runner);
      // The full list has been walked; continuing would ask about the remaining entries again.
      return;
    } else if (answer == "q") {
      console.say("Exiting tollvane");
      throw Quit{};
    }
    // "n" and any other answer move on without a word.
  }
}

void closing_lines(Console& console) {
  console.say("Done upgrading python packages.");
  console.say("Done!");
  console.prompt("Press enter to exit.");
}

}  // namespace tollvane
