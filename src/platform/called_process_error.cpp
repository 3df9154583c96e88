/*
 * Words the message of a failed run, with each argument quoted by repr, and builds the exception
 * that carries it.
 */
#include "platform/child_process.h"

#include <string>
#include <utility>

#include "quoting.h"

namespace tollvane {

namespace {

std::string failure_text(long long returncode, const Args& args) {
  const std::string command = "Command '" + render_args(args) + "'";
  // A status of -9 reads "died with signal 9."
  if (returncode < 0) return command + " died with signal " + std::to_string(-returncode) + ".";
  return command + " returned non-zero exit status " + std::to_string(returncode) + ".";
}

}  // namespace

std::string render_args(const Args& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += repr(args[i]);
  }
  out += "]";
  return out;
}

// The base is initialised first, so the message is made before args is moved from.
CalledProcessError::CalledProcessError(long long returncode, Args args)
    : std::runtime_error(failure_text(returncode, args)),
      returncode_(returncode),
      args_(std::move(args)) {}

}  // namespace tollvane
