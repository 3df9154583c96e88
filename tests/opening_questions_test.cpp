/*
 * Drives the greeting and the two opening questions with scripted answers and compares the whole
 * transcript. ScriptedConsole adds each prompt to the transcript before it looks for an answer and
 * throws EndOfInput when none is left, so the tests can tell what was asked, how often, and how
 * many answers went unread.
 */
#include "opening_questions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles.h"
#include "run_end.h"
#include "texts.h"

namespace tollvane {
namespace {

using testing::ScriptedConsole;

using namespace texts;

TEST(Greeting, ShowsFourPromptsAndDiscardsWhatIsTyped) {
  ScriptedConsole console({"", "anything", "y", "q", "left over"});
  greeting(console);
  EXPECT_EQ(console.transcript, kGreeting);
  EXPECT_EQ(console.unread(), 1u);
}

TEST(Greeting, EndOfInputAfterTwoLinesIsAFailure) {
  ScriptedConsole console({"", ""});
  EXPECT_THROW(greeting(console), EndOfInput);
  // Two answers serve two prompts; the third is written before the read fails, so three lines
  // appear.
  EXPECT_EQ(console.transcript, kGreetingLines[0] + kGreetingLines[1] + kGreetingLines[2]);
}

struct SnapshotCase {
  std::string answer;
  std::string line;
  bool freeze;
};

TEST(SnapshotQuestion, ComparesTheAnswerExactlyAsTyped) {
  const std::string invalid = kFreezeAssumedOff;
  // Only a bare lower-case "y" turns the switch on; "Y", "yes" and an empty line get the invalid
  // message and leave it off.
  const std::vector<SnapshotCase> cases = {
      {"y", kFreezeOn, true},  {"n", kFreezeOff, false}, {"Y", invalid, false},
      {"N", invalid, false},   {" y", invalid, false},   {"y ", invalid, false},
      {"yes", invalid, false}, {"", invalid, false},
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
      {"all", kAllLine, "all"},
      {"ALL", kAllLine, "all"},
      {"All", kAllLine, "all"},
      {"outdated", kOutdatedLine, "outdated"},
      {"OUTDATED", kOutdatedLine, "outdated"},
      {"manual", kManualLine, "manual"},
      {"Manual", kManualLine, "manual"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE("answer '" + c.answer + "'");
    ScriptedConsole console({c.answer});
    RunState state;
    mode_question(state, console);
    EXPECT_EQ(console.transcript, kModePrompt + c.line);
    EXPECT_EQ(state.update_choice, mode_named(c.mode));
    // The equality above would also hold between two empty values, so this makes sure a mode was
    // really chosen.
    EXPECT_TRUE(state.update_choice.has_value());
    // The stored word is the folded one: "ALL" is kept as "all", and outdated_survey compares it
    // with lower-case text.
    EXPECT_EQ(state.update_input, c.mode);
  }
}

TEST(ModeQuestion, RepeatsAfterEachInvalidAnswer) {
  // Four answers fail and the fifth is taken. The blanks in "all " and " q" count, so the first is
  // no mode and the third does not quit.
  ScriptedConsole console({"all ", "", " q", "everything", "outdated"});
  RunState state;
  mode_question(state, console);
  std::string expected;
  for (int i = 0; i < 4; ++i) expected += kModePrompt + kInvalidMode;
  expected += kModePrompt + kOutdatedLine;
  EXPECT_EQ(console.transcript, expected);
  EXPECT_EQ(state.update_choice, Mode::outdated);
  EXPECT_EQ(state.update_input, "outdated");
}

TEST(ModeQuestion, QuitsOnQInEitherCase) {
  for (const std::string answer : {"q", "Q"}) {
    ScriptedConsole console({answer, "never read"});
    RunState state;
    EXPECT_THROW(mode_question(state, console), Quit);
    EXPECT_EQ(console.transcript, kModePrompt + kQuitLines);
    EXPECT_FALSE(state.update_choice.has_value());
    EXPECT_EQ(console.unread(), 1u);
  }
}

TEST(ModeQuestion, EndOfInputWhileRepeatingIsAFailure) {
  ScriptedConsole console({"maybe"});
  RunState state;
  EXPECT_THROW(mode_question(state, console), EndOfInput);
  // The second prompt is already out when the answers end, so it closes the transcript.
  EXPECT_EQ(console.transcript, kModePrompt + kInvalidMode + kModePrompt);
}

}  // namespace
}  // namespace tollvane
