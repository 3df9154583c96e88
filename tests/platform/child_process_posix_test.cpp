#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "death_test_checks.h"
#include "platform/child_process.h"
#include "platform/child_process_posix.h"
#include "platform/interrupt.h"
#include "platform/interrupt_posix.h"
#include "scratch_directory.h"

namespace tollvane {
namespace {

using Directories = std::vector<std::string>;

// A status other than 0 is recorded as a failure of the calling test, with the script as its
// message, and the output is still returned.
std::string sh_output(const std::string& script) {
  const Captured run = SystemProcessRunner().capture({"sh", "-c", script}, {});
  EXPECT_EQ(run.status, 0) << script;
  return run.output;
}

// A fresh directory, removed with all it holds.
class Scratch : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string make_dir(const std::string& name) const {
    std::filesystem::create_directories(path(name));
    return path(name);
  }
  void write(const std::string& name, const std::string& content, mode_t mode = 0755) const {
    std::ofstream(path(name), std::ios::binary) << content;
    // A fixture that is not as described would make the cases below pass or fail for nothing.
    if (::chmod(path(name).c_str(), mode) != 0) {
      throw std::system_error(errno, std::generic_category(), "chmod " + path(name));
    }
  }
  bool exists(const std::string& name) const { return ::access(path(name).c_str(), F_OK) == 0; }

