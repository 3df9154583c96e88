/*
 * Runs the upgrade step and the closing prompt against a scripted console and a scripted pip,
 * comparing mostly whole transcripts. The runner is handed the console, so the bracketed line for
 * each command appears among the prompts and messages in the order things happen. Two walks are
 * covered: one asks about each entry in turn, and the answer "a" leaves it for one that starts
 * again at the first entry and asks nothing.
 */
#include "upgrade/upgrade_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles.h"
#include "run_end.h"
#include "texts.h"

namespace tollvane {
namespace {

using testing::Reply;
using testing::ScriptedConsole;
using testing::ScriptedProcessRunner;
using Names = std::vector<std::string>;

using namespace texts;

// What one successful upgrade adds. The middle line comes from the scripted runner, so its place
// shows that pip runs after the announcement and before the success message.
std::string ok(const std::string& name) {
  return upgrading(name) + "[pip install --upgrade " + name + "]\n" + upgraded_successfully(name);
}

struct Stage {
  ScriptedConsole console;
  // Declared after console because members are built in that order and this one needs it.
  ScriptedProcessRunner runner{console};
  Names packages;  // what update_packages views
  RunState state;

  Stage(Names names, Names answers) : console(std::move(answers)), packages(std::move(names)) {
    // The views must be taken from the member packages, since the parameter has been moved from
    // and is gone when the constructor ends.
    state.update_packages.assign(packages.begin(), packages.end());
  }
  void fail(const std::string& name, long long status) {
    // Keyed by the full argument list, so only the install of exactly this name gets the status.
    runner.replies[{"pip", "install", "--upgrade", name}] = Reply{"", status};
  }
  void upgrade() { upgrade_run(state, console, runner); }
};

struct WalkCase {
  const char* what;
  Names packages;
  Names answers;
  std::string after_start;
};

TEST(UpgradeRun, WalksTheListAsTheAnswersSay) {
  const std::string all_done = kAllDone;
  // Only "y" in either case upgrades an entry; " y" and "yes" pass over it. With a, b, c and the
  // answers "y", "A", the first answer upgrades a, and the second restarts the list, so a is
  // upgraded again before b and c. Only the run-all walk ends with kAllDone.
  const std::vector<WalkCase> cases = {
      {"empty list asks nothing", {}, {}, ""},
      {"y for every entry", {"a", "b"}, {"y", "Y"}, ask("a") + ok("a") + ask("b") + ok("b")},
      {"n and anything else move on silently",
       {"a", "b", "c", "d", "e"},
       {"n", "N", "", " y", "yes"},
       ask("a") + ask("b") + ask("c") + ask("d") + ask("e")},
      {"a at the first question upgrades all",
       {"a", "b", "c"},
       {"a"},
       ask("a") + ok("a") + ok("b") + ok("c") + all_done},
      {"y then A upgrades the first twice",
       {"a", "b", "c"},
       {"y", "A"},
       ask("a") + ok("a") + ask("b") + ok("a") + ok("b") + ok("c") + all_done},
      {"a at the last question starts from the first",
       {"a", "b"},
       {"n", "a"},
       ask("a") + ask("b") + ok("a") + ok("b") + all_done},
      {"a name listed twice is asked twice", {"a", "a"}, {"y", "n"}, ask("a") + ok("a") + ask("a")},
      {"an empty entry", {""}, {"y"}, ask("") + ok("")},
      {"a name with blanks stays one argument", {"a b"}, {"y"}, ask("a b") + ok("a b")},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    Stage run(c.packages, c.answers);
    run.upgrade();
    EXPECT_EQ(run.console.transcript, kStart + c.after_start);
    EXPECT_EQ(run.console.unread(), 0u);
  }
}

TEST(UpgradeRun, InstallArgumentsAreExactlyFour) {
  Stage run({"a b", ""}, {"y", "y"});
  run.upgrade();
  // Compares the argument lists themselves, because the transcript joins them with blanks and
  // could not tell "a b" from two arguments.
  EXPECT_EQ(run.runner.runs, (std::vector<Args>{{"pip", "install", "--upgrade", "a b"},
                                                {"pip", "install", "--upgrade", ""}}));
}

TEST(UpgradeRun, QuitSaysOnlyExitingAndKeepsEarlierUpgrades) {
  Stage run({"a", "b", "c"}, {"y", "q", "never read"});
  EXPECT_THROW(run.upgrade(), Quit);
  EXPECT_EQ(run.console.transcript, kStart + ask("a") + ok("a") + ask("b") + kExiting);
  // The third answer is still there, so nothing was asked after the quit.
  EXPECT_EQ(run.console.unread(), 1u);
}

TEST(UpgradeRun, FailedInstallInTheQuestionWalkNamesCommandAndStatus) {
  Stage run({"bad", "good"}, {"y", "y"});
  run.fail("bad", 1);
  run.upgrade();
  EXPECT_EQ(run.console.transcript,
            kStart + ask("bad") + upgrading("bad") + "[pip install --upgrade bad]\n" +
                "Error: Command '['pip', 'install', '--upgrade', 'bad']' returned non-zero exit "
                "status 1.\n" +
                ask("good") + ok("good"));
}

// The failure neither stops the walk nor holds back the closing kAllDone line.
TEST(UpgradeRun, FailedInstallInTheRunAllWalkSaysTheFixedLineAndGoesOn) {
  Stage run({"bad", "good"}, {"a"});
  run.fail("bad", 1);
  run.upgrade();
  EXPECT_EQ(run.console.transcript, kStart + ask("bad") + upgrading("bad") +
                                        "[pip install --upgrade bad]\n" + kRunAllFailed +
                                        ok("good") + kAllDone);
}

TEST(UpgradeRun, ChildEndedBySignalIsAFailedUpgrade) {
  Stage run({"slow"}, {"y"});
  // A negative status stands for a signal, so -15 is reported as SIGTERM and not as a non-zero
  // exit.
  run.fail("slow", -15);
  run.upgrade();
  EXPECT_TRUE(
      run.console.transcript.ends_with("Error: Command '['pip', 'install', '--upgrade', 'slow']' "
                                       "died with <Signals.SIGTERM: 15>.\n"));
}

TEST(UpgradeRun, NoPipIsAnUnexpectedFailureAfterTheUpgradingLine) {
  Stage run({"a"}, {"y"});
  // A pip that cannot be started is not treated as a failed upgrade: the exception leaves the walk
  // with no error line written.
  run.runner.missing = true;
  EXPECT_THROW(run.upgrade(), ProgramNotStarted);
  EXPECT_EQ(run.console.transcript,
            kStart + ask("a") + upgrading("a") + "[pip install --upgrade a]\n");
}

TEST(ClosingLines, SayGoodbyeAndWaitForAnyLine) {
  ScriptedConsole console({"whatever"});
  closing_lines(console);
  EXPECT_EQ(console.transcript, kClosing);
  // Without any answer to read, the wait for enter ends in EndOfInput, which closing_lines lets
  // through.
  ScriptedConsole at_end;
  EXPECT_THROW(closing_lines(at_end), EndOfInput);
}

}  // namespace
}  // namespace tollvane
