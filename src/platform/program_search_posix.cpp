/*
 * Finds the file to run for a bare program name by trying that name in a list of directories, in
 * order. The search path is split into that list, and the search stops at the first file that may
 * be run, remembering the first refusal on the way. Two further checks look at what the search or
 * the start gave: whether the active environment lacks a program of that name, and whether a
 * script's interpreter, not the script, is what failed.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "platform/child_process_posix.h"
#include "platform/os_posix.h"

namespace tollvane {

// Empty pieces are kept: "/bin::/usr" gives "/bin", "" and "/usr", and an empty path gives one
// empty entry. candidate() turns an empty entry into "./".
std::vector<std::string> search_directories(std::string_view path) {
  std::vector<std::string> directories;
  for (;;) {
    const std::size_t colon = path.find(':');
    directories.emplace_back(path.substr(0, colon));
    if (colon == std::string_view::npos) return directories;
    path.remove_prefix(colon + 1);
  }
}

std::string search_path() {
  // Only an unset PATH falls back; one set to "" is returned as it is.
  if (const char* path = ::getenv("PATH")) return path;
  std::string fallback(::confstr(_CS_PATH, nullptr, 0), '\0');
  if (fallback.empty()) return "/bin:/usr/bin";
  ::confstr(_CS_PATH, fallback.data(), fallback.size());
  fallback.pop_back();  // the terminating NUL
  return fallback;
}

namespace {

std::string candidate(const std::string& directory, const std::string& name) {
  std::string path = directory.empty() ? std::string(".") : directory;
  if (path.back() != '/') path += '/';
  return path + name;
}

// What execve makes of `path`: 0 when it may run it, EACCES when it may not, ENOENT and the
// like when nothing is there to run, or why it could not be looked at.
int runnable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  // A directory with search permission would pass the X_OK test below, so it has to be refused
  // first.
  if (!S_ISREG(info.st_mode)) return EACCES;
  // AT_EACCESS tests the effective user and group, which execve goes by; plain access() uses the
  // real ones.
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// The "#!" line's interpreter of the file at `path`.
std::optional<std::string> script_interpreter(const std::string& path) {
  const UniqueFd file(off_standard_streams(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
  if (!file) return std::nullopt;
  char head[256];
  const ssize_t got = ::read(file.get(), head, sizeof head);
  if (got < 2 || head[0] != '#' || head[1] != '!') return std::nullopt;
  std::string_view line(head + 2, static_cast<std::size_t>(got) - 2);
  line = line.substr(0, line.find('\n'));
  const std::size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return std::nullopt;
  line.remove_prefix(begin);
  return std::string(line.substr(0, line.find_first_of(" \t")));
}

}  // namespace

ProgramSearch search_program(const std::string& name, const std::vector<std::string>& directories) {
  ProgramSearch found;
  // A name with a slash is a path already, so it is taken unchecked and a bad one shows only when
  // it is started.
  if (name.find('/') != std::string::npos) {
    found.program = name;
    return found;
  }
  for (const std::string& directory : directories) {
    std::string path = candidate(directory, name);
    const int error = runnable(path);
    if (error == 0) {
      found.program = std::move(path);
      return found;
    }
    // ENOENT and ENOTDIR only mean that this directory has no such file. The first other error is
    // kept and the search goes on, so a runnable file further along still wins.
    if (error != ENOENT && error != ENOTDIR && found.failed.empty()) {
      found.failed = std::move(path);
      found.error = error;
    }
  }
  return found;
}

std::optional<std::string> find_program(const std::string& name,
                                        const std::vector<std::string>& directories) {
  return search_program(name, directories).program;
}

std::optional<std::string> outside_environment(const std::string& name, const std::string& found,
                                               const char* environment) {
  if (!environment || !*environment) return std::nullopt;
  std::string bin = environment;
  if (bin.back() != '/') bin += '/';
  const std::string own = candidate(bin + "bin", name);
  struct stat info {};
  // A non-directory there means the environment has its own program; an error such as EACCES
  // leaves that unknown. Both give nothing, so only a clear absence is reported.
  if (::stat(own.c_str(), &info) == 0 ? !S_ISDIR(info.st_mode)
                                      : errno != ENOENT && errno != ENOTDIR) {
    return std::nullopt;
  }
  return outside_active_environment(environment, name, own, found);
}

std::optional<std::string> interpreter_at_fault(const std::string& path, int error) {
  if (error != ENOENT && error != EACCES) return std::nullopt;
  std::optional<std::string> interpreter = script_interpreter(path);
  if (!interpreter) return std::nullopt;
  // execve gives the same errors for a script as for its interpreter. After ENOENT the interpreter
  // is at fault if it is missing, after EACCES if it may not be run.
  const bool at_fault = error == ENOENT
                            ? ::access(interpreter->c_str(), F_OK) != 0
                            : ::faccessat(AT_FDCWD, interpreter->c_str(), X_OK, AT_EACCESS) != 0;
  return at_fault ? interpreter : std::nullopt;
}

}  // namespace tollvane
