#include "platform/interrupt.h"

#include <signal.h>

#include "platform/os_posix.h"

namespace tollvane {

namespace {

volatile sig_atomic_t interrupted = 0;
sigset_t wait_mask;  // the mask in force while we wait: SIGINT let through

void on_interrupt(int) { interrupted = 1; }

}  // namespace

const sigset_t& interrupt_wait_mask() { return wait_mask; }

void install_interrupt_handling() {
  // A closed pipe on standard output must be an error we report, not a silent death.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);  // a file-size limit must be a write error we report

  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait must wake up on Ctrl-C
  ::sigaction(SIGINT, &action, nullptr);

  // Held back everywhere but inside the waits, so a Ctrl-C can never slip in between a check
  // and the wait that follows it.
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

}  // namespace tollvane
