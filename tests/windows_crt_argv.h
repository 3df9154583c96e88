#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How the Microsoft C runtime fills argv from a command line, written after the rules of the
// runtimes since 2008. The unit tests and the fuzz target both check tollvane's quoting against
// this one model.
namespace crt_model {

// The program name takes everything up to a space or tab outside quotes, with quotes dropped and
// backslashes literal. Then each argument: 2n backslashes and a quote give n backslashes and open
// or close quoting, 2n+1 and a quote give n and a literal quote, backslashes before anything else
// are literal, and inside quotes "" is a literal quote.
inline std::vector<std::string> parse_like_the_crt(std::string_view line) {
  std::vector<std::string> argv;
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

}  // namespace crt_model
