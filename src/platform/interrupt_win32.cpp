#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>

#include "platform/os_win32.h"

namespace tollvane {

namespace {

std::atomic<bool> interrupted{false};
HANDLE event = nullptr;

// Runs on a thread of its own. Returning TRUE keeps the process alive, so that the run can
// wait for its child and end with its own diagnostic.
BOOL WINAPI on_console_event(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  interrupted = true;
  if (event) SetEvent(event);
  return TRUE;
}

}  // namespace

HANDLE interrupt_event() { return event; }

void install_interrupt_handling() {
  event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void throw_if_interrupted() {
  if (interrupted) throw Interrupted();
}

}  // namespace tollvane
