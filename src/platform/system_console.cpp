/*
 * Writes whole lines out and assembles prompt answers from input chunks of any size, buffered
 * across calls in `lines_`.
 */
#include "platform/system_console.h"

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
    if (chunk.empty()) {
      // No throw yet: the loop asks for a line once more, and EndOfInput follows only if none
      // comes.
      lines_.end();
    } else {
      lines_.add(chunk);
    }
  }
}

}  // namespace tollvane
