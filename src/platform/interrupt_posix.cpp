#include "platform/interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/interrupt_posix.h"
#include "platform/os_posix.h"

namespace tollvane {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
// The most a diagnostic after an interrupt may wait for its file, then how often a write that
// began just before the deadline is cut short again.
constexpr suseconds_t kWriteBoundMicroseconds = 500000;
constexpr suseconds_t kWriteRetickMicroseconds = 20000;
// One signal sent twice at once by one process (timeout sends it to us, then to our group) is
// one interrupt, not a second.
constexpr long kSameSendingNanoseconds = 100000000;

volatile sig_atomic_t first_interrupt = 0;
volatile sig_atomic_t pass_on = 0;
volatile sig_atomic_t typed_at_terminal = 0;
volatile sig_atomic_t first_sender = 0;
volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t deadline_passed = 0;
timespec first_time{};
bool installed = false;
std::atomic<const char*> temporary_file{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read by a signal handler");
// Made once, checked, while the handling is installed, so that what holds signals later on has
// nothing left that could fail.
sigset_t interrupt_signals{};
sigset_t alarm_signal{};
sigset_t no_signals{};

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

long nanoseconds_since(const timespec& then) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - then.tv_sec) * 1000000000L + (now.tv_nsec - then.tv_nsec);
}

// Asked only where si_code cannot tell; both calls are safe in a signal handler.
bool terminal_foreground_is_ours() {
  const int saved = errno;
  const bool ours = ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
  errno = saved;
  return ours;
}

bool from_a_process(const siginfo_t* info) {
  return sent_by_a_process(info, kSignalCodeNamesSender,
                           !kSignalCodeNamesSender && terminal_foreground_is_ours());
}

bool repeats_the_first(int signal, const siginfo_t* info) {
  return signal == first_interrupt && first_sender != 0 && from_a_process(info) &&
         info != nullptr && info->si_pid == first_sender &&
         nanoseconds_since(first_time) < kSameSendingNanoseconds;
}

// A second interrupt: whoever sent it will not wait any longer, so neither do we. The child
// goes first, so that nothing is left behind.
[[noreturn]] void end_at_once() {
  const pid_t child = running_child;
  if (child > 0) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (const char* file = temporary_file.load()) ::unlink(file);
  ::_exit(1);
}

void on_interrupt(int signal, siginfo_t* info, void*) {
  if (first_interrupt != 0) {
    if (repeats_the_first(signal, info)) return;
    end_at_once();
  }
  // The terminal's driver, not kill(), sends the Ctrl-C typed there, to our child as well.
  const bool typed = signal == SIGINT && !from_a_process(info);
  if (!typed && info != nullptr) first_sender = info->si_pid;
  ::clock_gettime(CLOCK_MONOTONIC, &first_time);
  typed_at_terminal = typed ? 1 : 0;
  pass_on = typed ? 0 : signal;
  first_interrupt = signal;
  wake();
}

void on_child(int) { wake(); }

void on_alarm(int) {
  deadline_passed = 1;
  wake();
}

[[noreturn]] void fail(const char* call) {
  throw InterruptSetupError(std::string("cannot set up the handling of signals: ") + call + ": " +
                            errno_text(errno));
}

void make_wake_pipe() {
  UniqueFd read_end;
  UniqueFd write_end;
  if (const char* call = open_private_pipe(read_end, write_end)) fail(call);
  for (const int fd : {read_end.get(), write_end.get()}) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");
  }
  wake_read = read_end.release();
  wake_write = write_end.release();
}

// Empties the wake pipe, so that the next wait sleeps until a new signal comes.
void drain() {
  char bytes[64];
  while (::read(wake_read, bytes, sizeof bytes) > 0) {
  }
}

void make_signal_sets() {
  for (sigset_t* set : {&interrupt_signals, &alarm_signal, &no_signals}) {
    if (sigemptyset(set) != 0) fail("sigemptyset");  // a macro on macOS: no ::
  }
  for (const int signal : kInterrupts) {
    if (sigaddset(&interrupt_signals, signal) != 0) fail("sigaddset");
  }
  if (sigaddset(&alarm_signal, SIGALRM) != 0) fail("sigaddset");
}

void catch_interrupts(sigset_t& handled) {
  struct sigaction action {};
  action.sa_sigaction = on_interrupt;
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a blocked read or write returns on a signal
  // One handler at a time: the first interrupt is noted whole before a second is looked at.
  action.sa_mask = interrupt_signals;
  for (const int signal : kInterrupts) {
    struct sigaction inherited {};
    if (::sigaction(signal, nullptr, &inherited) != 0) fail("sigaction");
    // One ignored on entry (nohup, a background job of a script) stays ignored, here and in
    // our children: our handler goes only where the default was.
    if (inherited.sa_handler == SIG_IGN) continue;
    if (::sigaction(signal, &action, nullptr) != 0) fail("sigaction");
    if (sigaddset(&handled, signal) != 0) fail("sigaddset");
  }
}

}  // namespace

