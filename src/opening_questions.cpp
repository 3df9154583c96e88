/*
 * Puts the opening prompts on the console and stores the answers in the shared RunState. The
 * snapshot question settles its flag in one try, whatever is typed, while the mode question
 * repeats until a mode is set. Quitting leaves by an exception, so a normal return from the mode
 * question means that update_choice holds a value.
 */
#include "opening_questions.h"

#include <optional>
#include <string>
#include <string_view>

#include "run_end.h"
#include "text/text_case.h"

namespace tollvane {

// Each line is a prompt whose answer is dropped, so nothing typed here reaches the state.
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
    // "Y", "yes" and an empty answer all land here and leave freeze false.
    console.say("Invalid input. Assuming you don't want to freeze...");
    state.freeze = false;
  }
}

std::optional<Mode> mode_named(std::string_view answer) {
  if (answer == "all") return Mode::all;
  if (answer == "outdated") return Mode::outdated;
  if (answer == "manual") return Mode::manual;
  return std::nullopt;
}

void mode_question(RunState& state, Console& console) {
  // A choice already set on entry skips the question.
  while (!state.update_choice) {
    // Lower-cased before matching, so "ALL" is stored as "all" and selects Mode::all.
    state.update_input = ascii_lower(console.prompt(
        "Do you want to upgrade all packages, only outdated packages, or specify packages "
        "manually? (all/outdated/manual/q): "));
    state.update_choice = mode_named(state.update_input);
    if (state.update_choice == Mode::all) {
      console.say("You've chosen to upgrade all packages.");
    } else if (state.update_choice == Mode::outdated) {
      console.say("You've chosen to upgrade only outdated packages");
    } else if (state.update_choice == Mode::manual) {
      console.say("You've chosen the manual mode.");
    } else if (state.update_input == "q") {
      console.say("You've chosen to quit.");
      console.say("Exiting tollvane");
      // "q" names no mode, so update_choice is still empty when this leaves the loop.
      throw Quit{};
    } else {
      console.say("Invalid input, please enter 'all', 'outdated', 'manual', or 'q'.");
    }
  }
}

}  // namespace tollvane
