#include "platform/system_console.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/standard_streams.h"

namespace tollvane {

void SystemConsole::say(std::string_view line) {
  std::string out(line);
  out += console_line_end();
  write_standard_output(state_, out);  // one write, so a line is never split around pip's output
}

void SystemConsole::report_failure(std::string_view message) noexcept {
  tollvane::report_failure(state_, message);
}

std::string SystemConsole::prompt(std::string_view text) {
  write_standard_output(state_, text);
  for (;;) {
    if (auto line = state_.lines.next_line()) return *std::move(line);
    if (state_.lines.exhausted()) throw EndOfInput();
    const std::string chunk = read_standard_input(state_);
    if (!chunk.empty()) {
      state_.lines.add(chunk);
      continue;
    }
    state_.lines.end();
    if (standard_input_end_is_final()) continue;
    // At a terminal the end was this prompt's alone: what it ended is its answer, and the next
    // prompt reads the terminal again, as Python's input() does.
    std::optional<std::string> last = state_.lines.next_line();
    state_.lines.resume();
    if (!last) throw EndOfInput();
    return *std::move(last);
  }
}

}  // namespace tollvane
