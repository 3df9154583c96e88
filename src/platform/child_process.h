#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tollvane {

using Args = std::vector<std::string>;

// NAME=VALUE settings that a child gets over the environment it inherits.
using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

// How a child ended and, for a captured run, what it wrote to standard output.
struct Captured {
  long long status = 0;  // the exit status; negative: the signal that ended the child
  std::string output;
};

// The program could not be started at all (not found, not executable, a bad interpreter).
class ProgramNotStarted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a child needs could not be prepared (a pipe, an event, the spawn attributes): a failure
// of the system's, not of the program's.
class ChildSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs programs named by a bare command name found on the search path, with no shell. The child
// inherits the console, the environment and the working directory, and is always waited for.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs `args` with its standard output captured whole and `overrides` in its environment.
  virtual Captured capture(const Args& args, const EnvironmentOverrides& overrides) = 0;
  // Runs `args` writing to the console; returns its exit status.
  virtual long long call(const Args& args) = 0;
};

// Which program of a name a runner may start. `active_environment`: while a virtual environment
// is active (VIRTUAL_ENV is set) and holds no program of that name of its own, the one on PATH
// belongs to another installation, and a run of it is refused with ProgramNotStarted: a venv
// made without pip leaves another installation's pip on PATH, which would silently manage that
// installation instead. An environment that holds its own changes nothing: a program found
// earlier on PATH (a shim, say) may well run it.
enum class ProgramOrigin { any, active_environment };

// The diagnostic of that refusal, the same on every platform: `own` is where the environment's
// own program would be, `found` the one on PATH.
inline std::string outside_active_environment(const std::string& environment,
                                              const std::string& name, const std::string& own,
                                              const std::string& found) {
  return "the active virtual environment '" + environment + "' has no " + name + " of its own ('" +
         own + "'); the " + name + " on PATH, '" + found +
         "', belongs to another installation and is not run";
}

class SystemProcessRunner final : public ProcessRunner {
 public:
  explicit SystemProcessRunner(ProgramOrigin origin = ProgramOrigin::any) : origin_(origin) {}
  Captured capture(const Args& args, const EnvironmentOverrides& overrides) override;
  long long call(const Args& args) override;

 private:
  ProgramOrigin origin_;
};

}  // namespace tollvane
