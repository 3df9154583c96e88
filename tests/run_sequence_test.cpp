#include "run_sequence.h"

#include <gtest/gtest.h>

#include <string>

#include "doubles.h"
#include "run_end.h"

namespace tollvane {
namespace {

using testing::RecordingTextFiles;
using testing::Reply;
using testing::ScriptedConsole;
using testing::ScriptedProcessRunner;

const std::string kGreeting =
    "Hello!Welcome to tollvane!This tool will update any out-of-date packages on your Python "
    "installation.This tool is brought to you by brelmont"
    "Do you want to freeze your current python packages to a requirements.txt file to be able to "
    "revert the upgrades if something breaks? (Y/N)";
const std::string kModePrompt =
    "Do you want to upgrade all packages, only outdated packages, or specify packages manually? "
    "(all/outdated/manual/q): ";

// The typical run: a snapshot, mode outdated, "y" for the first package, then "a".
TEST(RunSequence, TypicalOutdatedRunFromGreetingToFinalWait) {
  ScriptedConsole console({"", "", "", "", "y", "outdated", "y", "a", ""});
  ScriptedProcessRunner runner(console);
  runner.replies[{"pip", "freeze"}] = Reply{"certifi==2023.7.22\nidna==3.4\nurllib3==2.0.4\n"};
  runner.replies[{"pip", "list", "--outdated"}] = Reply{
      "Package Version   Latest    Type\n"
      "------- --------- --------- -----\n"
      "certifi 2023.7.22 2024.2.2  wheel\n"
      "idna    3.4       3.6       wheel\n"};
  RecordingTextFiles files;
  RunState state;

  run_sequence(state, console, runner, files);

  EXPECT_EQ(
      console.transcript,
      kGreeting + "You've chosen to freeze your packages\n" + kModePrompt +
          "You've chosen to upgrade only outdated packages\n"
          "Please wait while we check your python packages as you requested... (Stage 1 of 2)...\n"
          "Freezing your python packages to a requirements.txt file ...\n"
          "[pip freeze]\n"
          "Done freezing your packages to a requirements.txt file\n"
          "Please wait while we check your python packages as you requested... (Stage 2 of 2)...\n"
          "[pip list --outdated]\n"
          "2 Of your python packages need to be updated.\n"
          "Done checking packages.\n"
          "Starting python package upgrade ... This might take some time depending on the "
          "packages your environment has. Please do not close the program while the update "
          "is in progress!\n"
          "Do you want to upgrade certifi? (y/n/a/q): "
          "Upgrading certifi...\n"
          "[pip install --upgrade certifi]\n"
          "certifi upgraded successfully.\n"
          "Do you want to upgrade idna? (y/n/a/q): "
          "Upgrading certifi...\n"
          "[pip install --upgrade certifi]\n"
          "certifi upgraded successfully.\n"
          "Upgrading idna...\n"
          "[pip install --upgrade idna]\n"
          "idna upgraded successfully.\n"
          "Done upgrading all packages.\n"
          "Done upgrading python packages.\n"
          "Done!\n"
          "Press enter to exit.");
  EXPECT_EQ(files.files.at("requirements.txt"),
            "certifi==2023.7.22\nidna==3.4\nurllib3==2.0.4\n\n");
  EXPECT_EQ(console.unread(), 0u);
}

TEST(RunSequence, QuitAtTheModeQuestionRunsNoPipAndWritesNoFile) {
  ScriptedConsole console({"", "", "", "", "y", "q"});
  ScriptedProcessRunner runner(console);
  RecordingTextFiles files;
  RunState state;
  EXPECT_THROW(run_sequence(state, console, runner, files), Quit);
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_TRUE(files.files.empty());
  EXPECT_EQ(console.transcript, kGreeting + "You've chosen to freeze your packages\n" +
                                    kModePrompt + "You've chosen to quit.\nExiting tollvane\n");
}

TEST(RunSequence, EndOfInputAtTheFinalWaitIsAFailureAfterEveryUpgrade) {
  ScriptedConsole console({"", "", "", "", "n", "all", "y"});
  ScriptedProcessRunner runner(console);
  runner.replies[{"pip", "freeze"}] = Reply{"six==1.16.0\n"};
  RecordingTextFiles files;
  RunState state;
  EXPECT_THROW(run_sequence(state, console, runner, files), EndOfInput);
  ASSERT_FALSE(runner.runs.empty());
  EXPECT_EQ(runner.runs.back(), (Args{"pip", "install", "--upgrade", "six"}));
  EXPECT_TRUE(console.transcript.ends_with("Done!\nPress enter to exit."));
}

}  // namespace
}  // namespace tollvane
