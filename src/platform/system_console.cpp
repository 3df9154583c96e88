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
  write_standard_output(out);  // one write, so a line is never split around pip's output
}

std::string SystemConsole::prompt(std::string_view text) {
  write_standard_output(text);
  for (;;) {
    if (auto line = lines_.next_line()) return *std::move(line);
    if (lines_.exhausted()) throw EndOfInput();
    const std::string chunk = read_standard_input();
    if (!chunk.empty()) {
      lines_.add(chunk);
      continue;
    }
    lines_.end();
    if (standard_input_end_is_final()) continue;
    // At a terminal the end was this prompt's alone: what it ended is its answer, and the next
    // prompt reads the terminal again, as Python's input() does.
    std::optional<std::string> last = lines_.next_line();
    lines_.resume();
    if (!last) throw EndOfInput();
    return *std::move(last);
  }
}

}  // namespace tollvane
