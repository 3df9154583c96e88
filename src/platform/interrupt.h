#pragma once

#include <stdexcept>
#include <string>

namespace tollvane {

class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(const std::string& what = "interrupted") : std::runtime_error(what) {}
};

// The system refused what the handling of interrupts needs (a pipe, a handler).
class InterruptSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes Ctrl-C (and on POSIX SIGTERM and SIGHUP) a failure that the run notices at its next wait
// instead of a silent death, so that a running child is waited for first; on POSIX one that was
// ignored when we started stays ignored. A second interrupt ends the process at once with
// status 1, a running child ended and waited for first, a temporary file of ours removed. Call
// once, before anything else; throws InterruptSetupError when the system refuses.
void install_interrupt_handling();

// Throws Interrupted if an interrupt arrived since the start; its text names any signal other
// than Ctrl-C's.
void throw_if_interrupted();

// Whether any interrupt has arrived since the start.
bool interrupt_received();

}  // namespace tollvane
