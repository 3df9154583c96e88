/*
 * Checks the running of pip commands and the reading of their output against a
 * ScriptedProcessRunner. Each test files a canned output and status in runner.replies under the
 * whole argument list, calls the function under test, and then looks at its result, at the
 * exception it threw, or at what the runner and the console recorded. read_listing is tested on
 * top of the same runner, so its tests also cover how a failed run turns into a console line.
 */
#include "pip/pip_run.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doubles.h"
#include "run_end.h"
#include "survey/listing.h"

namespace tollvane {
namespace {

TEST(CheckOutput, StatusZeroGivesTheOutputAnyOtherACalledProcessError) {
  testing::ScriptedConsole console;
  testing::ScriptedProcessRunner runner(console);
  runner.replies[{"pip", "freeze"}] = {"a==1\n", 0};
  runner.replies[{"pip", "list"}] = {"partial", 3};
  EXPECT_EQ(check_output(runner, {"pip", "freeze"}), "a==1\n");
  try {
    check_output(runner, {"pip", "list"});
    FAIL() << "no failure";
  } catch (const CalledProcessError& e) {
    EXPECT_EQ(e.returncode(), 3);
    EXPECT_EQ(e.args(), (Args{"pip", "list"}));
    EXPECT_STREQ(e.what(), "Command '['pip', 'list']' returned non-zero exit status 3.");
  }
}

// The program would get only the part before the NUL, another package than the one named.
TEST(CallAndCheckOutput, AnArgumentHoldingANulFailsBeforeAnythingStarts) {
  // The NULs need the std::string constructor that takes a length; built from the bare literal,
  // "a\0b" would stop at "a". The third case also shows the quoting: a text holding a single quote
  // is put in double quotes, as Python's repr does.
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"pip", "install", "--upgrade", std::string("a\0b", 3)},
       "cannot pass 'a\\x00b' to pip: it holds a NUL byte"},
      {{"pip", "install", "--upgrade", std::string("\0", 1)},
       "cannot pass '\\x00' to pip: it holds a NUL byte"},
      {{"pip", std::string("x'\0", 3), "y"}, "cannot pass \"x'\\x00\" to pip: it holds a NUL byte"},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(text);
    for (const bool capture : {true, false}) {
      // A fresh runner for each pass, so that the check on runs below sees nothing from an earlier
      // one.
      testing::ScriptedConsole console;
      testing::ScriptedProcessRunner runner(console);
      try {
        if (capture) {
          check_output(runner, args);
        } else {
          call(runner, args);
        }
        ADD_FAILURE() << "passed";
      } catch (const UnpassableArgument& e) {
        EXPECT_EQ(e.what(), text);
      }
      EXPECT_TRUE(runner.runs.empty());
    }
  }
  testing::ScriptedConsole console;
  testing::ScriptedProcessRunner runner(console);
  // The counterpart without a NUL: it does reach the runner, and call hands back the status 4
  // where check_output would throw.
  runner.replies[{"pip", "install", "--upgrade", "a"}] = {"", 4};
  EXPECT_EQ(call(runner, {"pip", "install", "--upgrade", "a"}), 4);
  EXPECT_EQ(runner.runs, (std::vector<Args>{{"pip", "install", "--upgrade", "a"}}));
}

TEST(CommandName, JoinsTheArgumentsWithBlanks) {
  EXPECT_EQ(command_name({"pip", "list", "--outdated"}), "pip list --outdated");
  EXPECT_EQ(command_name({"pip"}), "pip");
}

TEST(ReadListing, GivesTheOutputWholeOnceItIsKnownToBeUtf8) {
  testing::ScriptedConsole console;
  testing::ScriptedProcessRunner runner(console);
  runner.replies[{"pip", "freeze"}] = {"six==1.16.0\r\ncaf\xC3\xA9==1\n", 0};
  // "six==1.16.0\n" takes the positions 0 to 11, then come "n" at 12 and "a" at 13, so the bad
  // byte is at 14, counted from 0 over the whole output and not per line.
  runner.replies[{"pip", "list", "--outdated"}] = {"six==1.16.0\nna\xFFme==1\n", 0};
  const ListingText listing = read_listing({"pip", "freeze"}, console, runner);
  ASSERT_TRUE(listing);
  EXPECT_EQ(*listing, "six==1.16.0\r\ncaf\xC3\xA9==1\n");
  try {
    read_listing({"pip", "list", "--outdated"}, console, runner);
    FAIL() << "invalid UTF-8 was accepted";
  } catch (const UnreadableListing& e) {
    EXPECT_STREQ(e.what(),
                 "cannot read the output of 'pip list --outdated': byte 0xff at position 14 is "
                 "not valid UTF-8");
  }
}

// The CalledProcessError of check_output is what the "Error: " line reports.
TEST(ReadListing, AFailedRunIsReportedAsOneLineAndEndsTheRun) {
  testing::ScriptedConsole console;
  testing::ScriptedProcessRunner runner(console);
  runner.replies[{"pip", "list", "--outdated"}] = {"partial", 2};
  EXPECT_THROW(read_listing({"pip", "list", "--outdated"}, console, runner), Quit);
  // The canned output "partial" must not show up here.
  EXPECT_EQ(console.transcript,
            "[pip list --outdated]\n"
            "Error: Command '['pip', 'list', '--outdated']' returned non-zero exit status 2.\n");
}

}  // namespace
}  // namespace tollvane
