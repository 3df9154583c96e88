/*
 * Keeps the fixed texts as string constants, builds those with a count or a package name in small
 * functions, and gathers them all in a closing list. Tests join the pieces with + into the
 * transcript they expect, so each piece must carry exactly its own line ends. Some constants are
 * built from others, which therefore have to be defined above them.
 */
#pragma once

// What the dialogue writes, as ScriptedConsole records it: a prompt as it is, a line with its
// "\n". The C++ tests pin the texts through this one table, as the Python suites do through
// tests/binary/texts.py.

#include <string>

namespace tollvane::texts {

// Kept as separate lines so that kEveryText can hold each one by itself.
inline const std::string kGreetingLines[] = {
    "Hello!",
    "Welcome to tollvane!",
    "This tool will update any out-of-date packages on your Python installation.",
    "This tool is brought to you by brelmont",
};
// The lines carry no line end and nothing is put between them, so the text runs "Hello!Welcome to
// tollvane!This tool will ...".
inline const std::string kGreeting =
    kGreetingLines[0] + kGreetingLines[1] + kGreetingLines[2] + kGreetingLines[3];

inline const std::string kSnapshotPrompt =
    "Do you want to freeze your current python packages to a requirements.txt file to be able to "
    "revert the upgrades if something breaks? (Y/N)";
inline const std::string kFreezeOn = "You've chosen to freeze your packages\n";
inline const std::string kFreezeOff = "You've chosen not to freeze your packages\n";
inline const std::string kFreezeAssumedOff =
    "Invalid input. Assuming you don't want to freeze...\n";

inline const std::string kModePrompt =
    "Do you want to upgrade all packages, only outdated packages, or specify packages manually? "
    "(all/outdated/manual/q): ";
inline const std::string kAllLine = "You've chosen to upgrade all packages.\n";
inline const std::string kOutdatedLine = "You've chosen to upgrade only outdated packages\n";
inline const std::string kManualLine = "You've chosen the manual mode.\n";
inline const std::string kExiting = "Exiting tollvane\n";
// Shares kExiting with the quit answer of the upgrade questions, which writes that line alone.
inline const std::string kQuitLines = "You've chosen to quit.\n" + kExiting;
inline const std::string kInvalidMode =
    "Invalid input, please enter 'all', 'outdated', 'manual', or 'q'.\n";

inline const std::string kStage1 =
    "Please wait while we check your python packages as you requested... (Stage 1 of 2)...\n";
inline const std::string kStage2 =
    "Please wait while we check your python packages as you requested... (Stage 2 of 2)...\n";
inline const std::string kFreezing =
    "Freezing your python packages to a requirements.txt file ...\n";
inline const std::string kFrozen = "Done freezing your packages to a requirements.txt file\n";
inline const std::string kChecked = "Done checking packages.\n";
// Has no line end, so text joined to it continues on the same line.
inline const std::string kUpToDate = "Everything up to date.";

// One wording serves all counts: count_line(1) gives "1 Of your python packages need to be
// updated."
inline std::string count_line(int n) {
  return std::to_string(n) + " Of your python packages need to be updated.\n";
}

inline const std::string kManualPrompt =
    "Enter the name of a package to upgrade (or 'done' when finished): ";
inline const std::string kAdded = "Added that to the update queue!\n";
inline const std::string kNotFound = "Package not found.\n";

// The literals join into a single line, with one line end after the last.
inline const std::string kStart =
    "Starting python package upgrade ... This might take some time depending on the packages "
    "your environment has. Please do not close the program while the update is in progress!\n";
// Names neither package nor status; a failure in the question walk reports the command and its
// status instead.
inline const std::string kRunAllFailed = "Error while upgrading package.\n";
inline const std::string kAllDone = "Done upgrading all packages.\n";
// Two finished lines and a prompt in one constant, since closing_lines is checked against the
// three together.
inline const std::string kClosing = "Done upgrading python packages.\nDone!\nPress enter to exit.";

// The name goes in as it is, without quotes: an empty one gives "Do you want to upgrade ?
// (y/n/a/q): ".
inline std::string ask(const std::string& name) {
  return "Do you want to upgrade " + name + "? (y/n/a/q): ";
}
inline std::string upgrading(const std::string& name) { return "Upgrading " + name + "...\n"; }
// Follows only an install that succeeded; a failed one has an error line in its place.
inline std::string upgraded_successfully(const std::string& name) {
  return name + " upgraded successfully.\n";
}

// Every text above once, a package name as NAME and the count as the 0 the manual page shows:
// the page must carry each of them (tests/manual_page_test.cpp). A new text joins this list.
inline const std::string kEveryText[] = {
    kGreetingLines[0],
    kGreetingLines[1],
    kGreetingLines[2],
    kGreetingLines[3],
    kSnapshotPrompt,
    kFreezeOn,
    kFreezeOff,
    kFreezeAssumedOff,
    kModePrompt,
    kAllLine,
    kOutdatedLine,
    kManualLine,
    kQuitLines,
    kInvalidMode,
    kStage1,
    kStage2,
    kFreezing,
    kFrozen,
    kChecked,
    kUpToDate,
    count_line(0),
    kManualPrompt,
    kAdded,
    kNotFound,
    kStart,
    ask("NAME"),
    upgrading("NAME"),
    upgraded_successfully("NAME"),
    kRunAllFailed,
    kAllDone,
    kClosing,
};

}  // namespace tollvane::texts
