#include "platform/text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/os_posix.h"

namespace tollvane {

namespace {

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link is kept: the file it points to is what gets replaced.
std::string resolve_links(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
    if (length < 0) return current;
    std::string next(target, static_cast<std::size_t>(length));
    current = next.front() == '/' ? next : directory_of(current) + "/" + next;
  }
  throw FileWriteError("cannot write " + path + ": too many levels of symbolic links");
}

mode_t mode_for(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Returns 0 or the errno of the step that failed.
int fill(int fd, std::string_view bytes, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return errno;
  if (const int error = write_all(fd, bytes)) return error;
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

// UTF-8 with "\n" line ends is the text form on POSIX, so the bytes go out as they are.
void replace_text_file(const std::string& path, std::string_view text) {
  const std::string target = resolve_links(path);
  const std::string directory = directory_of(target);
  std::string temp = directory + "/." + base_name(target) + ".tollvane-XXXXXX";
  UniqueFd file(::mkstemp(temp.data()));
  if (!file) {
    throw FileWriteError("cannot write " + path + ": cannot create a file in " + directory + ": " +
                         errno_text(errno));
  }
  ::fcntl(file.get(), F_SETFD, FD_CLOEXEC);
  int error = fill(file.get(), text, mode_for(target));
  if (::close(file.release()) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    throw FileWriteError("cannot write " + path + ": " + errno_text(error));
  }
  // Make the rename itself durable; the file is in place either way.
  const UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

}  // namespace tollvane
