#include "platform/standard_streams.h"

#include <errno.h>
#include <sys/select.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/os_posix.h"

namespace tollvane {

namespace {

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

}  // namespace

void report_failure(std::string_view message) noexcept {
  std::string line = "tollvane: ";
  line.append(message);
  line += '\n';
  write_all(STDERR_FILENO, line);
}

void write_standard_output(std::string_view bytes) {
  if (const int error = write_all(STDOUT_FILENO, bytes)) {
    throw ConsoleError("cannot write to standard output: " + errno_text(error));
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
    if (got >= 0) return std::string(buffer, static_cast<std::size_t>(got));
    if (errno != EINTR) throw ConsoleError("cannot read standard input: " + errno_text(errno));
  }
}

}  // namespace tollvane
