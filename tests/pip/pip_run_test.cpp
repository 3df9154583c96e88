#include "pip/pip_run.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doubles.h"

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
  runner.replies[{"pip", "install", "--upgrade", "a"}] = {"", 4};
  EXPECT_EQ(call(runner, {"pip", "install", "--upgrade", "a"}), 4);
  EXPECT_EQ(runner.runs, (std::vector<Args>{{"pip", "install", "--upgrade", "a"}}));
}

TEST(CommandName, JoinsTheArgumentsWithBlanks) {
  EXPECT_EQ(command_name({"pip", "list", "--outdated"}), "pip list --outdated");
  EXPECT_EQ(command_name({"pip"}), "pip");
}

}  // namespace
}  // namespace tollvane
