/*
 * Checks the quoting of arguments into one Windows command line from two sides: against the exact
 * expected text, and by parsing the result back as the C runtime would. The first pins the form,
 * such as no quotes where none are needed; the second shows that the receiving program gets the
 * same arguments.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows_crt_argv.h"

namespace tollvane {
namespace {

using Args = std::vector<std::string>;
using crt_model::parse_like_the_crt;

TEST(WindowsCommandLine, TortureCases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"tab\there", "\"tab\there\""},
      {"new\nline", "\"new\nline\""},
      {"vertical\vtab", "\"vertical\vtab\""},
      {"a\"b", "\"a\\\"b\""},
      {"\"", "\"\\\"\""},
      {"a\\b", "a\\b"},
      {"a\\", "a\\"},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"a b\\", "\"a b\\\\\""},
      {"a b\\\\", "\"a b\\\\\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"\\\\\"", "\"\\\\\\\\\\\"\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [arg, quoted] : cases) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(windows_command_line({arg}), quoted);
    // The C runtime reads the program name by rules of its own, so "x" takes that place and the
    // argument under test is parsed as an ordinary one.
    EXPECT_EQ(parse_like_the_crt(windows_command_line({"x", arg})), (Args{"x", arg}));
  }
}

TEST(WindowsCommandLine, JoinsWithSingleBlanks) {
  EXPECT_EQ(windows_command_line({"pip", "install", "--upgrade", ""}),
            "pip install --upgrade \"\"");
  EXPECT_EQ(windows_command_line({"pip", "install", "--upgrade", "my pkg"}),
            "pip install --upgrade \"my pkg\"");
}

}  // namespace
}  // namespace tollvane
