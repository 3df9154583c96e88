#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tollvane {

using Args = std::vector<std::string>;

// A captured run that did not end with status 0. A negative status is the signal that ended
// the child, as Python reports it.
class CalledProcessError : public std::runtime_error {
 public:
  CalledProcessError(long long returncode, Args args);
  long long returncode() const { return returncode_; }
  const Args& args() const { return args_; }

 private:
  long long returncode_;
  Args args_;
};

// The program could not be started at all (not found, not executable).
class ProgramNotStarted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The argument list as Python writes a list of texts: ['pip', 'freeze'].
std::string render_args(const Args& args);

// Runs programs named by a bare command name found on the search path, with no shell. The child
// inherits the console, the environment and the working directory, and is always waited for.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // The child's standard output, whole. Throws CalledProcessError on a status other than 0.
  virtual std::string check_output(const Args& args) = 0;
  // The child writes to the console; returns its exit status (negative: ended by that signal).
  virtual long long call(const Args& args) = 0;
};

class ChildProcesses final : public ProcessRunner {
 public:
  std::string check_output(const Args& args) override;
  long long call(const Args& args) override;
};

}  // namespace tollvane
