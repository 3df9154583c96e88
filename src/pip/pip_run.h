#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "platform/console.h"
#include "run_state.h"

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

// pip printed something the survey cannot take apart.
class UnreadableListing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

// The standard output of a listing run of pip, checked as check_utf8 does. A run that fails is
// reported as one "Error: " line and ends the run (throws Quit): without the listing there is
// nothing to go on with.
ListingText read_listing(const Args& command, Console& console, ProcessRunner& runner,
                         const EnvironmentOverrides& overrides = {});

// Throws UnreadableListing unless `bytes` is UTF-8; `command` names the listing in the error.
void check_utf8(std::string_view bytes, std::string_view command);

// `text` cut at every "\n" and nowhere else, as views into it; nothing is trimmed, so text
// ending in "\n" gives an empty last piece and empty text gives one empty piece.
std::vector<std::string_view> cut_lines(std::string_view text);

}  // namespace tollvane
