#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process_posix.h"
#include "platform/os_posix.h"

namespace tollvane {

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
  if (const char* path = ::getenv("PATH")) return path;
  std::string fallback(::confstr(_CS_PATH, nullptr, 0), '\0');
  if (fallback.empty()) return "/bin:/usr/bin";
  ::confstr(_CS_PATH, fallback.data(), fallback.size());
  fallback.pop_back();  // the terminating NUL
  return fallback;
}

std::optional<std::string> find_program(const std::string& name,
                                        const std::vector<std::string>& directories) {
  if (name.find('/') != std::string::npos) return name;
  for (const std::string& directory : directories) {
    std::string candidate = directory.empty() ? std::string(".") : directory;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::string> missing_interpreter(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  char head[256];
  const ssize_t got = ::read(file.get(), head, sizeof head);
  if (got < 2 || head[0] != '#' || head[1] != '!') return std::nullopt;
  std::string_view line(head + 2, static_cast<std::size_t>(got) - 2);
  line = line.substr(0, line.find('\n'));
  const std::size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return std::nullopt;
  line.remove_prefix(begin);
  const std::string interpreter(line.substr(0, line.find_first_of(" \t")));
  if (::access(interpreter.c_str(), F_OK) == 0) return std::nullopt;
  return interpreter;
}

}  // namespace tollvane
