#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/line_reader.h"

namespace tollvane {

// The dialogue's view of the console: every question and every message goes through here.
class Console {
 public:
  virtual ~Console() = default;
  // Writes `text` with no line break, makes all output visible, and returns the next input
  // line without its line end ("\n" or "\r\n"). Throws EndOfInput when input is exhausted.
  virtual std::string prompt(std::string_view text) = 0;
  // Writes `line` followed by a line break.
  virtual void say(std::string_view line) = 0;
};

class EndOfInput : public std::runtime_error {
 public:
  EndOfInput() : std::runtime_error("end of input") {}
};

class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// Reading or writing the process's standard streams failed.
class ConsoleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The process's own standard input and output. Output is unbuffered, so whatever was said is
// already on the console when a child process starts writing to it.
class StandardConsole final : public Console {
 public:
  StandardConsole();
  std::string prompt(std::string_view text) override;
  void say(std::string_view line) override;

 private:
  LineReader lines_;
};

// Makes Ctrl-C a failure that the run notices at its next wait instead of a silent death, so
// that a running child is waited for first. Call once, before anything else.
void install_interrupt_handling();

// Throws Interrupted if Ctrl-C arrived since the last check.
void throw_if_interrupted();

// Writes one diagnostic line to standard error; never throws.
void report_failure(std::string_view message) noexcept;

}  // namespace tollvane
