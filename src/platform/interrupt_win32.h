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

}  // namespace tollvane
