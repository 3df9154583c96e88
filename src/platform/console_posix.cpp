#include "platform/console.h"
#include "platform/standard_streams.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace tollvane {

namespace {

volatile sig_atomic_t interrupted = 0;
sigset_t wait_mask;  // the mask in force while we wait for input: SIGINT let through

void on_interrupt(int) { interrupted = 1; }

std::string errno_text(int error) { return strerror(error); }

// Blocks until standard input is readable. SIGINT is held back everywhere else and let
// through only here, atomically, so a Ctrl-C can never slip in between check and wait.
void wait_for_input() {
  for (;;) {
    throw_if_interrupted();
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    const int ready = ::pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &wait_mask);
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) {
      // A descriptor pselect cannot watch is still readable; let read() say what it is.
      if (errno == EBADF) return;
      throw ConsoleError("cannot read standard input: " + errno_text(errno));
    }
  }
}

}  // namespace

void install_interrupt_handling() {
  // A closed pipe on standard output must be an error we report, not a silent death.
  ::signal(SIGPIPE, SIG_IGN);

  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait must wake up on Ctrl-C
  ::sigaction(SIGINT, &action, nullptr);

  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  ::sigprocmask(SIG_BLOCK, &block, &wait_mask);
  sigdelset(&wait_mask, SIGINT);
}

void throw_if_interrupted() {
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) == 0 && sigismember(&pending, SIGINT)) {
    // Let the held-back signal through so the handler records it, then hold it back again.
    sigset_t only_interrupt;
    sigemptyset(&only_interrupt);
    sigaddset(&only_interrupt, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &only_interrupt, nullptr);
    ::sigprocmask(SIG_BLOCK, &only_interrupt, nullptr);
  }
  if (interrupted) throw Interrupted();
}

void report_failure(std::string_view message) noexcept {
  std::string line = "tollvane: ";
  line.append(message);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw ConsoleError("cannot write to standard output: " + errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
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
