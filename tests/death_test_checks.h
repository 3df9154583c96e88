#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

// The child of a death test cannot report through EXPECT_*: what fails there dies with it. It
// ends through these instead: status 0 when every condition held, otherwise status 1 with each
// failed condition named on standard error, which gtest prints beside the unexpected status.
// Its EXPECT_EXIT then asks for ExitedWithCode(0).
namespace death_test {

struct Condition {
  std::string what;
  bool held;
};

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "in the child: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

[[noreturn]] inline void exit_checked(std::initializer_list<Condition> conditions) {
  bool all_held = true;
  for (const Condition& condition : conditions) {
    if (condition.held) continue;
    std::fprintf(stderr, "in the child, this did not hold: %s\n", condition.what.c_str());
    all_held = false;
  }
  std::fflush(stderr);
  std::_Exit(all_held ? 0 : 1);
}

}  // namespace death_test
