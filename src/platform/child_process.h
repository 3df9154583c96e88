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

class SystemProcessRunner final : public ProcessRunner {
 public:
  Captured capture(const Args& args, const EnvironmentOverrides& overrides) override;
  long long call(const Args& args) override;
};

}  // namespace tollvane
