#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/quoting.h"

namespace tollvane {
namespace {

TEST(FailureText, StatusesInAndOutsideTheByteRangeAndSignals) {
  EXPECT_EQ(failure_text(1, {"pip", "freeze"}),
            "Command '['pip', 'freeze']' returned non-zero exit status 1.");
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
  for (const auto& [number, name] : names) {
    const std::string words = name.empty()
                                  ? "unknown signal " + std::to_string(number)
                                  : "<Signals." + name + ": " + std::to_string(number) + ">";
    EXPECT_EQ(failure_text(-number, {"pip"}), "Command '['pip']' died with " + words + ".");
  }
}

TEST(RenderArgs, QuotesEachArgumentAsPythonWould) {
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