  const ScratchDirectory scratch_{"tollvane-child-"};
  const std::string dir_ = scratch_.path().string();
};

// Runs `body` with PATH set to `path` (or unset), and puts the old PATH back.
template <typename Body>
void with_path(const std::optional<std::string>& path, Body body) {
  const char* old = ::getenv("PATH");
  // A copy, since setenv may invalidate what getenv returned. An unset PATH is kept as nullopt,
  // apart from an empty one, because the two mean different searches.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  if (path) {
    ::setenv("PATH", path->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  body();
  if (saved) {
    ::setenv("PATH", saved->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

TEST(SystemProcessRunner, CheckOutputCapturesStandardOutputWhole) {
  EXPECT_EQ(sh_output("printf 'a\\r\\nb'; echo err >&2"), "a\r\nb");
  // Far more than a pipe holds, so the runner has to read while the child writes. If it waited for
  // the exit first, both would wait for ever.
  EXPECT_EQ(sh_output("head -c 3000000 /dev/zero").size(), 3000000u);
  // 131072 is 2 x 65536: with a read buffer of 65536 bytes or a smaller power of two, the output
  // can end just where a buffer is full, and its end then shows only in a read that gives nothing.
  EXPECT_EQ(sh_output("head -c 131072 /dev/zero | tr '\\0' x"), std::string(131072, 'x'));
  EXPECT_EQ(sh_output("true"), "");
}

TEST(SystemProcessRunner, OverridesReachOnlyTheCapturedChild) {
  ::setenv("TOLLVANE_TEST_FORMAT", "json", 1);
  ::setenv("TOLLVANE_TEST_KEPT", "kept", 1);
  // The third variable is not set in this process, so without an override it leaves the line
  // ending in a blank.
  const std::string script =
      "echo \"$TOLLVANE_TEST_FORMAT $TOLLVANE_TEST_KEPT $TOLLVANE_TEST_NEW\"";
  EXPECT_EQ(SystemProcessRunner()
                .capture({"sh", "-c", script},
                         {{"TOLLVANE_TEST_FORMAT", "columns"}, {"TOLLVANE_TEST_NEW", "new"}})
                .output,
            "columns kept new\n");
  // A second run without overrides shows that the first left nothing behind for later children.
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
  // $$ is the shell's own process id, so it ends itself. Death by signal N is reported as -N, as
  // Python's subprocess does, which keeps it apart from the exit statuses 0 to 255.
  EXPECT_EQ(SystemProcessRunner().capture({"sh", "-c", "kill -9 $$"}, {}).status, -9);
  EXPECT_EQ(SystemProcessRunner().call({"sh", "-c", "kill -15 $$"}), -15);
}

TEST(SystemProcessRunner, CallReturnsTheExitStatus) {
  EXPECT_EQ(SystemProcessRunner().call({"sh", "-c", "exit 0"}), 0);
  EXPECT_EQ(SystemProcessRunner().call({"sh", "-c", "exit 5"}), 5);
}

TEST(ProgramSearch, PathEntriesInOrderAnEmptyOneIsTheWorkingDirectory) {
  EXPECT_EQ(search_directories("/a:/b"), (Directories{"/a", "/b"}));
  // N colons separate N + 1 entries, so an empty PATH still gives one entry, the empty one.
  // Dropping empty entries would lose the working directory from the search.
  EXPECT_EQ(search_directories(""), (Directories{""}));
  EXPECT_EQ(search_directories(":/a"), (Directories{"", "/a"}));
  EXPECT_EQ(search_directories("/a:"), (Directories{"/a", ""}));
  EXPECT_EQ(search_directories("/a::/b"), (Directories{"/a", "", "/b"}));
}

TEST(ProgramSearch, UnsetPathMeansTheSystemDefault) {
  with_path("/tollvane-set", [] { EXPECT_EQ(search_path(), "/tollvane-set"); });
  with_path(std::nullopt, [] {
#ifdef __linux__
    // What glibc's and musl's execvp search when PATH is unset.
    EXPECT_EQ(search_path(), "/bin:/usr/bin");
#endif
    // The system's default search path holds the shell, and never the working directory.
    const Directories directories = search_directories(search_path());
    EXPECT_TRUE(search_program("sh", directories).program.has_value());
    for (const std::string& directory : directories) {
      EXPECT_FALSE(directory.empty() || directory == ".") << search_path();
    }
  });
}

using ProgramSearchIn = Scratch;

TEST_F(ProgramSearchIn, TheFirstExecutableRegularFileIsTheOne) {
  make_dir("dir/pip");
  make_dir("plain");
  write("plain/pip", "#!/bin/sh\n", 0644);
  make_dir("linked");
  make_dir("first");
  make_dir("second");
  write("first/pip", "#!/bin/sh\n");
  write("second/pip", "#!/bin/sh\n");
  ASSERT_EQ(::symlink(path("first/pip").c_str(), path("linked/pip").c_str()), 0);
  const std::string empty = make_dir("empty");

  EXPECT_EQ(
      search_program("pip", {path("dir"), path("plain"), path("first"), path("second")}).program,
      path("first/pip"));
  EXPECT_EQ(search_program("pip", {path("linked"), path("second")}).program, path("linked/pip"));
  EXPECT_EQ(search_program("pip", {path("second") + "/", path("first")}).program,
            path("second/pip"));
  EXPECT_EQ(search_program("pip", {empty, path("dir"), path("plain")}).program, std::nullopt);
  EXPECT_EQ(search_program("pip", {}).program, std::nullopt);
  // A name holding a slash is not searched for.
  EXPECT_EQ(search_program("sub/pip", {path("first")}).program, "sub/pip");
  // Where nothing runs, the first match there that may not be run is the one to name; a later
  // match that runs is still found.
  const ProgramSearch denied = search_program("pip", {empty, path("dir"), path("plain")});
  EXPECT_EQ(denied.program, std::nullopt);
  EXPECT_EQ(denied.failed, path("dir/pip"));
  EXPECT_EQ(denied.error, EACCES);
  EXPECT_EQ(search_program("pip", {empty, path("plain"), path("first")}).failed, path("plain/pip"));
  EXPECT_EQ(search_program("pip", {empty, path("first")}).failed, "");
  // A candidate that cannot be looked at is named with its error, not taken as absent.
  make_dir("loop");
  ASSERT_EQ(::symlink("pip", path("loop/pip").c_str()), 0);
  const ProgramSearch looped = search_program("pip", {empty, path("loop")});
  EXPECT_EQ(looped.failed, path("loop/pip"));
  EXPECT_EQ(looped.error, ELOOP);
  EXPECT_EQ(search_program("pip", {path("loop"), path("first")}).program, path("first/pip"));

  const std::string old = std::filesystem::current_path();
  std::filesystem::current_path(path("second"));
  EXPECT_EQ(search_program("pip", {empty, ""}).program, "./pip");
  std::filesystem::current_path(old);
}

TEST_F(ProgramSearchIn, TheProgramFoundIsStartedWithItsBareNameAsArgumentZero) {
  make_dir("bin");
  const std::optional<std::string> cat =
      search_program("cat", search_directories(search_path())).program;
  ASSERT_TRUE(cat.has_value());
  ASSERT_EQ(::symlink(std::filesystem::absolute(*cat).c_str(), path("bin/show").c_str()), 0);
  with_path(path("bin"), [&] {
    EXPECT_EQ(SystemProcessRunner().capture({"show", "/proc/self/cmdline"}, {}).output,
              std::string("show\0/proc/self/cmdline\0", 24));
  });
}

// One way in which the first pip on PATH is found and yet cannot be executed.
struct StartFailure {
  const char* what;
  std::string first_pip;  // the script in the first directory of PATH
  std::string argument;
  std::string after_path;  // the diagnostic after "cannot start 'FIRST/pip': "
};

TEST_F(ProgramSearchIn, APipThatCannotStartIsTheFailureAndIsNamed) {
  make_dir("first");
  make_dir("second");
  // This one would start, so a runner that went on to the next directory after a failure would end
  // in "started" below.
  write("second/pip", "#!/bin/sh\necho second\n");
  write("python3", "#!/bin/sh\n", 0644);  // no execute bit, which root too needs
  // The first two cases blame the interpreter, since the script itself exists, and leave the
  // option -E out of its name. Linux limits a single argument to 128 KiB, which 200000 bytes
  // exceed. The last file has no interpreter line; execvp would hand such a file to the shell,
  // whereas here it has to fail.
  const std::vector<StartFailure> cases = {
      {"bad interpreter line", "#!/tollvane/removed/python3 -E\n", "freeze",
       "bad interpreter '/tollvane/removed/python3': No such file or directory"},
      {"an interpreter that may not be run", "#!" + path("python3") + "\n", "freeze",
       "bad interpreter '" + path("python3") + "': Permission denied"},
      {"argument list too long", "#!/bin/sh\necho first\n", std::string(200000, 'x'),
       "Argument list too long"},
      {"not a program", "no interpreter line\n", "freeze", "Exec format error"},
  };
  for (const StartFailure& c : cases) {
    SCOPED_TRACE(c.what);
    write("first/pip", c.first_pip);
    with_path(path("first") + ":" + path("second"), [&] {
      for (const bool capture : {true, false}) {
        try {
          if (capture) {
            SystemProcessRunner().capture({"pip", c.argument}, {});
          } else {
            SystemProcessRunner().call({"pip", c.argument});
          }
          ADD_FAILURE() << "started";
        } catch (const ProgramNotStarted& e) {
          EXPECT_EQ(std::string(e.what()),
                    "cannot start '" + path("first/pip") + "': " + c.after_path);
        }
      }
    });
  }
}

// The set of signals in a line of /proc/PID/status such as "SigIgn:\t0000000000001000".
unsigned long long signal_set(const std::string& status, const std::string& field) {
  const std::size_t at = status.find(field + ":");
  // A missing field gives every bit set, which fails both checks made with it: the blocked set is
  // then not 0, and the ignored set holds SIGCHLD, which no case expects.
  return at == std::string::npos ? ~0ull
                                 : std::stoull(status.substr(at + field.size() + 1), {}, 16);
}

// Signal N is bit N - 1 in these sets: SIGPIPE, 13 on Linux, is 1 << 12 = 0x1000, the set in the
// example above.
unsigned long long bit(int signal) { return 1ull << (signal - 1); }

TEST(SystemProcessRunner, ChildGetsDefaultSignalsBarThoseIgnoredOnEntry) {
  const auto child = [](unsigned long long ignored_on_entry) {
    ::signal(SIGCHLD, SIG_IGN);
    // These have to be ignored before install_interrupt_handling runs, as they stand for the state
    // in which the process was started.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      if (ignored_on_entry & bit(signal)) ::signal(signal, SIG_IGN);
    }
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, nullptr);  // a mask inherited from whoever started us
    install_interrupt_handling();
    // With exec, cat takes the place of the shell, so /proc/self is the very process that the
    // runner started.
    const std::string status =
        SystemProcessRunner().capture({"sh", "-c", "exec cat /proc/self/status"}, {}).output;
    const unsigned long long ignored = signal_set(status, "SigIgn");
    // Limits the check to these signals, as whoever started the tests may have had others ignored.
    // SIGCHLD is among them and never in ignored_on_entry, so the child must get it back at its
    // default although it was ignored above.
    const unsigned long long ours =
        bit(SIGINT) | bit(SIGPIPE) | bit(SIGTERM) | bit(SIGCHLD) | bit(SIGHUP) | bit(SIGXFSZ);
    death_test::exit_checked(
        {{"the child starts with no signal blocked", signal_set(status, "SigBlk") == 0},
         {"the child ignores none of our signals but those ignored on entry",
          (ignored & ours) == ignored_on_entry}});
  };
  // nohup's choice, and a background job's, holds for the child as well.
  for (const unsigned long long ignored :
       {0ull, bit(SIGHUP), bit(SIGINT), bit(SIGINT) | bit(SIGTERM) | bit(SIGHUP)}) {
    SCOPED_TRACE(ignored);
    EXPECT_EXIT(child(ignored), ::testing::ExitedWithCode(0), "");
  }
}

TEST(SystemProcessRunner, AnInheritedIgnoredSigchldDoesNotLoseTheChild) {
  const auto child = [] {
    ::signal(SIGCHLD, SIG_IGN);
    // While SIGCHLD is ignored the kernel discards ended children, and waitpid fails with ECHILD.
    // The statuses 3 and 4 can be read only if that has been undone before the children end.
    install_interrupt_handling();
    const long long called = SystemProcessRunner().call({"sh", "-c", "exit 3"});
    const Captured captured = SystemProcessRunner().capture({"sh", "-c", "echo a; exit 4"}, {});
    death_test::exit_checked({{"call gives the status 3", called == 3},
                              {"capture gives the status 4", captured.status == 4},
                              {"capture gives the output \"a\\n\"", captured.output == "a\n"}});
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

using Interrupt = Scratch;

// A SIGINT that a process sent reaches us alone: the child gets it from us, ends its own way,
// and is waited for.
TEST_F(Interrupt, ASigintSentByAProcessIsPassedOnAndTheChildWaitedFor) {
  const std::string marker = path("finished");
  const auto child = [&] {
    install_interrupt_handling();
    try {
      // $PPID is this process, so the shell's trap runs only if the signal is passed back to it.
      // The trap sleeps 0.3 s before it makes the marker, which a call that did not wait would
      // miss. The loop bounds the script at about 10 s should no signal come.
      SystemProcessRunner().call({"sh", "-c",
                                  "trap 'sleep 0.3; : > \"" + marker +
                                      "\"; exit 0' INT; kill -INT $PPID; "
                                      "i=0; while [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done"});
    } catch (const Interrupted& e) {
      death_test::exit_checked(
          {{"the child finished its own way before the call ended",
            access(marker.c_str(), F_OK) == 0},
           {"the failure says \"interrupted\"", std::string(e.what()) == "interrupted"}});
    }
    death_test::fail("the call ended without Interrupted");
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// SIGTERM and SIGHUP come to us alone: the child gets them from us, ends, and the run fails with
// the signal named, whether the child writes to the console or into a capture.
TEST_F(Interrupt, TerminationIsPassedOnToTheChild) {
  const std::string marker = path("finished");
  const auto child = [&](int signal, bool capture) {
    install_interrupt_handling();
    // Short sleeps, so that nothing the shell leaves behind outlives the test for long.
    const std::string script = "echo started; kill -" + std::to_string(signal) +
                               " $PPID; i=0; while [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); "
                               "done; : > '" +
                               marker + "'";
    // A SIGINT is reported as plain "interrupted"; the other two signals add their name.
    const std::string expected =
        std::string("interrupted by ") + (signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    try {
      if (capture) {
        SystemProcessRunner().capture({"sh", "-c", script}, {});
      } else {
        // call leaves the child's output on our console, so the script first sends its own to
        // /dev/null.
        SystemProcessRunner().call({"sh", "-c", "exec >/dev/null; " + script});
      }
    } catch (const Interrupted& e) {
      int status = 0;
      // With WNOHANG, waitpid gives 0 for a child still running and a process id for one not yet
      // reaped. Failure with ECHILD means that no child is left.
      const bool reaped = ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
      death_test::exit_checked(
          {{"the child was reaped", reaped},
           {"the child did not run to its end", access(marker.c_str(), F_OK) != 0},
           {"the failure says \"" + expected + "\", not \"" + e.what() + "\"",
            e.what() == expected}});
    }
    death_test::fail("the run ended without Interrupted");
  };
  for (const int signal : {SIGTERM, SIGHUP}) {
    for (const bool capture : {true, false}) {
      SCOPED_TRACE(std::to_string(signal) + (capture ? " capture" : " call"));
      EXPECT_EXIT(child(signal, capture), ::testing::ExitedWithCode(0), "");
    }
  }
}

// Makes a new pseudo-terminal our controlling terminal, our group its foreground one, and
// types Ctrl-C at it: the terminal's driver, not a process, sends that SIGINT.
void type_ctrl_c() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::setsid() < 0) {
    death_test::fail("cannot make a terminal of our own");
  }
  const int terminal = ::open(::ptsname(master), O_RDWR);  // as session leader: our terminal
  if (terminal < 0 || ::write(master, "\x03", 1) != 1) death_test::fail("cannot type Ctrl-C");
}

#ifdef __linux__
void queue_signal(int signal) {
  if (::sigqueue(::getpid(), signal, sigval{}) != 0) death_test::fail("sigqueue failed");
}
#endif

// One way for a signal to reach this process. send is a plain function pointer, so the lambdas
// given for it capture nothing.
struct Sending {
  const char* how;
  int signal;
  void (*send)(int);
  bool typed;  // at the terminal
};

// Only a Ctrl-C typed at the terminal reaches the child without us; whatever else reaches us
// is for us to pass on.
TEST_F(Interrupt, ACtrlCTypedAtTheTerminalIsToldFromOneSentByAProcess) {
  std::vector<Sending> cases = {
      {"typed at the terminal", SIGINT, [](int) { type_ctrl_c(); }, true},
      {"kill", SIGINT, [](int signal) { ::kill(::getpid(), signal); }, false},
      {"raise", SIGINT, [](int signal) { ::raise(signal); }, false},
      {"kill SIGTERM", SIGTERM, [](int signal) { ::kill(::getpid(), signal); }, false},
  };
#ifdef __linux__  // macOS has no sigqueue
  cases.push_back({"sigqueue", SIGINT, queue_signal, false});
  cases.push_back({"sigqueue SIGHUP", SIGHUP, queue_signal, false});
#endif
  for (const Sending& c : cases) {
    SCOPED_TRACE(c.how);
    const auto child = [&] {
      install_interrupt_handling();
      c.send(c.signal);
      for (int waits = 0; !interrupt_received() && waits < 100; ++waits) wait_ready(-1, 0);
      death_test::exit_checked(
          {{"the interrupt arrived", interrupt_received()},
           {"it is taken as typed at the terminal or not",
            interrupt_typed_at_terminal() == c.typed},
           {"it is passed on to a child or not", signal_to_pass_on() == (c.typed ? 0 : c.signal)}});
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  }
}

// A signal that comes before the wait still ends it, on a descriptor past FD_SETSIZE, and an
// interrupt is then thrown with its name.
TEST_F(Interrupt, ASignalBeforeTheWaitEndsItWhateverTheDescriptor) {
  const auto child = [] {
    install_interrupt_handling();
    int fds[2];
    // select cannot handle a descriptor of FD_SETSIZE or more, so this one needs poll or the like.
    // Nothing is written to the pipe and its write end stays open, so the signal alone can end the
    // wait. Exit code 2 means that the set-up failed, for instance because the limit on open files
    // is too low.
    if (::pipe(fds) != 0 || ::dup2(fds[0], FD_SETSIZE + 100) < 0) std::_Exit(2);
    ::raise(SIGTERM);
    const int woken = wait_ready(FD_SETSIZE + 100, POLLIN);
    try {
      throw_if_interrupted();
    } catch (const Interrupted& e) {
      // wait_ready gives 0 when no descriptor became ready. Exit code 7 is success, 8 a wrong
      // result or name, and 9 below no exception.
      std::_Exit(woken == 0 && std::string(e.what()) == "interrupted by SIGTERM" ? 7 : 8);
    }
    std::_Exit(9);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace tollvane
