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

TEST(FailureText, StatusesInAndOutsideTheByteRange) {
  EXPECT_EQ(failure_text(1, {"pip", "freeze"}),
            "Command '['pip', 'freeze']' returned non-zero exit status 1.");
  EXPECT_EQ(failure_text(3221225786LL, {"pip"}),
            "Command '['pip']' returned non-zero exit status 3221225786.");
}

// The failure text of a child ended by each signal of `names`: Python's member of
// signal.Signals, or "unknown signal N" where the name is "" because it has none.
void expect_signal_names(const std::vector<std::pair<long long, std::string>>& names) {
  for (const auto& [number, name] : names) {
    const std::string words = name.empty()
                                  ? "unknown signal " + std::to_string(number)
                                  : "<Signals." + name + ": " + std::to_string(number) + ">";
    EXPECT_EQ(failure_text(-number, {"pip"}), "Command '['pip']' died with " + words + ".");
  }
}

#ifdef __linux__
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
    EXPECT_EQ(failure_text(-signal, {"pip", "freeze"}),
              "Command '['pip', 'freeze']' died with " + words + ".");
  }
}

// Every signal number a Linux child can end with, and those just past them, against the names
// that Python 3.11's signal.Signals gives on Linux (the same on x86-64 and aarch64); "" where
// it has no member and so says "unknown signal N".
TEST(FailureText, EverySignalNumberAsPython311NamesIt) {
  const std::vector<std::pair<long long, std::string>> names = {
      {1, "SIGHUP"},     {2, "SIGINT"},   {3, "SIGQUIT"},   {4, "SIGILL"},    {5, "SIGTRAP"},
      {6, "SIGABRT"},    {7, "SIGBUS"},   {8, "SIGFPE"},    {9, "SIGKILL"},   {10, "SIGUSR1"},
      {11, "SIGSEGV"},   {12, "SIGUSR2"}, {13, "SIGPIPE"},  {14, "SIGALRM"},  {15, "SIGTERM"},
      {16, "SIGSTKFLT"}, {17, "SIGCHLD"}, {18, "SIGCONT"},  {19, "SIGSTOP"},  {20, "SIGTSTP"},
      {21, "SIGTTIN"},   {22, "SIGTTOU"}, {23, "SIGURG"},   {24, "SIGXCPU"},  {25, "SIGXFSZ"},
      {26, "SIGVTALRM"}, {27, "SIGPROF"}, {28, "SIGWINCH"}, {29, "SIGIO"},    {30, "SIGPWR"},
      {31, "SIGSYS"},    {32, ""},        {33, ""},         {34, "SIGRTMIN"}, {35, ""},
      {36, ""},          {37, ""},        {38, ""},         {39, ""},         {40, ""},
      {41, ""},          {42, ""},        {43, ""},         {44, ""},         {45, ""},
      {46, ""},          {47, ""},        {48, ""},         {49, ""},         {50, ""},
      {51, ""},          {52, ""},        {53, ""},         {54, ""},         {55, ""},
      {56, ""},          {57, ""},        {58, ""},         {59, ""},         {60, ""},
      {61, ""},          {62, ""},        {63, ""},         {64, "SIGRTMAX"}, {65, ""},
      {66, ""},          {127, ""},       {128, ""},        {255, ""},
  };
  expect_signal_names(names);
}
#endif

#ifdef _WIN32
// No Windows child ends by a signal, yet the names are Windows's own, as Python's there: C's six
// and SIGBREAK, SIGABRT at 22.
TEST(FailureText, EverySignalNumberAsPython311NamesItOnWindows) {
  const std::vector<std::pair<long long, std::string>> names = {
      {1, ""},         {2, "SIGINT"},   {4, "SIGILL"},    {6, ""},         {8, "SIGFPE"}, {9, ""},
      {11, "SIGSEGV"}, {15, "SIGTERM"}, {21, "SIGBREAK"}, {22, "SIGABRT"}, {23, ""},      {34, ""},
  };
  expect_signal_names(names);
}
#endif

#ifdef __APPLE__
// The same on macOS, whose numbers and names differ from Linux's above 6 and which has no
// real-time signals: what Python 3.11's signal.Signals gives there.
TEST(FailureText, EverySignalNumberAsPython311NamesItOnMacOS) {
  const std::vector<std::pair<long long, std::string>> names = {
      {1, "SIGHUP"},     {2, "SIGINT"},   {3, "SIGQUIT"},   {4, "SIGILL"},   {5, "SIGTRAP"},
      {6, "SIGABRT"},    {7, "SIGEMT"},   {8, "SIGFPE"},    {9, "SIGKILL"},  {10, "SIGBUS"},
      {11, "SIGSEGV"},   {12, "SIGSYS"},  {13, "SIGPIPE"},  {14, "SIGALRM"}, {15, "SIGTERM"},
      {16, "SIGURG"},    {17, "SIGSTOP"}, {18, "SIGTSTP"},  {19, "SIGCONT"}, {20, "SIGCHLD"},
      {21, "SIGTTIN"},   {22, "SIGTTOU"}, {23, "SIGIO"},    {24, "SIGXCPU"}, {25, "SIGXFSZ"},
      {26, "SIGVTALRM"}, {27, "SIGPROF"}, {28, "SIGWINCH"}, {29, "SIGINFO"}, {30, "SIGUSR1"},
      {31, "SIGUSR2"},   {32, ""},        {33, ""},         {34, ""},        {64, ""},
  };
  expect_signal_names(names);
}
#endif

}  // namespace
}  // namespace tollvane
