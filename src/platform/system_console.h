#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/standard_streams.h"

namespace tollvane {

// The process's own standard input and output. Output is unbuffered, so whatever was said is
// already on the console when a child process starts writing to it.
class SystemConsole final : public Console {
 public:
  std::string prompt(std::string_view text) override;
  void say(std::string_view line) override;
  // report_failure, for the console as the run left it.
  void report_failure(std::string_view message) noexcept;

 private:
  ConsoleState state_;
};

}  // namespace tollvane
