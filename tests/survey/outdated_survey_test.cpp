/*
 * Runs the outdated survey on its own, from a state whose mode is already chosen. Only mode
 * outdated asks pip for a listing; the survey then stores the rows and prints their count, or ends
 * the run by an exception when there are no rows, pip fails or a row cannot be read. The
 * transcript shows how far it got, since the count and the closing text appear only on success.
 */
#include "survey/outdated_survey.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "doubles.h"
#include "opening_questions.h"
#include "pip/pip_run.h"
#include "run_end.h"
#include "survey/listing.h"
#include "texts.h"

namespace tollvane {
namespace {

using testing::Reply;
using testing::ScriptedConsole;
using testing::ScriptedProcessRunner;

using namespace texts;

// Exactly two lines, as the parser drops the first two of any listing.
const std::string kHeadings = "Package    Version Latest Type\n---------- ------- ------ -----\n";

// The runner is tied to the console, so console has to be declared first: members are built in
// that order.
struct Stage {
  ScriptedConsole console;
  ScriptedProcessRunner runner{console};
  RunState state;

  explicit Stage(const std::string& mode, std::vector<std::string> answers = {})
      : console(std::move(answers)) {
    state.update_choice = mode_named(mode);
    state.update_input = mode;
    // A leftover row lets the tests see that the survey replaces the list even when it runs no
    // pip. Its views point into a string literal, which lives as long as the program.
    state.outdated_packages =
        parse_outdated_listing("h\nh\nstale 0 0 row\n", "pip list --outdated");  // replaced
  }
  void survey() { outdated_survey(state, console, runner); }
};

TEST(OutdatedSurvey, ModesAllAndManualRunNoPipAndCountZero) {
  for (const std::string mode : {"all", "manual"}) {
    SCOPED_TRACE(mode);
    Stage run(mode);
    run.survey();
    EXPECT_EQ(run.console.transcript, kStage2 + count_line(0) + kChecked);
    EXPECT_TRUE(run.runner.runs.empty());
    EXPECT_TRUE(run.state.outdated_packages.empty());
  }
}

TEST(OutdatedSurvey, ModeOutdatedKeepsRowsInListingOrderAndCountsThem) {
  Stage run("outdated");
  // Line ends, a blank line and a tab are mixed in on purpose, and zeta before alpha would reveal
  // any sorting.
  run.runner.replies[{"pip", "list", "--outdated"}] =
      Reply{kHeadings + "zeta 1.0 1.1 wheel\r\n\r\nalpha  2.0\t3.0 sdist\r\nmid 0.1 0.2 wheel\r\n"};
  run.survey();
  EXPECT_EQ(run.console.transcript, kStage2 + "[pip list --outdated]\n" + count_line(3) + kChecked);
  const std::vector<OutdatedRow> expected = {{"zeta", "1.0", "1.1", "wheel"},
                                             {"alpha", "2.0", "3.0", "sdist"},
                                             {"mid", "0.1", "0.2", "wheel"}};
  EXPECT_EQ(run.state.outdated_packages, expected);
}

TEST(OutdatedSurvey, TheRowsStayValidWhenTheRunStateMoves) {
  Stage run("outdated");
  // Short enough to sit inside a std::string, where a move would take the characters along.
  run.runner.replies[{"pip", "list", "--outdated"}] = Reply{"P\n-\na 1 2 w\n"};
  run.survey();
  RunState moved(std::move(run.state));
  RunState again;
  again = std::move(moved);
  ASSERT_TRUE(again.outdated_listing);
  EXPECT_EQ(again.outdated_packages, (std::vector<OutdatedRow>{{"a", "1", "2", "w"}}));
  // The headings "P\n-\n" take 4 bytes, so the name "a" starts at offset 4 of the listing that the
  // last state holds.
  EXPECT_EQ(again.outdated_packages[0].package_name.data(), again.outdated_listing->data() + 4);
}

// The parser needs four columns per row, so settings that change the layout are overridden. A path
// as a fifth field, for instance, would make a row unreadable.
TEST(OutdatedSurvey, TheListingIsAskedForInUtf8ColumnsWhateverPipIsConfiguredFor) {
  Stage run("outdated");
  run.runner.replies[{"pip", "list", "--outdated"}] = Reply{kHeadings + "a 1 2 wheel\n"};
  run.survey();
  ASSERT_EQ(run.runner.environments.size(), 1u);
  EXPECT_EQ(run.runner.environments[0], (EnvironmentOverrides{{"PYTHONIOENCODING", "utf-8"},
                                                              {"PIP_NO_INPUT", "1"},
                                                              {"PIP_QUIET", "0"},
                                                              {"PIP_VERBOSE", "0"},
                                                              {"PIP_FORMAT", "columns"},
                                                              {"PIP_INCLUDE_EDITABLE", "0"}}));
}

// No output, headings alone and headings with a blank line all count as no rows. One of the two
// answers stays unread, which proves that the survey waits just once.
TEST(OutdatedSurvey, NothingOutdatedWaitsForEnterThenQuits) {
  for (const std::string& output : {std::string(), kHeadings, kHeadings + "\r\n"}) {
    SCOPED_TRACE(output);
    Stage run("outdated", {"", "never read"});
    run.runner.replies[{"pip", "list", "--outdated"}] = Reply{output};
    EXPECT_THROW(run.survey(), Quit);
    EXPECT_EQ(run.console.transcript, kStage2 + "[pip list --outdated]\n" + kUpToDate);
    EXPECT_EQ(run.console.unread(), 1u);
  }
}

TEST(OutdatedSurvey, EndOfInputAtEverythingUpToDateIsAFailure) {
  // With no answers scripted, the wait for Enter meets the end of input, which has to stay
  // distinct from Quit.
  Stage run("outdated");
  EXPECT_THROW(run.survey(), EndOfInput);
}

TEST(OutdatedSurvey, FailedListingIsReportedAndQuits) {
  Stage run("outdated");
  // The output is empty here too, but status 2 must win: the user sees the error and not the text
  // that everything is up to date.
  run.runner.replies[{"pip", "list", "--outdated"}] = Reply{"", 2};
  EXPECT_THROW(run.survey(), Quit);
  EXPECT_EQ(
      run.console.transcript,
      kStage2 + "[pip list --outdated]\n" +
          "Error: Command '['pip', 'list', '--outdated']' returned non-zero exit status 2.\n");
}

TEST(OutdatedSurvey, UnreadableRowEndsTheRun) {
  Stage run("outdated");
  // The path makes five fields. The exception leaves before any count is printed.
  run.runner.replies[{"pip", "list", "--outdated"}] = Reply{kHeadings + "a 1 2 wheel /src/a\n"};
  EXPECT_THROW(run.survey(), UnreadableListing);
  EXPECT_EQ(run.console.transcript, kStage2 + "[pip list --outdated]\n");
}

}  // namespace
}  // namespace tollvane
