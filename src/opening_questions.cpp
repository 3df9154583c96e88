#include "opening_questions.h"

#include <string>

#include "run_end.h"
#include "text_case.h"

namespace tollvane {

void greeting(Console& console) {
  console.prompt("Hello!");
  console.prompt("Welcome to tollvane!");
  console.prompt("This tool will update any out-of-date packages on your Python installation.");
  console.prompt("This tool is brought to you by brelmont");
}

void snapshot_question(RunState& state, Console& console) {
  // Compared exactly as typed: the prompt shows capitals, but only "y" and "n" count.
  const std::string answer = console.prompt(
      "Do you want to freeze your current python packages to a requirements.txt file to be able "
      "to revert the upgrades if something breaks? (Y/N)");
  if (answer == "y") {
    console.say("You've chosen to freeze your packages");
    state.freeze = true;
  } else if (answer == "n") {
    console.say("You've chosen not to freeze your packages");
    state.freeze = false;
  } else {
    console.say("Invalid input. Assuming you don't want to freeze...");
    state.freeze = false;
  }
}

void mode_question(RunState& state, Console& console) {
  while (!state.update_choice) {
    state.update_input = ascii_lower(console.prompt(
        "Do you want to upgrade all packages, only outdated packages, or specify packages "
        "manually? (all/outdated/manual/q): "));
    if (state.update_input == "all") {
      console.say("You've chosen to upgrade all packages.");
      state.update_choice = "all";
    } else if (state.update_input == "outdated") {
      console.say("You've chosen to upgrade only outdated packages");
      state.update_choice = "outdated";
    } else if (state.update_input == "manual") {
      console.say("You've chosen the manual mode.");
      state.update_choice = "manual";
    } else if (state.update_input == "q") {
      console.say("You've chosen to quit.");
      console.say("Exiting tollvane");
      throw Quit{};
    } else {
      console.say("Invalid input, please enter 'all', 'outdated', 'manual', or 'q'.");
    }
  }
}

}  // namespace tollvane
