#include "platform/interrupt_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "death_test_checks.h"
#include "platform/interrupt.h"

namespace tollvane {
namespace {

// A code that names no process: what macOS gives every caught signal, and on Linux the
// terminal driver's.
#ifdef SI_KERNEL
constexpr int kNoProcessCode = SI_KERNEL;
#else
constexpr int kNoProcessCode = 0;
#endif

// Whether the handler takes a signal as sent by a process: by its code where the code names
// the sender (Linux), by who holds the terminal where it cannot (macOS).
TEST(SignalSender, TheCodeDecidesWhereItNamesTheSenderTheTerminalWhereNot) {
  struct Case {
    const char* what;
    int code;
    bool code_names_sender;
    bool terminal_foreground_ours;
    bool from_a_process;
  };
  const std::vector<Case> cases = {
      {"kill", SI_USER, true, true, true},
      {"sigqueue", SI_QUEUE, true, false, true},
#ifdef SI_TKILL
      {"tgkill", SI_TKILL, true, true, true},
#endif
      {"the terminal's driver, our group in front", kNoProcessCode, true, true, false},
      {"the terminal's driver: the code decides, not the group", kNoProcessCode, true, false,
       false},
      {"no sender named, our group holds the terminal", kNoProcessCode, false, true, false},
      {"no sender named, another group or no terminal", kNoProcessCode, false, false, true},
      {"a process's code counts wherever it shows", SI_USER, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    siginfo_t info{};
    info.si_code = c.code;
    EXPECT_EQ(sent_by_a_process(&info, c.code_names_sender, c.terminal_foreground_ours),
              c.from_a_process);
  }
  // No siginfo at all: nothing shows it came from the terminal.
  EXPECT_TRUE(sent_by_a_process(nullptr, false, true));
  EXPECT_TRUE(sent_by_a_process(nullptr, true, true));
}

// A descriptor number that is not open.
int closed_descriptor() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

// Only an open descriptor that poll says it cannot watch goes to select; a closed one is
// "ready", so that the read or write that follows reports it.
TEST(PollFallback, OnlyAnOpenDescriptorThatPollCannotWatchIsWaitedForWithSelect) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int closed = closed_descriptor();
  struct Case {
    const char* what;
    short revents;
    int fd;
    bool select;
  };
  const std::vector<Case> cases = {
      {"open, POLLNVAL", POLLNVAL, fds[0], true}, {"closed, POLLNVAL", POLLNVAL, closed, false},
      {"open, readable", POLLIN, fds[0], false},  {"open, hung up", POLLHUP, fds[0], false},
      {"open, an error", POLLERR, fds[1], false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(poll_cannot_watch(c.revents, c.fd), c.select);
  }
  // Linux's poll says POLLNVAL of a closed descriptor: the wait ends at once.
  EXPECT_EQ(wait_ready(closed, POLLIN), 1);
  ::close(fds[0]);
  ::close(fds[1]);
}

// The wait by select keeps wait_ready's promises: readiness either way, a signal that came
// before it (a child's end) or during it (an interrupt), and a descriptor select cannot hold left
// to the call that follows.
TEST(PollFallback, TheWaitBySelectEndsOnReadinessAndOnASignal) {
  const auto child = [] {
    int fds[2];
    if (::pipe(fds) != 0) death_test::fail("pipe");
    const bool writable = wait_ready_by_select(fds[1], POLLOUT) == 1;
    const bool past_fd_setsize = wait_ready_by_select(FD_SETSIZE + 10, POLLIN) == 1;
    install_interrupt_handling();
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (::write(fds[1], "x", 1) != 1) std::_Exit(3);
    });
    const bool readable_later = wait_ready_by_select(fds[0], POLLIN) == 1;
    writer.join();
    char byte;
    const bool read_it = ::read(fds[0], &byte, 1) == 1;
    // A child's end, which wakes every wait once the handling is installed, before the wait.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool signal_before = wait_ready_by_select(fds[0], POLLIN) == 0;
    ::waitpid(ended, nullptr, 0);
    std::thread sender([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::kill(::getpid(), SIGTERM);
    });
    const bool signal_during = wait_ready_by_select(fds[0], POLLIN) == 0;
    sender.join();
    death_test::exit_checked({{"a writable pipe is ready", writable},
                              {"past FD_SETSIZE it is left to the call", past_fd_setsize},
                              {"a byte that comes later ends the wait", readable_later && read_it},
                              {"a signal before the wait ends it", signal_before},
                              {"a signal during the wait ends it", signal_during},
                              {"the interrupt was taken", interrupt_received()}});
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tollvane
