#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "death_test_checks.h"
#include "platform/standard_streams.h"

namespace tollvane {
namespace {

// What a terminal shows when standard input, error and (if `output_on_terminal`) output are
// on it: `written` is written, `typed` is typed, one read takes it, and a failure is reported.
std::string screen_after(std::string_view written, const std::string& typed,
                         bool output_on_terminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    death_test::fail("cannot open a pseudo-terminal");
  }
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  const int elsewhere = open("/dev/null", O_WRONLY);
  if (terminal < 0 || elsewhere < 0) death_test::fail("cannot open the terminal or /dev/null");
  dup2(terminal, STDIN_FILENO);
  dup2(output_on_terminal ? terminal : elsewhere, STDOUT_FILENO);
  dup2(terminal, STDERR_FILENO);
  ConsoleState state;
  write_standard_output(state, written);
  if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    death_test::fail("cannot type at the terminal");
  }
  read_standard_input(state);
  report_failure(state, "end of input");
  std::string screen;
  pollfd shown{master, POLLIN, 0};
  while (poll(&shown, 1, 200) > 0) {
    char buffer[256];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    screen.append(buffer, static_cast<std::size_t>(got));
  }
  return screen;
}

// Exits 0 if the terminal shows `expected`; otherwise says what it showed.
void expect_screen(std::string_view written, const std::string& typed, bool output_on_terminal,
                   const std::string& expected) {
  const int saved_error = dup(STDERR_FILENO);
  const std::string screen = screen_after(written, typed, output_on_terminal);
  dup2(saved_error, STDERR_FILENO);
  if (screen == expected) std::_Exit(0);
  std::fputs("the terminal showed: ", stderr);
  for (const char c : screen) {
    if (c == '\r' || c == '\n') {
      std::fputs(c == '\r' ? "\\r" : "\\n", stderr);
    } else {
      std::fputc(c, stderr);
    }
  }
  std::_Exit(1);
}

// "Hello!" and "Hello!\n", each followed in memory by the byte that would fool a read one byte
// past what was written.
constexpr std::string_view kPrompt("Hello!\n", 6);
constexpr std::string_view kLine("Hello!\nX", 7);

struct ScreenCase {
  const char* what;
  std::string_view written;
  std::string typed;  // "\x04" ends the input
  bool output_on_terminal;
  std::string screen;
};

TEST(ReportFailureDeathTest, ADiagnosticAfterAnOpenPromptStartsALineOfItsOwnAtATerminal) {
  const std::vector<ScreenCase> cases = {
      {"input ends at the prompt", kPrompt, "\x04", true, "Hello!\r\ntollvane: end of input\r\n"},
      {"typed text, then the input ends", kPrompt, "ab\x04", true,
       "Hello!ab\r\ntollvane: end of input\r\n"},
      {"the echoed line end already ended the prompt's line", kPrompt, "y\n", true,
       "Hello!y\r\ntollvane: end of input\r\n"},
      {"the prompt went elsewhere", kPrompt, "\x04", false, "tollvane: end of input\r\n"},
      {"a complete line is no open prompt", kLine, "\x04", true,
       "Hello!\r\ntollvane: end of input\r\n"},
      {"nothing was written before", "", "\x04", true, "tollvane: end of input\r\n"},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(expect_screen(c.written, c.typed, c.output_on_terminal, c.screen),
                ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace tollvane
