#include "opening_questions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles.h"
#include "run_end.h"

namespace tollvane {
namespace {

using testing::ScriptedConsole;

const std::string kSnapshotPrompt =
    "Do you want to freeze your current python packages to a requirements.txt file to be able to "
    "revert the upgrades if something breaks? (Y/N)";
const std::string kModePrompt =
    "Do you want to upgrade all packages, only outdated packages, or specify packages manually? "
    "(all/outdated/manual/q): ";
const std::string kInvalidMode =
    "Invalid input, please enter 'all', 'outdated', 'manual', or 'q'.\n";

TEST(Greeting, ShowsFourPromptsAndDiscardsWhatIsTyped) {
  ScriptedConsole console({"", "anything", "y", "q", "left over"});
  greeting(console);
  EXPECT_EQ(console.transcript,
            "Hello!Welcome to tollvane!This tool will update any out-of-date packages on your "
            "Python installation.This tool is brought to you by brelmont");
  EXPECT_EQ(console.unread(), 1u);
}

TEST(Greeting, EndOfInputAfterTwoLinesIsAFailure) {
  ScriptedConsole console({"", ""});
  EXPECT_THROW(greeting(console), EndOfInput);
  EXPECT_EQ(console.transcript,
            "Hello!Welcome to tollvane!This tool will update any out-of-date packages on your "
            "Python installation.");
}

struct SnapshotCase {
  std::string answer;
  std::string line;
  bool freeze;
};

TEST(SnapshotQuestion, ComparesTheAnswerExactlyAsTyped) {
  const std::string invalid = "Invalid input. Assuming you don't want to freeze...\n";
  const std::vector<SnapshotCase> cases = {
      {"y", "You've chosen to freeze your packages\n", true},
      {"n", "You've chosen not to freeze your packages\n", false},
      {"Y", invalid, false},
      {"N", invalid, false},
      {" y", invalid, false},
      {"y ", invalid, false},
      {"yes", invalid, false},
      {"", invalid, false},
  };
  for (const SnapshotCase& c : cases) {
    SCOPED_TRACE("answer '" + c.answer + "'");
    ScriptedConsole console({c.answer});
    RunState state;
    state.freeze = !c.freeze;  // the question must set the switch either way
    snapshot_question(state, console);
    EXPECT_EQ(console.transcript, kSnapshotPrompt + c.line);
    EXPECT_EQ(state.freeze, c.freeze);
    EXPECT_EQ(console.unread(), 0u) << "asked more than once";
  }
}

struct ModeCase {
  std::string answer;
  std::string line;
  std::string mode;
};

TEST(ModeQuestion, AcceptsTheWordsInAnyCase) {
  const std::vector<ModeCase> cases = {
      {"all", "You've chosen to upgrade all packages.\n", "all"},
      {"ALL", "You've chosen to upgrade all packages.\n", "all"},
      {"All", "You've chosen to upgrade all packages.\n", "all"},
      {"outdated", "You've chosen to upgrade only outdated packages\n", "outdated"},
      {"OUTDATED", "You've chosen to upgrade only outdated packages\n", "outdated"},
      {"manual", "You've chosen the manual mode.\n", "manual"},
      {"Manual", "You've chosen the manual mode.\n", "manual"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE("answer '" + c.answer + "'");
    ScriptedConsole console({c.answer});
    RunState state;
    mode_question(state, console);
    EXPECT_EQ(console.transcript, kModePrompt + c.line);
    EXPECT_EQ(state.update_choice, mode_named(c.mode));
    EXPECT_TRUE(state.update_choice.has_value());
    EXPECT_EQ(state.update_input, c.mode);
  }
}

TEST(ModeQuestion, RepeatsAfterEachInvalidAnswer) {
  ScriptedConsole console({"all ", "", " q", "everything", "outdated"});
  RunState state;
  mode_question(state, console);
  std::string expected;
  for (int i = 0; i < 4; ++i) expected += kModePrompt + kInvalidMode;
  expected += kModePrompt + "You've chosen to upgrade only outdated packages\n";
  EXPECT_EQ(console.transcript, expected);
  EXPECT_EQ(state.update_choice, Mode::outdated);
  EXPECT_EQ(state.update_input, "outdated");
}

TEST(ModeQuestion, QuitsOnQInEitherCase) {
  for (const std::string answer : {"q", "Q"}) {
    ScriptedConsole console({answer, "never read"});
    RunState state;
    EXPECT_THROW(mode_question(state, console), Quit);
    EXPECT_EQ(console.transcript, kModePrompt + "You've chosen to quit.\nExiting tollvane\n");
    EXPECT_FALSE(state.update_choice.has_value());
    EXPECT_EQ(console.unread(), 1u);
  }
}

TEST(ModeQuestion, EndOfInputWhileRepeatingIsAFailure) {
  ScriptedConsole console({"maybe"});
  RunState state;
  EXPECT_THROW(mode_question(state, console), EndOfInput);
  EXPECT_EQ(console.transcript, kModePrompt + kInvalidMode + kModePrompt);
}

}  // namespace
}  // namespace tollvane
