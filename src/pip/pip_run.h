#pragma once

#include <stdexcept>
#include <string>

#include "platform/child_process.h"

namespace tollvane {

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
