// Windows command-line quoting: the C runtime's parser (the model the unit tests use too) splits
// the quoted line back into exactly the arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/command_line.h"
#include "windows_crt_argv.h"

namespace {

using Args = std::vector<std::string>;

// The one place that calls tollvane.
std::string quote(const Args& args) { return tollvane::windows_command_line(args); }

using crt_model::parse_like_the_crt;

// What can name a program: no quote (Windows file names cannot hold one) and no trailing
// backslash (that names a directory).
bool can_name_a_program(const std::string& name) {
  return name.find('"') == std::string::npos && (name.empty() || name.back() != '\\');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Args args = fuzz::fuzz_args(data, size);
  if (args.empty() || !can_name_a_program(args[0])) return 0;
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) return 0;
  }
  const std::string line = quote(args);
  FUZZ_REQUIRE(line.find('\0') == std::string::npos);
  FUZZ_REQUIRE(parse_like_the_crt(line) == args);
  return 0;
}
