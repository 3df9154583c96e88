#pragma once

// The parts of the POSIX child-process adapter that tests reach directly: the search for a
// program by name, as execvp does it, and what a failed start is put down to (POSIX builds only).

#include <errno.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane {

// The directories of a PATH value in order; an empty entry stands for the working directory.
std::vector<std::string> search_directories(std::string_view path);

// PATH, or the system's default search path when PATH is unset.
std::string search_path();

// What the search for a program by name found: the first DIRECTORY/NAME that is an executable
// regular file (a name holding a slash is taken as it is, unsearched) or, where there is none,
// the first candidate that is there but may not be run, or could not be looked at, with the error
// that says why. Only "nothing there" (ENOENT, ENOTDIR) passes over a candidate silently, as in
// Python's search; a later match still runs.
struct ProgramSearch {
  std::optional<std::string> program;
  std::string failed;  // empty when no directory holds anything of that name
  int error = ENOENT;
};
ProgramSearch search_program(const std::string& name, const std::vector<std::string>& directories);

// The program search_program finds, if any. Never throws.
std::optional<std::string> find_program(const std::string& name,
                                        const std::vector<std::string>& directories);

// With `environment` the active virtual environment (VIRTUAL_ENV), why `found`, the NAME found
// on PATH, must not run for it: the environment holds no bin/NAME of its own (nothing there, or
// only a directory). Nothing when it holds one, when none is active (null or empty), or when
// what is there cannot be looked at: the run goes on as it would without the check.
std::optional<std::string> outside_environment(const std::string& name, const std::string& found,
                                               const char* environment);

// The interpreter named on the "#!" line of the file at `path`, as the system reads the line (up
// to its end or the first blank), when starting that file failed with `error` because of it:
// ENOENT when it does not exist, EACCES when it may not be run.
std::optional<std::string> interpreter_at_fault(const std::string& path, int error);

}  // namespace tollvane
