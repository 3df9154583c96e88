#include "platform/interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "platform/interrupt_posix.h"
#include "platform/os_posix.h"

namespace tollvane {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t first_interrupt = 0;
volatile sig_atomic_t terminate_received = 0;
volatile sig_atomic_t hangup_received = 0;
volatile sig_atomic_t typed_at_terminal = 0;
bool installed = false;

// Written by the handlers, watched by every wait: a signal that comes just before a wait still
// ends it, whatever the descriptor's number.
int wake_read = -1;
int wake_write = -1;

void wake() {
  const int saved = errno;
  const char byte = 0;
  // A full pipe already holds a wake-up.
  const ssize_t written = ::write(wake_write, &byte, 1);
  (void)written;
  errno = saved;
}

bool sent_by_a_process(const siginfo_t* info) {
  if (info == nullptr) return true;
  if (info->si_code == SI_USER || info->si_code == SI_QUEUE) return true;
#ifdef SI_TKILL
  if (info->si_code == SI_TKILL) return true;
#endif
  return false;
}

void on_interrupt(int signal, siginfo_t* info, void*) {
  if (first_interrupt == 0) {
    first_interrupt = signal;
    // The terminal's driver, not kill(), sends the Ctrl-C typed there.
    typed_at_terminal = signal == SIGINT && !sent_by_a_process(info) ? 1 : 0;
  }
  if (signal == SIGTERM) terminate_received = 1;
  if (signal == SIGHUP) hangup_received = 1;
  wake();
}

void on_child(int) { wake(); }

[[noreturn]] void fail(const char* call) {
  throw std::runtime_error(std::string("cannot set up the handling of signals: ") + call + ": " +
                           errno_text(errno));
}

void make_wake_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) fail("pipe");
  for (const int fd : fds) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
      fail("fcntl");
    }
  }
  wake_read = fds[0];
  wake_write = fds[1];
}

// Empties the wake pipe, so that the next wait sleeps until a new signal comes.
void drain() {
  char bytes[64];
  while (::read(wake_read, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

int wait_ready(int fd, short events) noexcept {
  pollfd watched[2] = {{fd, events, 0}, {wake_read, POLLIN, 0}};
  const nfds_t count = wake_read >= 0 ? 2 : 1;
  if (fd < 0 && count == 1) return 0;  // nothing could wake us
  for (;;) {
    const int ready = ::poll(watched, count, -1);
    if (ready < 0) {
      if (errno == EINTR) {
        if (wake_read >= 0) drain();
        return 0;
      }
      return -1;
    }
    if (count == 2 && watched[1].revents != 0) {
      drain();
      return 0;
    }
    if (fd >= 0 && watched[0].revents != 0) return 1;
  }
}

bool child_end_wakes_waits() { return installed; }

int interrupt_signal() { return first_interrupt; }

bool interrupt_received() { return first_interrupt != 0; }

bool interrupt_received(int signal) {
  if (signal == SIGTERM) return terminate_received != 0;
  return signal == SIGHUP && hangup_received != 0;
}

bool interrupt_typed_at_terminal() { return typed_at_terminal != 0; }

void install_interrupt_handling() {
  if (installed) return;
  make_wake_pipe();
  // A closed pipe on standard output must be an error we report, not a silent death, and a
  // file-size limit a write error.
  for (const int signal : {SIGPIPE, SIGXFSZ}) {
    if (::signal(signal, SIG_IGN) == SIG_ERR) fail("signal");
  }

  sigset_t handled;
  if (::sigemptyset(&handled) != 0) fail("sigemptyset");
  struct sigaction action {};
  action.sa_sigaction = on_interrupt;
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a blocked read or write returns on a signal
  if (::sigemptyset(&action.sa_mask) != 0) fail("sigemptyset");
  for (const int signal : kInterrupts) {
    struct sigaction inherited {};
    if (::sigaction(signal, nullptr, &inherited) != 0) fail("sigaction");
    // One ignored on entry (nohup, a background job of a script) stays ignored, here and in
    // our children: our handler goes only where the default was.
    if (inherited.sa_handler == SIG_IGN) continue;
    if (::sigaction(signal, &action, nullptr) != 0) fail("sigaction");
    if (::sigaddset(&handled, signal) != 0) fail("sigaddset");
  }

  // An inherited "ignore" would reap our children before we could wait for them.
  struct sigaction child {};
  child.sa_handler = on_child;
  if (::sigemptyset(&child.sa_mask) != 0) fail("sigemptyset");
  child.sa_flags = SA_NOCLDSTOP | SA_RESTART;
  if (::sigaction(SIGCHLD, &child, nullptr) != 0) fail("sigaction");
  if (::sigaddset(&handled, SIGCHLD) != 0) fail("sigaddset");

  // A mask inherited from whoever started us must not keep our handlers from running.
  if (::sigprocmask(SIG_UNBLOCK, &handled, nullptr) != 0) fail("sigprocmask");
  installed = true;
}

void throw_if_interrupted() {
  switch (first_interrupt) {
    case 0:
      return;
    case SIGTERM:
      throw Interrupted("interrupted by SIGTERM");
    case SIGHUP:
      throw Interrupted("interrupted by SIGHUP");
    default:
      throw Interrupted();
  }
}

}  // namespace tollvane
