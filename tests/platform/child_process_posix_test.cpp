#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/child_process.h"
#include "platform/console.h"

namespace tollvane {
namespace {

std::string sh_output(const std::string& script) {
  return ChildProcesses().check_output({"sh", "-c", script});
}

TEST(ChildProcesses, CheckOutputCapturesStandardOutputWhole) {
  EXPECT_EQ(sh_output("printf 'a\\r\\nb'; echo err >&2"), "a\r\nb");
  EXPECT_EQ(sh_output("head -c 3000000 /dev/zero").size(), 3000000u);
  EXPECT_EQ(sh_output("true"), "");
}

TEST(ChildProcesses, ArgumentsReachTheChildUnchangedWithNoShell) {
  EXPECT_EQ(ChildProcesses().check_output({"printf", "[%s]", "", "a b", "$HOME", "*", "x\"y"}),
            "[][a b][$HOME][*][x\"y]");
}

TEST(ChildProcesses, NonZeroStatusIsACalledProcessError) {
  try {
    ChildProcesses().check_output({"sh", "-c", "echo partial; exit 3"});
    FAIL() << "no failure";
  } catch (const CalledProcessError& e) {
    EXPECT_EQ(e.returncode(), 3);
    EXPECT_EQ(e.args(), (Args{"sh", "-c", "echo partial; exit 3"}));
  }
}

TEST(ChildProcesses, ChildEndedBySignalIsReportedWithTheSignal) {
  try {
    ChildProcesses().check_output({"sh", "-c", "kill -9 $$"});
    FAIL() << "no failure";
  } catch (const CalledProcessError& e) {
    EXPECT_EQ(e.returncode(), -9);
    EXPECT_STREQ(e.what(), "Command '['sh', '-c', 'kill -9 $$']' died with signal 9.");
  }
  EXPECT_EQ(ChildProcesses().call({"sh", "-c", "kill -15 $$"}), -15);
}

TEST(ChildProcesses, CallReturnsTheExitStatus) {
  EXPECT_EQ(ChildProcesses().call({"sh", "-c", "exit 0"}), 0);
  EXPECT_EQ(ChildProcesses().call({"sh", "-c", "exit 5"}), 5);
}

TEST(ChildProcesses, MissingProgramIsNotACalledProcessError) {
  for (const bool capture : {true, false}) {
    try {
      if (capture) {
        ChildProcesses().check_output({"tollvane-no-such-program", "freeze"});
      } else {
        ChildProcesses().call({"tollvane-no-such-program"});
      }
      FAIL() << "started";
    } catch (const ProgramNotStarted& e) {
      EXPECT_EQ(std::string(e.what()),
                "cannot start 'tollvane-no-such-program': No such file or directory (is it on "
                "PATH?)");
    }
  }
}

TEST(ChildProcesses, ChildGetsDefaultSignalsThoughWeHoldThemBack) {
  const auto child = [&] {
    install_interrupt_handling();
    const std::string status =
        ChildProcesses().check_output({"sh", "-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status"});
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    std::sscanf(status.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored);
    const unsigned long long interrupt_and_pipe = (1ull << (SIGINT - 1)) | (1ull << (SIGPIPE - 1));
    std::_Exit(blocked == 0 && (ignored & interrupt_and_pipe) == 0 ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(ChildProcesses, InterruptWaitsForTheChildThenFails) {
  char dir_template[] = "/tmp/tollvane-child-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string marker = std::string(dir_template) + "/finished";
  const auto child = [&] {
    install_interrupt_handling();
    ::raise(SIGINT);  // held back until the child is done
    try {
      ChildProcesses().call({"sh", "-c", "sleep 0.3; : > '" + marker + "'"});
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
