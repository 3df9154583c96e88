#include "platform/text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/os_posix.h"

namespace tollvane {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw FileWriteError("cannot write " + path + ": " + what);
}

[[noreturn]] void fail(const std::string& path, int error) { fail(path, errno_text(error)); }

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
    current = next.front() == '/' ? next : directory_of(current).append("/").append(next);
  }
  fail(path, "too many levels of symbolic links");
}

// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string name) : name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& name() const { return name_; }
  void keep() { name_.clear(); }

 private:
  std::string name_;
};

// The new file takes over the old one's owner, group and mode, or the rename would change
// them. fstat has the last word: a group we are not in or a set-id bit can be refused quietly.
bool takes_over(int fd, const struct stat& old) {
  const mode_t mode = old.st_mode & 07777;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 || ::fchmod(fd, mode) != 0) return false;
  struct stat made {};
  return ::fstat(fd, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
         (made.st_mode & 07777) == mode;
}

mode_t mode_for_new_file() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes `text` to a temporary file beside `target` and renames it over `target`, so a failure
// leaves the old file whole. `old` is the file there now, or null when there is none. Returns
// false, having changed nothing, when the rename would not be the same as writing the file:
// the new file could not keep the old one's owner, group or mode, or we may not create a file
// beside it.
bool replace_by_rename(const std::string& path, const std::string& target, std::string_view text,
                       const struct stat* old) {
  const uid_t user = ::geteuid();
  if (old != nullptr && user != 0 && user != old->st_uid) return false;
  const std::string directory = directory_of(target);
  std::string name = directory + "/." + base_name(target) + ".tollvane-XXXXXX";
  UniqueFd file(::mkostemp(name.data(), O_CLOEXEC));
  if (!file) {
    const int error = errno;
    if (old != nullptr && (error == EACCES || error == EPERM)) return false;
    fail(path, error);
  }
  TemporaryFile temp(name);
  if (old != nullptr) {
    if (!takes_over(file.get(), *old)) return false;
  } else if (::fchmod(file.get(), mode_for_new_file()) != 0) {
    fail(path, errno);
  }
  if (const int error = write_all(file.get(), text)) fail(path, error);
  if (::fsync(file.get()) != 0) fail(path, errno);
  if (::close(file.release()) != 0) fail(path, errno);
  if (::rename(temp.name().c_str(), target.c_str()) != 0) fail(path, errno);
  temp.keep();
  // Make the rename itself durable; the file is in place either way.
  const UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return true;
}

// What a file-size limit would refuse is refused before the old content is cut away.
bool over_size_limit(std::size_t size) {
  rlimit limit{};
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         size > limit.rlim_cur;
}

void write_in_place(const std::string& path, int fd, const struct stat& info,
                    std::string_view text) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fail(path, errno);
  const bool regular = S_ISREG(info.st_mode);
  if (regular && over_size_limit(text.size())) fail(path, EFBIG);
  if (regular && ::ftruncate(fd, 0) != 0) fail(path, errno);
  if (const int error = write_all(fd, text)) fail(path, error);
  if (regular && ::fsync(fd) != 0) fail(path, errno);
}

}  // namespace

// UTF-8 with "\n" line ends is the text form on POSIX, so the bytes go out as they are.
void replace_text_file(const std::string& path, std::string_view text) {
  const std::string target = resolve_links(path);
  // Opening the file as writing it needs, but without cutting it, checks our right to write it
  // and tells what it is. Without blocking, so that a FIFO nobody reads fails instead of hanging.
  UniqueFd existing(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!existing) {
    const int error = errno;
    if (error == ENOENT) {
      replace_by_rename(path, target, text, nullptr);
      return;
    }
    struct stat info {};
    if (error == ENXIO && ::stat(target.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
      fail(path, "it is a FIFO that no process is reading");
    }
    fail(path, error);
  }
  struct stat info {};
  if (::fstat(existing.get(), &info) != 0) fail(path, errno);
  // Only a plain file with no other names can be swapped for a new one without anyone noticing;
  // a device, a FIFO or a file with other links is written where it is.
  if (S_ISREG(info.st_mode) && info.st_nlink == 1 && replace_by_rename(path, target, text, &info)) {
    return;
  }
  write_in_place(path, existing.get(), info, text);
  if (::close(existing.release()) != 0) fail(path, errno);
}

}  // namespace tollvane
