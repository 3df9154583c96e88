/*
 * These tests pin the exact wording of failure messages and the Python list form in which a
 * command's arguments are quoted. failure_text sets the rendered list into a sentence whose ending
 * depends on the status, and render_args gives the list alone. Each expectation compares the whole
 * string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quoting.h"

namespace tollvane {
namespace {

TEST(FailureText, StatusesInAndOutsideTheByteRangeAndSignals) {
  EXPECT_EQ(failure_text(1, {"pip", "freeze"}),
            "Command '['pip', 'freeze']' returned non-zero exit status 1.");
  // This status is above 2147483647, the largest signed 32-bit value, so it must pass through as a
  // wider integer and print as a positive number.
  EXPECT_EQ(failure_text(3221225786LL, {"pip"}),
            "Command '['pip']' returned non-zero exit status 3221225786.");
}

// Python's repr of the signal where its signal module has a member for the number, by the
// member's canonical name (SIGABRT, not SIGIOT; SIGCHLD, not SIGCLD), and its plain words where
// it has none.
TEST(FailureText, ASignalIsNamedAsPythonNamesIt) {
  const std::vector<std::pair<long long, std::string>> cases = {
      {1, "<Signals.SIGHUP: 1>"},    {2, "<Signals.SIGINT: 2>"},    {6, "<Signals.SIGABRT: 6>"},
      {9, "<Signals.SIGKILL: 9>"},   {15, "<Signals.SIGTERM: 15>"}, {16, "<Signals.SIGSTKFLT: 16>"},
      {17, "<Signals.SIGCHLD: 17>"}, {29, "<Signals.SIGIO: 29>"},   {31, "<Signals.SIGSYS: 31>"},
      {32, "unknown signal 32"},     {33, "unknown signal 33"},     {34, "<Signals.SIGRTMIN: 34>"},
      {35, "unknown signal 35"},     {63, "unknown signal 63"},     {64, "<Signals.SIGRTMAX: 64>"},
      {65, "unknown signal 65"},     {77, "unknown signal 77"},
  };
  for (const auto& [signal, words] : cases) {
    // The table holds positive signal numbers and the call negates them: status -9 gives "died
    // with <Signals.SIGKILL: 9>."
    EXPECT_EQ(failure_text(-signal, {"pip", "freeze"}),
              "Command '['pip', 'freeze']' died with " + words + ".");
  }
}

TEST(RenderArgs, QuotesEachArgumentAsPythonWould) {
  // Single quotes are used unless the text holds a single quote and no double one; with both, the
  // single quote is escaped. Printable é stays as it is, while a no-break space and an invalid
  // byte become escapes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "''"},
      {"a b", "'a b'"},
      {"it's", "\"it's\""},
      {"both ' and \"", "'both \\' and \"'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"name\r", "'name\\r'"},
      {"tab\there\nnl", "'tab\\there\\nnl'"},
      {"back\\slash", "'back\\\\slash'"},
      {"bell\a del\x7f", "'bell\\x07 del\\x7f'"},
      {"caf\xC3\xA9", "'caf\xC3\xA9'"},
      {"nbsp\xC2\xA0"
       "ls\xE2\x80\xA8",
       "'nbsp\\xa0ls\\u2028'"},
      {"bad\xFF", "'bad\\xff'"},
  };
  for (const auto& [arg, rendered] : cases) {
    EXPECT_EQ(render_args({arg}), "[" + rendered + "]") << arg;
  }
  EXPECT_EQ(render_args({"pip", "install", "--upgrade", ""}),
            "['pip', 'install', '--upgrade', '']");
  EXPECT_EQ(render_args({}), "[]");
}

}  // namespace
}  // namespace tollvane
