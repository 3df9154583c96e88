#include "platform/standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/interrupt_posix.h"
#include "platform/os_posix.h"

namespace tollvane {

namespace {

// Whether the last bytes written to standard output left a line open after them, so that a
// diagnostic on the same terminal would be glued to a prompt.
bool output_line_open = false;

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until `fd` is ready for `events`; an interrupt that came first or meanwhile is thrown.
// Returns 0 or the errno of a wait that failed.
int wait_for(int fd, short events) {
  for (;;) {
    throw_if_interrupted();
    const int ready = wait_ready(fd, events);
    if (ready > 0) return 0;
    if (ready < 0) return errno;
  }
}

// Whether the terminal on `fd` echoes a typed Ctrl-C, as "^C", leaving a line open.
bool echoes_ctrl_c(int fd) {
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return false;
  tcflag_t echoed = ISIG | ECHO;
#ifdef ECHOCTL
  echoed |= ECHOCTL;
#endif
  return (modes.c_lflag & echoed) == echoed;
}

// Writes all of `bytes` with nothing on the heap and nothing thrown. A full file is waited for;
// a signal during that wait, or during a write the file holds up, ends it: the diagnostic is
// then lost rather than the run stuck. An armed `deadline` ends it once passed instead.
void write_unallocated(int fd, std::string_view bytes, const WriteDeadline& deadline) noexcept {
  int wakes = 0;
  for (;;) {
    if (deadline.armed() && deadline.passed()) return;
    const int error = write_out(fd, bytes);
    if (error == 0) return;
    if (error == EINTR) {
      if (!deadline.armed()) return;
      continue;
    }
    if (!would_block(error)) return;
    const int ready = wait_ready(fd, POLLOUT);
    if (ready < 0) return;
    // Unarmed, the first wake-up may be the signal that this run is reporting.
    if (ready == 0 && !deadline.armed() && ++wakes > 1) return;
  }
}

}  // namespace

void report_failure(std::string_view message) noexcept {
  // Builds nothing on the heap: this also reports running out of memory.
  const bool on_terminal = ::isatty(STDERR_FILENO) == 1;
  const bool prompt_open = output_line_open && ::isatty(STDOUT_FILENO) == 1;
  const bool break_line =
      on_terminal &&
      (prompt_open || (interrupt_typed_at_terminal() && echoes_ctrl_c(STDERR_FILENO)));
  // After an interrupt nobody may be there to take it: a stopped terminal, a reader gone.
  const WriteDeadline deadline(interrupt_received());
  if (break_line) write_unallocated(STDERR_FILENO, "\n", deadline);
  write_unallocated(STDERR_FILENO, "tollvane: ", deadline);
  write_unallocated(STDERR_FILENO, message, deadline);
  write_unallocated(STDERR_FILENO, "\n", deadline);
  if (break_line) output_line_open = false;
}

void write_standard_output(std::string_view bytes) {
  // A blocking output is waited for before each write: a pipe that has room then takes PIPE_BUF
  // bytes at once, so the write cannot block where no signal could end it. A non-blocking one
  // is tried first and waited for when full.
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  const bool blocking = flags < 0 || (flags & O_NONBLOCK) == 0;
  int error = 0;
  while (!bytes.empty()) {
    if (blocking || error != 0) error = wait_for(STDOUT_FILENO, POLLOUT);
    if (error != 0) throw ConsoleError("cannot write to standard output: " + errno_text(error));
    std::string_view piece = bytes.substr(0, std::min<std::size_t>(bytes.size(), PIPE_BUF));
    const std::size_t size = piece.size();
    error = write_out(STDOUT_FILENO, piece);
    const std::size_t done = size - piece.size();
    // What has gone out so far decides whether a line stands open on the terminal.
    if (done > 0) output_line_open = bytes[done - 1] != '\n';
    bytes.remove_prefix(done);
    if (error != 0 && error != EINTR && !would_block(error)) {
      throw ConsoleError("cannot write to standard output: " + errno_text(error));
    }
  }
}

std::string_view console_line_end() { return "\n"; }

bool standard_input_end_is_final() { return ::isatty(STDIN_FILENO) != 1; }

std::string read_standard_input() {
  for (;;) {
    if (const int error = wait_for(STDIN_FILENO, POLLIN)) {
      throw ConsoleError("cannot read standard input: " + errno_text(error));
    }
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
    if (errno != EINTR && !would_block(errno)) {
      throw ConsoleError("cannot read standard input: " + errno_text(errno));
    }
  }
}

}  // namespace tollvane
