// What SystemProcessRunner promises on every platform, each shown with the platform's own child:
// sh and printf on POSIX, win32_child.exe (built beside this program) as pip.exe on Windows.

#include "platform/child_process.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "death_test_checks.h"
#include "platform/interrupt.h"
#ifdef _WIN32
#include "platform/interrupt_win32.h"
#include "platform/os_win32.h"
#endif
#include "scratch_directory.h"

namespace tollvane {
namespace {

namespace fs = std::filesystem;

// Each test gets a directory of its own; on Windows, a PATH that holds only its pip.exe.
class ChildProcess : public ::testing::Test {
 protected:
#ifdef _WIN32
  void SetUp() override {
    wchar_t own[32768];
    const DWORD length = GetModuleFileNameW(nullptr, own, 32768);
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    fs::copy_file(fs::path(std::wstring(own, length)).parent_path() / L"win32_child.exe",
                  bin / L"pip.exe");
    wchar_t path[32768];
    const DWORD path_length = GetEnvironmentVariableW(L"PATH", path, 32768);
    if (path_length > 0 && path_length < 32768) old_path_ = std::wstring(path, path_length);
    SetEnvironmentVariableW(L"PATH", bin.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"PATH", old_path_ ? old_path_->c_str() : nullptr);
  }
#endif

  // Ends a death test's process, which unwinds nothing, as death_test::exit_checked does.
  [[noreturn]] void end_checked(std::initializer_list<death_test::Condition> conditions) const {
    scratch_.remove();
    death_test::exit_checked(conditions);
  }

  std::string path(const std::string& name) const {
#ifdef _WIN32
    return to_utf8((root_ / name).wstring());
#else
    return (root_ / name).string();
#endif
  }

  const ScratchDirectory scratch_{"tollvane-contract-"};
  const fs::path root_ = scratch_.path();
#ifdef _WIN32
  std::optional<std::wstring> old_path_;
#endif
};

// A child that writes each of `words` as "[WORD]".
Args echo(const Args& words) {
#ifdef _WIN32
  Args args = {"pip", "echo"};
#else
  Args args = {"printf", "[%s]"};
#endif
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

// A child that creates the file `path`.
Args touch(const std::string& path) {
#ifdef _WIN32
  return {"pip", "touch", path};
#else
  return {"sh", "-c", ": > '" + path + "'"};
#endif
}

// A child that writes `count` NUL bytes.
Args zeros(const std::string& count) {
#ifdef _WIN32
  return {"pip", "zeros", count};
#else
  return {"head", "-c", count, "/dev/zero"};
#endif
}

// A child that writes "listing\n" and ends at once, leaving behind a process that holds its
// output for half a second and then writes "late\n".
Args leave_for_a_while() {
#ifdef _WIN32
  return {"pip", "leave", "500"};
#else
  return {"sh", "-c", "(sleep 0.5; echo late) & echo listing"};
#endif
}

// What a child leaves behind for 20 s, holding its output, until release().
class Leftover {
 public:
#ifdef _WIN32
  // One name for this process and the death test's, which makes it again.
  Leftover() : released_(CreateEventW(nullptr, TRUE, FALSE, L"tollvane-test-leftover-release")) {
    ResetEvent(released_.get());
  }
  ~Leftover() { release(); }
  Args child() const { return {"pip", "leave", "20000", "tollvane-test-leftover-release"}; }
  void release() const { SetEvent(released_.get()); }

 private:
  UniqueHandle released_;
#else
  explicit Leftover(std::string pid_file) : pid_file_(std::move(pid_file)) {}
  Args child() const {
    return {"sh", "-c", "sleep 20 & echo $! > '" + pid_file_ + "'; echo listing"};
  }
  // Whether it still runs; a zombie left unreaped (a container may have no init that reaps)
  // does not.
  bool running() const {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid()) + "/stat"), stat);
    const std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
  }
  void release() const {
    if (pid() > 0) ::kill(pid(), SIGKILL);
  }

 private:
  pid_t pid() const {
    pid_t pid = 0;
    std::ifstream(pid_file_) >> pid;
    return pid;
  }
  std::string pid_file_;
#endif
};

// Ctrl-C as the run takes it.
void interrupt() {
#ifdef _WIN32
  note_interrupt();
#else
  ::raise(SIGINT);
#endif
}