bool sent_by_a_process(const siginfo_t* info, bool code_names_sender,
                       bool terminal_foreground_ours) noexcept {
  if (info == nullptr) return true;
  if (info->si_code == SI_USER || info->si_code == SI_QUEUE) return true;
#ifdef SI_TKILL
  if (info->si_code == SI_TKILL) return true;
#endif
  // A signal the terminal's driver sends goes to the terminal's foreground group.
  return code_names_sender ? false : !terminal_foreground_ours;
}

bool poll_cannot_watch(short revents, int fd) noexcept {
  return (revents & POLLNVAL) != 0 && ::fcntl(fd, F_GETFD) != -1;
}

int wait_ready_by_select(int fd, short events) noexcept {
  if (fd >= FD_SETSIZE || wake_read >= FD_SETSIZE) return 1;  // the call that follows decides
  for (;;) {
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_SET(fd, (events & POLLOUT) != 0 ? &writable : &readable);
    if (wake_read >= 0) FD_SET(wake_read, &readable);
    const int ready =
        ::select((fd > wake_read ? fd : wake_read) + 1, &readable, &writable, nullptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) {
        if (wake_read >= 0) drain();
        return 0;
      }
      return -1;
    }
    if (wake_read >= 0 && FD_ISSET(wake_read, &readable)) {
      drain();
      return 0;
    }
    if (FD_ISSET(fd, &readable) || FD_ISSET(fd, &writable)) return 1;
  }
}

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
    if (fd >= 0 && watched[0].revents != 0) {
      // macOS's poll cannot watch some devices, /dev/tty among them.
      if (poll_cannot_watch(watched[0].revents, fd)) return wait_ready_by_select(fd, events);
      return 1;
    }
  }
}

int wait_a_while(int milliseconds) noexcept {
  pollfd watched = {wake_read, POLLIN, 0};
  const int ready = ::poll(&watched, wake_read >= 0 ? 1 : 0, milliseconds);
  if (ready < 0 && errno != EINTR) return -1;
  if (ready != 0 && wake_read >= 0) drain();
  return 0;
}

bool child_end_wakes_waits() { return installed; }

bool interrupt_received() { return first_interrupt != 0; }

int signal_to_pass_on() { return pass_on; }

bool interrupt_typed_at_terminal() { return typed_at_terminal != 0; }

void note_running_child(pid_t pid) noexcept { running_child = pid; }

void note_temporary_file(const char* path) noexcept { temporary_file.store(path); }

InterruptsHeld::InterruptsHeld() noexcept {
  // Without our handlers nothing races with the caller, and an interrupt must still end us.
  if (!installed) return;
  holding_ = true;
  // With a valid set and "how", neither this nor the kernel's call beneath it can fail.
  ::pthread_sigmask(SIG_BLOCK, &interrupt_signals, &before_);
}

InterruptsHeld::~InterruptsHeld() {
  if (holding_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

WriteDeadline::WriteDeadline(bool armed) noexcept {
  if (!armed || !installed) return;
  deadline_passed = 0;
  // It ticks on after the deadline, so that a write begun just before it is cut short too. It
  // replaces a timer left running across the exec that started us.
  const itimerval timer{{0, kWriteRetickMicroseconds}, {0, kWriteBoundMicroseconds}};
  if (::setitimer(ITIMER_REAL, &timer, &timer_before_) != 0) return;
  // A SIGALRM held pending since before (blocked when we started, from that timer or a kill) is
  // not ours: ignoring it a moment discards it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ignore.sa_mask = no_signals;
  struct sigaction alarm {};
  alarm.sa_handler = on_alarm;  // no SA_RESTART: the tick cuts a blocked write short
  alarm.sa_mask = no_signals;
  if (::sigaction(SIGALRM, &ignore, &alarm_before_) != 0 ||
      ::sigaction(SIGALRM, &alarm, nullptr) != 0) {
    ::sigaction(SIGALRM, &alarm_before_, nullptr);
    ::setitimer(ITIMER_REAL, &timer_before_, nullptr);
    return;
  }
  // As in InterruptsHeld, the mask calls cannot fail.
  ::pthread_sigmask(SIG_UNBLOCK, &alarm_signal, &mask_before_);
  armed_ = true;
}

WriteDeadline::~WriteDeadline() {
  if (!armed_) return;
  ::setitimer(ITIMER_REAL, &timer_before_, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
  ::sigaction(SIGALRM, &alarm_before_, nullptr);
}

bool WriteDeadline::passed() const { return deadline_passed != 0; }

void install_interrupt_handling() {
  if (installed) return;
  make_wake_pipe();
  // A closed pipe on standard output must be an error we report, not a silent death, and a
  // file-size limit a write error.
  for (const int signal : {SIGPIPE, SIGXFSZ}) {
    if (::signal(signal, SIG_IGN) == SIG_ERR) fail("signal");
  }

  make_signal_sets();
  sigset_t handled = no_signals;
  catch_interrupts(handled);

  // An inherited "ignore" would reap our children before we could wait for them.
  struct sigaction child {};
  child.sa_handler = on_child;
  child.sa_mask = no_signals;
  child.sa_flags = SA_NOCLDSTOP | SA_RESTART;
  if (::sigaction(SIGCHLD, &child, nullptr) != 0) fail("sigaction");
  if (sigaddset(&handled, SIGCHLD) != 0) fail("sigaddset");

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
