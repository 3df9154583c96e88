#pragma once

#include <stdexcept>
#include <string>

#include "platform/child_process.h"

namespace tollvane {

// What Python says of a run that did not end with status 0: "Command '[...]' returned non-zero
// exit status N.", or, for a child that a signal ended (a negative status), "... died with
// <Signals.SIGKILL: 9>." or "... died with unknown signal N." where Python has no name for it.
std::string failure_text(long long returncode, const Args& args);

// A captured run of pip that did not end with status 0.
class CalledProcessError : public std::runtime_error {
 public:
  CalledProcessError(long long returncode, Args args);
  long long returncode() const { return returncode_; }
  const Args& args() const { return args_; }

 private:
  long long returncode_;
  Args args_;
};

// An argument holding a NUL byte, which no program can be given whole.
class UnpassableArgument : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `args` writing to the console; returns its exit status. Throws UnpassableArgument, with
// nothing started, if an argument holds a NUL byte.
long long call(ProcessRunner& runner, const Args& args);

// The standard output of `args`, whole. Throws CalledProcessError on a status other than 0, and
// UnpassableArgument as call does.
std::string check_output(ProcessRunner& runner, const Args& args,
                         const EnvironmentOverrides& overrides = {});

// How a message names the run of `args`: its arguments joined by blanks, "pip freeze".
std::string command_name(const Args& args);

}  // namespace tollvane