// The system's text for "no such file".
std::string no_such_file() {
#ifdef _WIN32
  return error_text(ERROR_FILE_NOT_FOUND);
#else
  return "No such file or directory";
#endif
}

TEST_F(ChildProcess, ArgumentsReachTheChildUnchangedWithNoShell) {
  const Args words = {"",           "a b",       "x\"y",        "back\\",
                      "two\\\\\"q", "tab\there", "caf\xC3\xA9", "\xF0\x9F\x98\x80",
                      "$HOME",      "%PATH%",    "*",           "*?<>|&^",
                      "\"",         " lead",     "trail "};
  std::string expected;
  for (const std::string& word : words) expected += "[" + word + "]";
  const Captured run = SystemProcessRunner().capture(echo(words), {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, expected);
}

TEST_F(ChildProcess, AMissingProgramIsProgramNotStartedWithTheHint) {
  for (const bool capture : {true, false}) {
    SCOPED_TRACE(capture ? "capture" : "call");
    try {
      if (capture) {
        SystemProcessRunner().capture({"tollvane-no-such-program", "freeze"}, {});
      } else {
        SystemProcessRunner().call({"tollvane-no-such-program"});
      }
      ADD_FAILURE() << "started";
    } catch (const ProgramNotStarted& e) {
      EXPECT_EQ(std::string(e.what()),
                "cannot start 'tollvane-no-such-program': " + no_such_file() + " (is it on PATH?)");
    }
  }
}

// The ones below take an interrupt, or install the handling of interrupts, which lasts for the
// rest of the process: each runs in a process of its own.

// With no interrupt the output is read to its end, past the end of the child itself.
TEST_F(ChildProcess, WithoutAnInterruptTheCaptureReadsToTheEnd) {
  EXPECT_EXIT(
      {
        install_interrupt_handling();
        const Captured leftover = SystemProcessRunner().capture(leave_for_a_while(), {});
        const Captured big = SystemProcessRunner().capture(zeros("3000000"), {});
        end_checked(
            {{"the output written after the child ended is read, not \"" + leftover.output + "\"",
              leftover.output == "listing\nlate\n"},
             {"the child's status is 0", leftover.status == 0},
             {"3,000,000 NUL bytes are read whole", big.output == std::string(3000000, '\0')}});
      },
      ::testing::ExitedWithCode(0), "");
}

// Something the child left behind holds the pipe open; Ctrl-C still ends the capture once the
// child itself has ended, well before the leftover does.
TEST_F(ChildProcess, CtrlCEndsACaptureThatALeftoverKeepsOpen) {
#ifdef _WIN32
  const Leftover leftover;
#else
  const Leftover leftover(path("leftover"));
#endif
  const auto capture = [&] {
    install_interrupt_handling();
    std::thread ctrl_c([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      interrupt();
    });
    const auto start = std::chrono::steady_clock::now();
    std::string what = "no failure";
    try {
      SystemProcessRunner().capture(leftover.child(), {});
    } catch (const Interrupted& e) {
      what = e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ctrl_c.join();
#ifndef _WIN32
    int status = 0;
    const bool reaped = ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
    const bool left_running = leftover.running();
#endif
    leftover.release();
    end_checked({
        {"the capture ends in Interrupted, not " + what, what == "interrupted"},
        {"well before the leftover's 20 s", took <= std::chrono::seconds(10)},
#ifndef _WIN32
        {"the child was reaped", reaped},
        {"the leftover was left running, not waited for", left_running},
#endif
    });
  };
  EXPECT_EXIT(capture(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ChildProcess, NothingStartsOnceInterrupted) {
  const std::string marker = path("started");
  EXPECT_EXIT(
      {
        install_interrupt_handling();
        interrupt();
        bool capture_refused = false;
        bool call_refused = false;
        try {
          SystemProcessRunner().capture(touch(marker), {});
        } catch (const Interrupted&) {
          capture_refused = true;
        }
        try {
          SystemProcessRunner().call(touch(marker));
        } catch (const Interrupted&) {
          call_refused = true;
        }
        end_checked({{"capture ends in Interrupted", capture_refused},
                     {"call ends in Interrupted", call_refused},
                     {"nothing was started", !fs::exists(marker)}});
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tollvane
