#pragma once

// What the POSIX adapters share (POSIX builds only).

#include <errno.h>
#include <signal.h>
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

// Writes `rest` whole, removing from it what has gone out; returns 0 or the errno of the write
// that failed, with `rest` holding what is still to write (after EAGAIN: once the file takes
// more).
inline int write_out(int fd, std::string_view& rest) {
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Writes all of `bytes`; returns 0 or the errno of the write that failed.
inline int write_all(int fd, std::string_view bytes) { return write_out(fd, bytes); }

// The signal mask to wait under: our own, with the interrupt let through.
const sigset_t& interrupt_wait_mask();

// Whether a child's end wakes a wait under interrupt_wait_mask (the handling is installed).
bool child_end_wakes_waits();

// The first of SIGINT, SIGTERM and SIGHUP that reached us, or 0. Recorded inside the waits.
int interrupt_signal();

// Whether SIGTERM or SIGHUP (`signal`) reached us: these a child does not get from the terminal.
bool interrupt_received(int signal);

}  // namespace tollvane
