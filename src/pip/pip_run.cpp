#include "pip/pip_run.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/signal_names.h"
#include "text/quoting.h"

namespace tollvane {

std::string failure_text(long long returncode, const Args& args) {
  const std::string command = "Command '" + render_args(args) + "'";
  if (returncode < 0) {
    // As Python's repr of the signal, or its words for a number it has no member for.
    const std::string number = std::to_string(-returncode);
    const std::string_view name = signal_name(-returncode);
    if (name.empty()) return command + " died with unknown signal " + number + ".";
    return command + " died with <Signals." + std::string(name) + ": " + number + ">.";
  }
  return command + " returned non-zero exit status " + std::to_string(returncode) + ".";
}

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
  // A negative status, a child ended by a signal, fails here too, and the output captured so far
  // is dropped.
  if (run.status != 0) throw CalledProcessError(run.status, args);
  return std::move(run.output);
}

std::string command_name(const Args& args) {
  std::string name;
  // The blank goes in only once name has text, so none leads.
  for (const std::string& arg : args) name.append(name.empty() ? "" : " ").append(arg);
  return name;
}

}  // namespace tollvane
