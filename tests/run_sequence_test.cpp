/*
 * Plays whole runs of run_sequence against doubles: the console gives scripted answers, the runner
 * gives canned pip output, and the file double keeps what is written. The runner is built on the
 * console and logs each pip run as "[pip ...]" in the same transcript, so one string comparison
 * checks texts, questions and pip runs in their order. Runs that stop early leave run_sequence as
 * exceptions.
 */
#include "run_sequence.h"

#include <gtest/gtest.h>

#include <string>

#include "doubles.h"
#include "run_end.h"
#include "texts.h"

namespace tollvane {
namespace {

using testing::RecordingTextFiles;
using testing::Reply;
using testing::ScriptedConsole;
using testing::ScriptedProcessRunner;

using namespace texts;

// The typical run: a snapshot, mode outdated, "y" for the first package, then "a".
TEST(RunSequence, TypicalOutdatedRunFromGreetingToFinalWait) {
  // Four empty lines lead up to the snapshot question, then "y" switches the snapshot on,
  // "outdated" picks the mode, "y" and "a" answer for certifi and idna, and the last empty line
  // ends the closing wait.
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

  // The "a" given at idna goes through the whole list from its start, so certifi is installed a
  // second time before idna.
  EXPECT_EQ(console.transcript,
            kGreeting + kSnapshotPrompt + kFreezeOn + kModePrompt + kOutdatedLine + kStage1 +
                kFreezing + "[pip freeze]\n" + kFrozen + kStage2 + "[pip list --outdated]\n" +
                count_line(2) + kChecked + kStart + ask("certifi") + upgrading("certifi") +
                "[pip install --upgrade certifi]\n" + upgraded_successfully("certifi") +
                ask("idna") + upgrading("certifi") + "[pip install --upgrade certifi]\n" +
                upgraded_successfully("certifi") + upgrading("idna") +
                "[pip install --upgrade idna]\n" + upgraded_successfully("idna") + kAllDone +
                kClosing);
  // The listing ends in a line feed, which leaves an empty last entry; it gets its own line feed
  // too, hence the blank line at the end.
  EXPECT_EQ(files.files.at("requirements.txt"),
            "certifi==2023.7.22\nidna==3.4\nurllib3==2.0.4\n\n");
  EXPECT_EQ(console.unread(), 0u);
}

TEST(RunSequence, QuitAtTheModeQuestionRunsNoPipAndWritesNoFile) {
  // The snapshot has already been accepted with "y" here, but the questions come before any stage
  // runs, so there is still no file.
  ScriptedConsole console({"", "", "", "", "y", "q"});
  ScriptedProcessRunner runner(console);
  RecordingTextFiles files;
  RunState state;
  EXPECT_THROW(run_sequence(state, console, runner, files), Quit);
  EXPECT_TRUE(runner.runs.empty());
  EXPECT_TRUE(files.files.empty());
  EXPECT_EQ(console.transcript, kGreeting + kSnapshotPrompt + kFreezeOn + kModePrompt + kQuitLines);
}

TEST(RunSequence, EndOfInputAtTheFinalWaitIsAFailureAfterEveryUpgrade) {
  // The script stops after the "y" for six, so the closing wait finds no input left.
  ScriptedConsole console({"", "", "", "", "n", "all", "y"});
  ScriptedProcessRunner runner(console);
  runner.replies[{"pip", "freeze"}] = Reply{"six==1.16.0\n"};
  RecordingTextFiles files;
  RunState state;
  EXPECT_THROW(run_sequence(state, console, runner, files), EndOfInput);
  // back() on an empty vector is undefined, so the test must stop here if pip never ran.
  ASSERT_FALSE(runner.runs.empty());
  EXPECT_EQ(runner.runs.back(), (Args{"pip", "install", "--upgrade", "six"}));
  EXPECT_TRUE(console.transcript.ends_with(kClosing));
}

}  // namespace
}  // namespace tollvane
