#include "platform/interrupt_win32.h"

#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"
#include "platform/os_win32.h"

namespace tollvane {

namespace {

std::atomic<bool> interrupted{false};
// Counted apart from `interrupted`, which the run may note first for the same Ctrl-C.
std::atomic<int> console_events{0};
HANDLE event = nullptr;
// The run's thread, whose blocked reads and writes an interrupt ends, and whether it is in one.
HANDLE run_thread = nullptr;
std::atomic<bool> in_blocking_io{false};

// What a second interrupt ends or removes, read and written only under the lock.
SRWLOCK notes_lock = SRWLOCK_INIT;
HANDLE running_child = nullptr;
const wchar_t* temporary_file = nullptr;

// A second interrupt: whoever sent it will not wait any longer, so neither do we. The child
// goes first, so that nothing is left behind. The lock is never given back; whatever the run
// does meanwhile waits for it or is ended with us. TerminateProcess, unlike ExitProcess, runs
// no destructor or DLL detach that could wait for a lock the run's thread holds.
[[noreturn]] void end_at_once() {
  AcquireSRWLockExclusive(&notes_lock);
  if (running_child) {
    TerminateProcess(running_child, 1);
    WaitForSingleObject(running_child, INFINITE);
  }
  if (temporary_file) DeleteFileW(temporary_file);
  TerminateProcess(GetCurrentProcess(), 1);
  ExitProcess(1);  // not reached: ending ourselves cannot fail
}

// Ends a read or write of the run's that waits for a pipe, as a signal does on POSIX; nothing
// else of the run's, whose waits Wine's cancel may end too. It is tried for a short while: the
// run may be about to begin it.
void end_blocked_io() {
  constexpr int kTries = 5;
  constexpr DWORD kPauseMilliseconds = 20;
  for (int i = 0; run_thread && in_blocking_io && i < kTries; ++i) {
    CancelSynchronousIo(run_thread);
    Sleep(kPauseMilliseconds);
  }
}

}  // namespace

// Runs on a thread of its own. Returning TRUE keeps the process alive, so that the run can
// wait for its child and end with its own diagnostic.
BOOL WINAPI on_console_event(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (console_events.fetch_add(1) > 0) end_at_once();
  note_interrupt();
  end_blocked_io();
  return TRUE;
}

HANDLE interrupt_event() { return event; }

bool interrupt_received() { return interrupted; }

void note_interrupt() {
  interrupted = true;
  if (event) SetEvent(event);
}

InterruptsHeld::InterruptsHeld() noexcept { AcquireSRWLockExclusive(&notes_lock); }

InterruptsHeld::~InterruptsHeld() { ReleaseSRWLockExclusive(&notes_lock); }

void note_running_child(const InterruptsHeld&, HANDLE process) noexcept { running_child = process; }

void note_temporary_file(const InterruptsHeld&, const wchar_t* path) noexcept {
  temporary_file = path;
}

InterruptibleIo::InterruptibleIo() {
  in_blocking_io = true;
  // After the mark: either this sees the interrupt, or the handler sees the mark.
  if (interrupted) {
    in_blocking_io = false;
    throw Interrupted();
  }
}

InterruptibleIo::~InterruptibleIo() { in_blocking_io = false; }

void install_interrupt_handling() {
  // Without either, Ctrl-C would end the run at once, leaving pip running unwaited for.
  event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) {
    throw InterruptSetupError("cannot create the interrupt event: " + error_text(GetLastError()));
  }
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread,
                       THREAD_TERMINATE, FALSE, 0)) {
    throw InterruptSetupError("cannot handle Ctrl-C: " + error_text(GetLastError()));
  }
  if (!SetConsoleCtrlHandler(on_console_event, TRUE)) {
    throw InterruptSetupError("cannot handle Ctrl-C: " + error_text(GetLastError()));
  }
}

void throw_if_interrupted() {
  if (interrupted) throw Interrupted();
}

void throw_if_interrupted_soon() {
  // Under Wine on a loaded machine the handler ran at most 8 ms after a child that Ctrl-C had
  // ended; Python waits 100 ms for it after an aborted console read.
  constexpr DWORD kHandlerLatency = 100;
  if (!interrupted && event) WaitForSingleObject(event, kHandlerLatency);
  throw_if_interrupted();
}

}  // namespace tollvane
