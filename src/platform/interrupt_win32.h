#pragma once

// What the Win32 adapters use of the interrupt beyond interrupt.h (Win32 builds only).

#include <windows.h>

namespace tollvane {

// Signalled, and left so, once Ctrl-C or Ctrl-Break has arrived; null before
// install_interrupt_handling.
HANDLE interrupt_event();

// Takes an interrupt as the console control handler does: the next wait ends and the run fails.
void note_interrupt();

}  // namespace tollvane
