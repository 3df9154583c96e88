#include "platform/standard_streams.h"

#include <errno.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/os_posix.h"

namespace tollvane {

namespace {

// Whether the last bytes written to standard output left a line open after them, so that a
// diagnostic on the same terminal would be glued to a prompt.
bool output_line_open = false;

// Blocks until standard input is readable, with Ctrl-C let through only inside the wait.
void wait_for_input() {
  for (;;) {
    throw_if_interrupted();
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    const int ready =
        ::pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &interrupt_wait_mask());
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) {
      // A descriptor pselect cannot watch is still readable; let read() say what it is.
      if (errno == EBADF) return;
      throw ConsoleError("cannot read standard input: " + errno_text(errno));
    }
  }
}

// A full non-blocking output is no failure: it takes more once its reader catches up. Ctrl-C is
// let through, as in every wait. Returns 0 or the errno of a wait that failed.
int wait_until_output_takes_more() {
  for (;;) {
    throw_if_interrupted();
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(STDOUT_FILENO, &writable);
    const int ready =
        ::pselect(STDOUT_FILENO + 1, nullptr, &writable, nullptr, nullptr, &interrupt_wait_mask());
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
  }
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits, without letting anything through, whenever the file is full: it has no heap to use and
// nothing to throw.
void write_unallocated(int fd, std::string_view bytes) noexcept {
  while (would_block(write_out(fd, bytes))) {
    pollfd file{fd, POLLOUT, 0};
    if (::poll(&file, 1, -1) < 0 && errno != EINTR) return;
  }
}

}  // namespace

void report_failure(std::string_view message) noexcept {
  // Builds nothing on the heap: this also reports running out of memory.
  const bool break_line =
      output_line_open && ::isatty(STDERR_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  if (break_line) write_unallocated(STDERR_FILENO, "\n");
  write_unallocated(STDERR_FILENO, "tollvane: ");
  write_unallocated(STDERR_FILENO, message);
  write_unallocated(STDERR_FILENO, "\n");
  if (break_line) output_line_open = false;
}

void write_standard_output(std::string_view bytes) {
  const std::string_view whole = bytes;
  for (;;) {
    int error = write_out(STDOUT_FILENO, bytes);
    // What has gone out so far decides whether a line stands open on the terminal.
    const std::size_t done = whole.size() - bytes.size();
    if (done > 0) output_line_open = whole[done - 1] != '\n';
    if (error == 0) return;
    if (would_block(error)) error = wait_until_output_takes_more();
    if (error) throw ConsoleError("cannot write to standard output: " + errno_text(error));
  }
}

std::string_view console_line_end() { return "\n"; }

std::string read_standard_input() {
  for (;;) {
    wait_for_input();
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // A Ctrl-C that came with the input still wins over it.
    throw_if_interrupted();
    if (got >= 0) {
      // A terminal echoes the line end typed after a prompt, which ends the prompt's line.
      if (got > 0 && buffer[got - 1] == '\n' && ::isatty(STDIN_FILENO) == 1) {
        output_line_open = false;
      }
      return std::string(buffer, static_cast<std::size_t>(got));
    }
    if (errno != EINTR) throw ConsoleError("cannot read standard input: " + errno_text(errno));
  }
}

}  // namespace tollvane
