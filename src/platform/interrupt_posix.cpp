#include "platform/interrupt.h"

#include <signal.h>

#include <string>

#include "platform/os_posix.h"

namespace tollvane {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t first_interrupt = 0;
volatile sig_atomic_t terminate_received = 0;
volatile sig_atomic_t hangup_received = 0;
bool installed = false;
sigset_t wait_mask;  // the mask in force while we wait: the interrupts and SIGCHLD let through

void on_interrupt(int signal) {
  if (first_interrupt == 0) first_interrupt = signal;
  if (signal == SIGTERM) terminate_received = 1;
  if (signal == SIGHUP) hangup_received = 1;
}

// Only there so that a child's end wakes a wait.
void on_child(int) {}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kInterrupts) sigaddset(&set, signal);
  return set;
}

}  // namespace

const sigset_t& interrupt_wait_mask() { return wait_mask; }

bool child_end_wakes_waits() { return installed; }

int interrupt_signal() { return first_interrupt; }

bool interrupt_received(int signal) {
  if (signal == SIGTERM) return terminate_received != 0;
  return signal == SIGHUP && hangup_received != 0;
}

void install_interrupt_handling() {
  // A closed pipe on standard output must be an error we report, not a silent death.
  (void)::signal(SIGPIPE, SIG_IGN);
  (void)::signal(SIGXFSZ, SIG_IGN);  // a file-size limit must be a write error we report

  struct sigaction action {};
  action.sa_handler = on_interrupt;
  action.sa_mask = interrupt_set();
  action.sa_flags = 0;  // no SA_RESTART: a wait must wake up on Ctrl-C
  for (const int signal : kInterrupts) {
    struct sigaction inherited {};
    // A hangup ignored on entry (nohup) stays ignored, here and in our children.
    if (signal == SIGHUP && ::sigaction(SIGHUP, nullptr, &inherited) == 0 &&
        inherited.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signal, &action, nullptr);
  }

  // An inherited "ignore" would reap our children before we could wait for them.
  struct sigaction child {};
  child.sa_handler = on_child;
  sigemptyset(&child.sa_mask);
  child.sa_flags = SA_NOCLDSTOP;
  ::sigaction(SIGCHLD, &child, nullptr);

  // Held back everywhere but inside the waits, so a signal can never slip in between a check
  // and the wait that follows it.
  sigset_t block = interrupt_set();
  sigaddset(&block, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &block, &wait_mask);
  for (const int signal : kInterrupts) sigdelset(&wait_mask, signal);
  sigdelset(&wait_mask, SIGCHLD);
  installed = true;
}

void throw_if_interrupted() {
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) == 0) {
    bool any = false;
    for (const int signal : kInterrupts) any = any || sigismember(&pending, signal) == 1;
    if (any) {
      // Let the held-back signals through so the handler records them, then hold them back.
      const sigset_t interrupts = interrupt_set();
      ::sigprocmask(SIG_UNBLOCK, &interrupts, nullptr);
      ::sigprocmask(SIG_BLOCK, &interrupts, nullptr);
    }
  }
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
