#include "platform/interrupt_win32.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "platform/interrupt.h"
#include "platform/os_win32.h"

namespace tollvane {

namespace {

std::atomic<bool> interrupted{false};
HANDLE event = nullptr;

// Runs on a thread of its own. Returning TRUE keeps the process alive, so that the run can
// wait for its child and end with its own diagnostic.
BOOL WINAPI on_console_event(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  note_interrupt();
  return TRUE;
}

}  // namespace

HANDLE interrupt_event() { return event; }

bool interrupt_received() { return interrupted; }

void note_interrupt() {
  interrupted = true;
  if (event) SetEvent(event);
}

void install_interrupt_handling() {
  // Without either, Ctrl-C would end the run at once, leaving pip running unwaited for.
  event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) {
    throw std::runtime_error("cannot create the interrupt event: " + error_text(GetLastError()));
  }
  if (!SetConsoleCtrlHandler(on_console_event, TRUE)) {
    throw std::runtime_error("cannot handle Ctrl-C: " + error_text(GetLastError()));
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
