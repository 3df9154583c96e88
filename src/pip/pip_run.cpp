#include "pip/pip_run.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quoting.h"
#include "run_end.h"
#include "utf8.h"

namespace tollvane {

CalledProcessError::CalledProcessError(long long returncode, Args args)
    : std::runtime_error(failure_text(returncode, args)),
      returncode_(returncode),
      args_(std::move(args)) {}

namespace {

// The program would get only what stands before the NUL: another argument than the one meant.
void check_passable(const Args& args) {
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) {
      throw UnpassableArgument("cannot pass " + repr(arg) + " to " + args.front() +
                               ": it holds a NUL byte");
    }
  }
}

}  // namespace

long long call(ProcessRunner& runner, const Args& args) {
  check_passable(args);
  return runner.call(args);
}

std::string check_output(ProcessRunner& runner, const Args& args,
                         const EnvironmentOverrides& overrides) {
  check_passable(args);
  Captured run = runner.capture(args, overrides);
  if (run.status != 0) throw CalledProcessError(run.status, args);
  return std::move(run.output);
}

ListingText read_listing(const Args& command, Console& console, ProcessRunner& runner,
                         const EnvironmentOverrides& overrides) {
  check_passable(command);
  Captured run = runner.capture(command, overrides);
  if (run.status != 0) {
    console.say("Error: " + failure_text(run.status, command));
    throw Quit{};
  }
  std::string name;
  for (const std::string& arg : command) name += (name.empty() ? "" : " ") + arg;
  check_utf8(run.output, name);
  // Moved, not copied: the listing is held once.
  return std::make_unique<const std::string>(std::move(run.output));
}

void check_utf8(std::string_view bytes, std::string_view command) {
  const std::size_t bad = find_invalid_utf8(bytes);
  if (bad == std::string_view::npos) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(bytes[bad]);
  std::string text = "cannot read the output of '";
  text.append(command).append("': byte 0x");
  text.append({kDigits[byte >> 4], kDigits[byte & 0xF]});
  text.append(" at position ").append(std::to_string(bad)).append(" is not valid UTF-8");
  throw UnreadableListing(text);
}

std::vector<std::string_view> cut_lines(std::string_view text) {
  // Counted first, so the vector holds exactly the pieces and never grows past them.
  std::vector<std::string_view> pieces;
  pieces.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace tollvane
