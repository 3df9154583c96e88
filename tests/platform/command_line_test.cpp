#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tollvane {
namespace {

using Args = std::vector<std::string>;

// How the Microsoft C runtime splits the arguments after the program name.
Args parse_like_the_crt(const std::string& line) {
  Args args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == n) return args;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < n && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < n && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < n) arg += line[i++];
      }
    }
    args.push_back(arg);
  }
}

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
