#pragma once

#include <stdexcept>

namespace tollvane {

class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// Makes Ctrl-C a failure that the run notices at its next wait instead of a silent death, so
// that a running child is waited for first. Call once, before anything else.
void install_interrupt_handling();

// Throws Interrupted if Ctrl-C arrived since the last check.
void throw_if_interrupted();

}  // namespace tollvane
