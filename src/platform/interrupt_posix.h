#pragma once

// The interrupt's internals that the other POSIX adapters wait with (POSIX builds only).

#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/types.h>

namespace tollvane {

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), or until one of the signals we
// handle arrives: an interrupt or, once the handling is installed, a child's end. Returns 1 when
// `fd` is ready, an error or hang-up on it included, so that the call that follows reports it;
// 0 for a signal; -1 with errno set when the wait itself fails. With `fd` < 0 it waits for a
// signal alone. Any descriptor number works, and it allocates nothing.
int wait_ready(int fd, short events) noexcept;

// Waits `milliseconds`, or less when one of the signals we handle comes first. Returns 0, or -1
// with errno set when the wait itself fails. It allocates nothing.
int wait_a_while(int milliseconds) noexcept;

// The rules of wait_ready and of the interrupt handler, as functions of what the kernel said.

// Whether `revents`, as poll gave them for `fd`, say that poll cannot watch an open descriptor
// (macOS's POLLNVAL for a device its kqueue cannot watch); a closed one is no such case.
bool poll_cannot_watch(short revents, int fd) noexcept;

// wait_ready with select instead of poll, for what poll cannot watch. A descriptor past
// FD_SETSIZE is taken as ready: the call that follows decides.
int wait_ready_by_select(int fd, short events) noexcept;

// Whether si_code names the sender of a signal. Linux's does (SI_USER, SI_QUEUE or SI_TKILL
// for a process, SI_KERNEL for the terminal's driver); macOS's gives 0 for every caught signal.
#ifdef __APPLE__
inline constexpr bool kSignalCodeNamesSender = false;
#else
inline constexpr bool kSignalCodeNamesSender = true;
#endif

// Whether a signal came from a process (kill, timeout) and not from the terminal's driver, from
// its siginfo (nullptr: unknown, so a process) and, where the code cannot tell, from whether
// standard input is a terminal whose foreground group is ours.
bool sent_by_a_process(const siginfo_t* info, bool code_names_sender,
                       bool terminal_foreground_ours) noexcept;

// Whether a child's end wakes wait_ready (the handling is installed).
bool child_end_wakes_waits();

// The interrupt that reached us but not our child, to be passed on to it: SIGTERM, SIGHUP, or a
// SIGINT that a process sent (kill, timeout); 0 for none. A Ctrl-C typed at the terminal reaches
// the child from the terminal, so it is not passed on.
int signal_to_pass_on();

// Whether the first interrupt was a Ctrl-C typed at a terminal, which may have echoed "^C".
bool interrupt_typed_at_terminal();

// The child that a second interrupt kills and reaps before it ends the run at once; 0 for none.
// Set and cleared while InterruptsHeld, so that the number never outlives the child.
void note_running_child(pid_t pid) noexcept;

// A file of ours that a second interrupt, which ends the run at once, removes first; nullptr
// when there is none. The text must outlive the note.
void note_temporary_file(const char* path) noexcept;

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime, once the handling is installed; they
// arrive when it ends.
class InterruptsHeld {
 public:
  InterruptsHeld() noexcept;
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  bool holding_ = false;
  sigset_t before_{};
};

// Once the run is interrupted, bounds the writes of its diagnostic: a write that the file holds
// up longer (a stopped terminal, a full pipe) is cut short, and passed() turns true. Not armed
// (no interrupt came, or the handling is not installed), it bounds nothing.
class WriteDeadline {
 public:
  explicit WriteDeadline(bool armed) noexcept;
  ~WriteDeadline();
  WriteDeadline(const WriteDeadline&) = delete;
  WriteDeadline& operator=(const WriteDeadline&) = delete;

  bool armed() const { return armed_; }
  bool passed() const;

 private:
  bool armed_ = false;
  struct sigaction alarm_before_ {};
  itimerval timer_before_{};
  sigset_t mask_before_{};
};

}  // namespace tollvane
