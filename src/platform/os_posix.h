#pragma once

// What the POSIX adapters share (POSIX builds only).

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace tollvane {

inline std::string errno_text(int error) { return strerror(error); }

// Owns one file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// `fd`, which closes on exec, moved above 0, 1 and 2, so that a standard stream we were started
// without stays closed, for us and for our children; -1 with errno set, `fd` closed, when that
// fails.
inline int off_standard_streams_cloexec(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

// `fd`, made to close on exec and moved above 0, 1 and 2 (see off_standard_streams_cloexec).
inline int off_standard_streams(int fd) {
  if (fd > STDERR_FILENO && ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return off_standard_streams_cloexec(fd);
}

// A pipe of our own, both ends as off_standard_streams leaves them, with the file status
// `flags` (O_NONBLOCK) on both. Returns nullptr, or the call that failed, with errno set.
inline const char* open_private_pipe(UniqueFd& read_end, UniqueFd& write_end, int flags = 0) {
  int fds[2];
#ifdef __APPLE__
  // No pipe2 there.
  if (::pipe(fds) != 0) return "pipe";
  for (const int fd : fds) {
    if (flags != 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | flags) != 0) {
      const int error = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      errno = error;
      return "fcntl";
    }
  }
  int (*const own)(int) = off_standard_streams;
#else
  if (::pipe2(fds, O_CLOEXEC | flags) != 0) return "pipe";
  int (*const own)(int) = off_standard_streams_cloexec;
#endif
  read_end.reset(own(fds[0]));
  if (!read_end) {
    const int error = errno;
    ::close(fds[1]);
    errno = error;
    return "fcntl";
  }
  write_end.reset(own(fds[1]));
  return write_end ? nullptr : "fcntl";
}

// Writes `rest` whole, removing from it what has gone out; returns 0 or the errno of the write
// that stopped, with `rest` holding what is still to write. EAGAIN: the file takes more once its
// reader catches up; EINTR: a signal came while the file held the write up.
inline int write_out(int fd, std::string_view& rest) {
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) return errno;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace tollvane
