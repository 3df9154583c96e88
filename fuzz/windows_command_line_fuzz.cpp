// Windows command-line quoting: the C runtime's parser, written here after the rules of the
// runtimes since 2008, splits the quoted line back into exactly the arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/command_line.h"

namespace {

using Args = std::vector<std::string>;

// The one place that calls tollvane.
std::string quote(const Args& args) { return tollvane::windows_command_line(args); }

// How the C runtime fills argv. The program name takes everything up to a space or tab outside
// quotes, with quotes dropped and backslashes literal. Then each argument: 2n backslashes and a
// quote give n backslashes and open or close quoting, 2n+1 and a quote give n and a literal
// quote, backslashes before anything else are literal, and inside quotes "" is a literal quote.
Args parse_like_the_crt(std::string_view line) {
  Args argv;
  std::size_t i = 0;
  const std::size_t n = line.size();
  const auto at = [&](std::size_t k) { return k < n ? line[k] : '\0'; };

  std::string program;
  bool in_quotes = false;
  for (; i < n && (in_quotes || (line[i] != ' ' && line[i] != '\t')); ++i) {
    if (line[i] == '"') {
      in_quotes = !in_quotes;
    } else {
      program += line[i];
    }
  }
  argv.push_back(program);

  in_quotes = false;
  for (;;) {
    while (at(i) == ' ' || at(i) == '\t') ++i;
    if (i >= n) return argv;
    std::string arg;
    for (;;) {
      bool copy = true;
      std::size_t backslashes = 0;
      while (at(i) == '\\') {
        ++i;
        ++backslashes;
      }
      if (at(i) == '"') {
        if (backslashes % 2 == 0) {
          if (in_quotes && at(i + 1) == '"') {
            ++i;
          } else {
            copy = false;
            in_quotes = !in_quotes;
          }
        }
        backslashes /= 2;
      }
      arg.append(backslashes, '\\');
      if (i >= n || (!in_quotes && (at(i) == ' ' || at(i) == '\t'))) break;
      if (copy) arg += line[i];
      ++i;
    }
    argv.push_back(std::move(arg));
  }
}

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
