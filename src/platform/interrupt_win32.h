#pragma once

// What the Win32 adapters use of the interrupt beyond interrupt.h (Win32 builds only).

#include <windows.h>

namespace tollvane {

// Signalled, and left so, once Ctrl-C or Ctrl-Break has arrived; null before
// install_interrupt_handling.
HANDLE interrupt_event();

// Takes an interrupt as the console control handler does: the next wait ends and the run fails.
void note_interrupt();

// The exit code of a process that Ctrl-C ended with no handler of its own (STATUS_CONTROL_C_EXIT).
constexpr DWORD kControlCExit = 0xC000013A;

// As throw_if_interrupted, but first gives the console's handler thread a short while to run.
// For just after what a Ctrl-C may have caused, such as a child that ended: the console tells
// every process on it apart, and nothing orders our handler before the child's end.
void throw_if_interrupted_soon();

// The console control handler, which tests call as the console does.
BOOL WINAPI on_console_event(DWORD type);

// Marks a read or write of the run's thread that a pipe may hold up, for its lifetime, so that
// an interrupt ends it (CancelSynchronousIo). Throws Interrupted if one has come already.
class InterruptibleIo {
 public:
  InterruptibleIo();
  ~InterruptibleIo();
  InterruptibleIo(const InterruptibleIo&) = delete;
  InterruptibleIo& operator=(const InterruptibleIo&) = delete;
};

// Keeps a second interrupt, which ends the run at once, waiting for its lifetime, so that what
// it must end or remove first is noted whole. Held only briefly: never across a wait.
class InterruptsHeld {
 public:
  InterruptsHeld() noexcept;
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// The child that a second interrupt ends (TerminateProcess) and waits for before it ends the
// run at once; null for none. Cleared before the handle is closed, so that it never outlives it.
void note_running_child(const InterruptsHeld&, HANDLE process) noexcept;

// A file of ours that a second interrupt removes first; null when there is none. The text must
// outlive the note; the file must be open, if at all, with FILE_SHARE_DELETE.
void note_temporary_file(const InterruptsHeld&, const wchar_t* path) noexcept;

}  // namespace tollvane
