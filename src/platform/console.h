#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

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

// Reading or writing the process's standard streams failed.
class ConsoleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tollvane
