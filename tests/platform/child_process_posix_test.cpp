#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/child_process.h"
#include "platform/interrupt.h"

namespace tollvane {
namespace {

std::string sh_output(const std::string& script) {
  const Captured run = SystemProcessRunner().capture({"sh", "-c", script}, {});
  EXPECT_EQ(run.status, 0) << script;
  return run.output;
}

TEST(SystemProcessRunner, CheckOutputCapturesStandardOutputWhole) {
  EXPECT_EQ(sh_output("printf 'a\\r\\nb'; echo err >&2"), "a\r\nb");
  EXPECT_EQ(sh_output("head -c 3000000 /dev/zero").size(), 3000000u);
  EXPECT_EQ(sh_output("true"), "");
}

TEST(SystemProcessRunner, ArgumentsReachTheChildUnchangedWithNoShell) {
  EXPECT_EQ(
      SystemProcessRunner().capture({"printf", "[%s]", "", "a b", "$HOME", "*", "x\"y"}, {}).output,
      "[][a b][$HOME][*][x\"y]");
}

TEST(SystemProcessRunner, OverridesReachOnlyTheCapturedChild) {
  ::setenv("TOLLVANE_TEST_FORMAT", "json", 1);
  ::setenv("TOLLVANE_TEST_KEPT", "kept", 1);
  const std::string script =
      "echo \"$TOLLVANE_TEST_FORMAT $TOLLVANE_TEST_KEPT $TOLLVANE_TEST_NEW\"";
  EXPECT_EQ(SystemProcessRunner()
                .capture({"sh", "-c", script},
                         {{"TOLLVANE_TEST_FORMAT", "columns"}, {"TOLLVANE_TEST_NEW", "new"}})
                .output,
            "columns kept new\n");
  EXPECT_EQ(SystemProcessRunner().capture({"sh", "-c", script}, {}).output, "json kept \n");
  EXPECT_STREQ(::getenv("TOLLVANE_TEST_FORMAT"), "json");
  ::unsetenv("TOLLVANE_TEST_FORMAT");
  ::unsetenv("TOLLVANE_TEST_KEPT");
}

TEST(SystemProcessRunner, CaptureReportsANonZeroStatusWithTheOutput) {
  const Captured run = SystemProcessRunner().capture({"sh", "-c", "echo partial; exit 3"}, {});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.output, "partial\n");
}

TEST(SystemProcessRunner, ChildEndedBySignalIsReportedWithTheSignal) {
  EXPECT_EQ(SystemProcessRunner().capture({"sh", "-c", "kill -9 $$"}, {}).status, -9);
  EXPECT_EQ(SystemProcessRunner().call({"sh", "-c", "kill -15 $$"}), -15);
}

TEST(SystemProcessRunner, CallReturnsTheExitStatus) {
  EXPECT_EQ(SystemProcessRunner().call({"sh", "-c", "exit 0"}), 0);
  EXPECT_EQ(SystemProcessRunner().call({"sh", "-c", "exit 5"}), 5);
}

TEST(SystemProcessRunner, MissingProgramIsProgramNotStarted) {
  for (const bool capture : {true, false}) {
    try {
      if (capture) {
        SystemProcessRunner().capture({"tollvane-no-such-program", "freeze"}, {});
      } else {
        SystemProcessRunner().call({"tollvane-no-such-program"});
      }
      FAIL() << "started";
    } catch (const ProgramNotStarted& e) {
      EXPECT_EQ(std::string(e.what()),
                "cannot start 'tollvane-no-such-program': No such file or directory (is it on "
                "PATH?)");
    }
  }
}

TEST(SystemProcessRunner, ChildGetsDefaultSignalsThoughWeHoldThemBack) {
  const auto child = [&] {
    install_interrupt_handling();
    const std::string status =
        SystemProcessRunner()
            .capture({"sh", "-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status"}, {})
            .output;
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    std::sscanf(status.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored);
    const unsigned long long interrupt_and_pipe = (1ull << (SIGINT - 1)) | (1ull << (SIGPIPE - 1));
    std::_Exit(blocked == 0 && (ignored & interrupt_and_pipe) == 0 ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(SystemProcessRunner, InterruptWaitsForTheChildThenFails) {
  char dir_template[] = "/tmp/tollvane-child-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string marker = std::string(dir_template) + "/finished";
  const auto child = [&] {
    install_interrupt_handling();
    ::raise(SIGINT);  // held back until the child is done
    try {
      SystemProcessRunner().call({"sh", "-c", "sleep 0.3; : > '" + marker + "'"});
    } catch (const Interrupted&) {
      std::_Exit(access(marker.c_str(), F_OK) == 0 ? 7 : 8);
    }
    std::_Exit(9);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(7), "");
  unlink(marker.c_str());
  rmdir(dir_template);
}

}  // namespace
}  // namespace tollvane
