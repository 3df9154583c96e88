#include "platform/command_line.h"

#include <string>
#include <vector>

namespace tollvane {

namespace {

bool needs_quotes(const std::string& arg) {
  return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string::npos;
}

void append_quoted(std::string& out, const std::string& arg) {
  if (!needs_quotes(arg)) {
    out += arg;
    return;
  }
  out += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows: then 2n+1 keep n and the quote.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Before the closing quote, 2n backslashes stand for n.
  out.append(2 * backslashes, '\\');
  out += '"';
}

}  // namespace

std::string windows_command_line(const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    append_quoted(out, args[i]);
  }
  return out;
}

}  // namespace tollvane
