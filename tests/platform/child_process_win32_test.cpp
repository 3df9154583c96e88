#include "platform/child_process_win32.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "death_test_checks.h"
#include "platform/child_process.h"
#include "platform/interrupt.h"
#include "platform/interrupt_win32.h"
#include "platform/os_win32.h"

namespace tollvane {
namespace {

namespace fs = std::filesystem;

fs::path own_directory() {
  wchar_t path[32768];
  const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  return fs::path(std::wstring(path, length)).parent_path();
}

// Each test gets directories of its own, and a PATH and working directory that it sets;
// win32_child.exe (built beside this test program) copied as pip.exe plays the child.
class Win32Child : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / (L"tollvane-child-" + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(counter_++));
    // A death test's process ends without its TearDown, and Wine soon gives its id again.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::create_directories(root_);
    old_directory_ = fs::current_path();
    old_path_ = variable(L"PATH");
  }
  void TearDown() override {
    fs::current_path(old_directory_);
    SetEnvironmentVariableW(L"PATH", old_path_ ? old_path_->c_str() : nullptr);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static std::optional<std::wstring> variable(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring(value, length);
  }
  fs::path directory(const std::wstring& name) const {
    fs::create_directories(root_ / name);
    return root_ / name;
  }
  fs::path plant_pip(const std::wstring& name) const {
    const fs::path pip = directory(name) / L"pip.exe";
    fs::copy_file(own_directory() / L"win32_child.exe", pip);
    return pip;
  }
  static void set_path(const std::wstring& value) {
    SetEnvironmentVariableW(L"PATH", value.c_str());
  }
  // Ends a death test's process, which runs no TearDown, as death_test::exit_checked does.
  [[noreturn]] void end_checked(std::initializer_list<death_test::Condition> conditions) const {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    death_test::exit_checked(conditions);
  }

  fs::path root_;
  fs::path old_directory_;
  std::optional<std::wstring> old_path_;
  static inline int counter_ = 0;
};

TEST_F(Win32Child, ArgumentsReachTheChildUnchanged) {
  set_path(plant_pip(L"bin").parent_path().wstring());
  const Args args = {"pip",    "echo",       "",          "a b",         "x\"y",
                     "back\\", "two\\\\\"q", "tab\there", "caf\xC3\xA9", "\xF0\x9F\x98\x80",
                     "%PATH%", "*?<>|&^",    "\"",        " lead",       "trail "};
  const Captured run = SystemProcessRunner().capture(args, {});
  EXPECT_EQ(run.status, 0);
  std::string expected;
  for (std::size_t i = 2; i < args.size(); ++i) expected += "[" + args[i] + "]";
  EXPECT_EQ(run.output, expected);
}

TEST_F(Win32Child, TheExitCodeIsReadAsUnsigned) {
  set_path(plant_pip(L"bin").parent_path().wstring());
  // 259 is STILL_ACTIVE: read only once the child has ended, it is a status like any other.
  // Ctrl-C's 0xC000013A is none: see Win32Interrupt.
  for (const unsigned long long code :
       {0ull, 1ull, 5ull, 259ull, 0x80000000ull, 0xC000013Bull, 0xFFFFFFFFull}) {
    SCOPED_TRACE(code);
    const Args args = {"pip", "exit", std::to_string(code)};
    EXPECT_EQ(SystemProcessRunner().capture(args, {}).status, static_cast<long long>(code));
    EXPECT_EQ(SystemProcessRunner().call(args), static_cast<long long>(code));
  }
}

TEST_F(Win32Child, OnlyThePipOnPathRunsNotOneInTheWorkingDirectory) {
  const fs::path work = plant_pip(L"work").parent_path();
  const fs::path on_path = plant_pip(L"second");
  directory(L"first");
  fs::current_path(work);
  // Without a search of our own, CreateProcess would take work\pip.exe first.
  set_path((root_ / L"first").wstring() + L";" + on_path.parent_path().wstring());
  const Captured run = SystemProcessRunner().capture({"pip", "self"}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(fs::path(to_utf16(run.output)), on_path);
}

TEST_F(Win32Child, FindInPathTakesTheFirstDirectoryOfPathThatHoldsTheFile) {
  const std::wstring a = plant_pip(L"a").parent_path().wstring();
  const std::wstring b = plant_pip(L"b").parent_path().wstring();
  const std::wstring empty = directory(L"empty").wstring();
  const std::wstring decoy = directory(L"decoy").wstring();
  fs::create_directory(decoy + L"\\pip.exe");  // a directory is no program
  struct Case {
    const char* what;
    std::wstring path;
    std::optional<std::wstring> found;
  };
  const std::vector<Case> cases = {
      {"first of two", a + L";" + b, a + L"\\pip.exe"},
      {"past one without it", empty + L";" + b, b + L"\\pip.exe"},
      {"past a directory of that name", decoy + L";" + a, a + L"\\pip.exe"},
      {"empty entries name no directory", L";;" + b + L";", b + L"\\pip.exe"},
      {"a quoted entry", L"\"" + a + L"\"", a + L"\\pip.exe"},
      {"a trailing backslash", a + L"\\", a + L"\\pip.exe"},
      {"not there", empty + L";" + decoy, std::nullopt},
      {"an empty PATH", L"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(find_in_path(L"pip.exe", c.path), c.found);
  }
}

TEST_F(Win32Child, FindProgramFindsOnlyAnExeAndSaysWhyWhenItFindsNone) {
  const fs::path bin = plant_pip(L"bin").parent_path();
  const fs::path scripts = directory(L"scripts");
  std::ofstream(scripts / L"pip.bat") << "@echo run\r\n";
  set_path(scripts.wstring() + L";" + bin.wstring());
  EXPECT_EQ(find_program("pip"), (bin / L"pip.exe").wstring());
  set_path(scripts.wstring());
  EXPECT_EQ(find_program("pip"), std::nullopt);
  EXPECT_EQ(program_not_found("pip"), "cannot start 'pip': no pip.exe on PATH; " +
                                          to_utf8((scripts / L"pip.bat").wstring()) +
                                          " needs a shell and is not run");
}

TEST_F(Win32Child, NoPipOnPathIsProgramNotStartedWithTheHint) {
  plant_pip(L"work");
  fs::current_path(root_ / L"work");
  set_path(directory(L"empty").wstring());
  for (const bool capture : {true, false}) {
    SCOPED_TRACE(capture);
    try {
      if (capture) {
        SystemProcessRunner().capture({"pip", "freeze"}, {});
      } else {
        SystemProcessRunner().call({"pip", "exit", "0"});
      }
      FAIL() << "started";
    } catch (const ProgramNotStarted& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with("cannot start 'pip': ")) << message;
      EXPECT_TRUE(message.ends_with(" (is it on PATH?)")) << message;
    }
  }
}

TEST_F(Win32Child, APipThatCannotStartSaysWhyAndWhereWithoutTheHint) {
  const fs::path pip = directory(L"bin") / L"pip.exe";
  std::ofstream(pip, std::ios::binary) << "not a program\n";
  set_path(pip.parent_path().wstring());
  try {
    SystemProcessRunner().call({"pip", "exit", "0"});
    FAIL() << "started";
  } catch (const ProgramNotStarted& e) {
    const std::string message = e.what();
    // The system's text leaves a place for the file ("Bad EXE format for %1"): it names it.
    EXPECT_TRUE(message.starts_with("cannot start 'pip'")) << message;
    EXPECT_NE(message.find(to_utf8(pip.wstring())), std::string::npos) << message;
    EXPECT_EQ(message.find('%'), std::string::npos) << message;
    EXPECT_EQ(message.find("PATH"), std::string::npos) << message;
  }
}

TEST_F(Win32Child, AScriptPipWithoutAPipExeIsNamedAndNotRun) {
  const fs::path empty = directory(L"empty");
  const fs::path scripts = directory(L"scripts");
  const fs::path later = directory(L"later");
  std::ofstream(scripts / L"pip.cmd") << "@echo run\r\n";
  std::ofstream(later / L"pip.bat") << "@echo run\r\n";
  struct Case {
    const char* what;
    std::wstring path;
    fs::path named;
  };
  const std::vector<Case> cases = {
      {"the first directory holding one",
       empty.wstring() + L";" + scripts.wstring() + L";" + later.wstring(), scripts / L"pip.cmd"},
      {"a .bat", later.wstring(), later / L"pip.bat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_path(c.path);
    try {
      SystemProcessRunner().capture({"pip", "freeze"}, {});
      FAIL() << "started";
    } catch (const ProgramNotStarted& e) {
      EXPECT_EQ(std::string(e.what()), "cannot start 'pip': no pip.exe on PATH; " +
                                           to_utf8(c.named.wstring()) +
                                           " needs a shell and is not run");
    }
  }
  // A pip.exe anywhere on PATH is the one, as ever.
  set_path(scripts.wstring() + L";" + plant_pip(L"bin").parent_path().wstring());
  EXPECT_EQ(SystemProcessRunner().call({"pip", "exit", "3"}), 3);
}

TEST_F(Win32Child, ACommandLineOverTheLimitOfWindowsIsAStartThatCannotBeMade) {
  set_path(plant_pip(L"bin").parent_path().wstring());
  // "pip echo " and the argument, which needs no quotes: at most 32,766 characters and the null.
  const std::string whole(32766 - 9, 'n');
  const Captured run = SystemProcessRunner().capture({"pip", "echo", whole}, {});
  EXPECT_EQ(run.output, "[" + whole + "]");
  for (const bool capture : {true, false}) {
    SCOPED_TRACE(capture);
    const Args args = {"pip", "echo", whole + "x"};
    try {
      if (capture) {
        SystemProcessRunner().capture(args, {});
      } else {
        SystemProcessRunner().call(args);
      }
      FAIL() << "started";
    } catch (const ProgramNotStarted& e) {
      EXPECT_EQ(std::string(e.what()),
                "cannot start 'pip' (" + to_utf8((root_ / L"bin" / L"pip.exe").wstring()) +
                    "): its command line would be 32767 characters long, and Windows takes "
                    "32766 at most");
    }
  }
}

TEST_F(Win32Child, WithoutAnInterruptTheCaptureReadsToTheEnd) {
  set_path(plant_pip(L"bin").parent_path().wstring());
  // pip ends at once; what it left behind writes last, and the capture waits for that.
  const Captured run = SystemProcessRunner().capture({"pip", "leave", "500"}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "listing\nlate\n");
}

// Each of these takes an interrupt, which lasts for the rest of the process: they run in a
// process of their own, which ends with 7 when all holds, or with the number of the check that
// failed. note_interrupt() stands in for the console's Ctrl-C, which tests/windows types for
// real. A CreateEventW or SetConsoleCtrlHandler that fails cannot be brought about under Wine.
class Win32Interrupt : public Win32Child {};

TEST_F(Win32Interrupt, CtrlCEndsACaptureThatALeftoverKeepsOpen) {
  set_path(plant_pip(L"bin").parent_path().wstring());
  // Set once the case is over, so that the leftover goes then, not 20 s later. One name for
  // this process and the one that runs the case, which computes it again.
  const std::wstring release = L"tollvane-test-leftover-release";
  const UniqueHandle released(CreateEventW(nullptr, TRUE, FALSE, release.c_str()));
  ASSERT_TRUE(released);
  ResetEvent(released.get());
  EXPECT_EXIT(
      {
        install_interrupt_handling();
        std::thread ctrl_c([] {
          Sleep(500);
          note_interrupt();
        });
        const ULONGLONG start = GetTickCount64();
        bool interrupted = false;
        std::string what;
        try {
          // What pip leaves behind holds the pipe for 20 s.
          SystemProcessRunner().capture({"pip", "leave", "20000", to_utf8(release)}, {});
        } catch (const Interrupted& e) {
          interrupted = true;
          what = e.what();
        }
        const ULONGLONG took = GetTickCount64() - start;
        ctrl_c.join();
        SetEvent(released.get());
        end_checked({{"the capture ends in Interrupted", interrupted},
                     {"well before the leftover's 20 s", took <= 10000},
                     {"which says \"interrupted\"", what == "interrupted"}});
      },
      ::testing::ExitedWithCode(0), "");
  SetEvent(released.get());
}

TEST_F(Win32Interrupt, CtrlCWaitsForTheChildThenFails) {
  set_path(plant_pip(L"bin").parent_path().wstring());
  EXPECT_EXIT(
      {
        install_interrupt_handling();
        std::thread ctrl_c([] {
          Sleep(200);
          note_interrupt();
        });
        const ULONGLONG start = GetTickCount64();
        bool interrupted = false;
        try {
          // Ctrl-C reached the child as well; the run ends only once the child has.
          SystemProcessRunner().call({"pip", "linger", "1500"});
        } catch (const Interrupted&) {
          interrupted = true;
        }
        const ULONGLONG took = GetTickCount64() - start;
        ctrl_c.join();
        end_checked({{"the call ends in Interrupted", interrupted},
                     {"only once the child's 1.5 s have passed", took >= 1400}});
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Win32Interrupt, NothingStartsOnceInterrupted) {
  set_path(plant_pip(L"bin").parent_path().wstring());
  const fs::path marker = root_ / L"started";
  EXPECT_EXIT(
      {
        install_interrupt_handling();
        note_interrupt();
        const Args args({"pip", "touch", to_utf8(marker.wstring())});
        bool capture_refused = false;
        bool call_refused = false;
        try {
          SystemProcessRunner().capture(args, {});
        } catch (const Interrupted&) {
          capture_refused = true;
        }
        try {
          SystemProcessRunner().call(args);
        } catch (const Interrupted&) {
          call_refused = true;
        }
        end_checked({{"capture ends in Interrupted", capture_refused},
                     {"call ends in Interrupted", call_refused},
                     {"no pip was started", !fs::exists(marker)}});
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Win32Interrupt, AChildThatCtrlCEndedEndsTheRunBeforeOurHandlerRuns) {
  set_path(plant_pip(L"bin").parent_path().wstring());
  for (const bool capture : {true, false}) {
    SCOPED_TRACE(capture);
    EXPECT_EXIT(
        {
          // No handler is installed, so only the child's exit code can tell.
          const Args args({"pip", "exit", std::to_string(kControlCExit)});
          bool interrupted = false;
          try {
            if (capture) {
              SystemProcessRunner().capture(args, {});
            } else {
              SystemProcessRunner().call(args);
            }
          } catch (const Interrupted&) {
            interrupted = true;
          }
          end_checked({{"the run ends in Interrupted", interrupted},
                       {"the interrupt is noted for the rest of the run", interrupt_received()}});
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// A child created as spawn creates it: suspended, and noted for a second interrupt.
PROCESS_INFORMATION create_suspended(const fs::path& program, std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const InterruptsHeld held;
  if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                     CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
    note_running_child(held, process.hProcess);
  }
  return process;
}

TEST_F(Win32Interrupt, AHandlerThatRunsJustAfterTheChildEndedStillEndsTheWait) {
  const fs::path pip = plant_pip(L"bin");
  struct Case {
    const char* what;
    ExitCheck check;
    int code;
  };
  // A listing's 0 may be a Ctrl-C's under Wine; an install's 1 may be pip's own "Operation
  // cancelled by user".
  for (const Case& c : {Case{"a listing that exits 0", ExitCheck::kEveryStatus, 0},
                        Case{"an install that exits 1", ExitCheck::kZeroIsTheEnd, 1}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          install_interrupt_handling();
          PROCESS_INFORMATION process =
              create_suspended(pip, L"pip exit " + std::to_wstring(c.code));
          const bool started = process.hProcess != nullptr;
          if (started) resume_unless_interrupted(process, "pip");
          const UniqueHandle child(process.hProcess);
          // As the console's thread may: our handler runs only once the child has gone.
          std::thread late_handler([&child] {
            WaitForSingleObject(child.get(), INFINITE);
            Sleep(10);
            note_interrupt();
          });
          bool interrupted = false;
          try {
            wait_for_exit(child.get(), "pip", c.check);
          } catch (const Interrupted&) {
            interrupted = true;
          }
          late_handler.join();
          end_checked(
              {{"the child started", started}, {"the wait ends in Interrupted", interrupted}});
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(Win32Interrupt, ACtrlCWhileTheChildIsCreatedEndsItBeforeItRuns) {
  const fs::path pip = plant_pip(L"bin");
  const fs::path marker = root_ / L"started";
  const std::wstring touch = L"pip touch \"" + marker.wstring() + L"\"";
  // Without an interrupt it runs as ever.
  PROCESS_INFORMATION process = create_suspended(pip, touch);
  ASSERT_NE(process.hProcess, nullptr) << error_text(GetLastError());
  resume_unless_interrupted(process, "pip");
  {
    RunningChild child(process.hProcess);
    EXPECT_EQ(child.wait("pip", ExitCheck::kEveryStatus), 0);
  }
  EXPECT_TRUE(fs::remove(marker));
  EXPECT_EXIT(
      {
        install_interrupt_handling();
        PROCESS_INFORMATION created = create_suspended(pip, touch);
        if (!created.hProcess) death_test::fail("not created: " + error_text(GetLastError()));
        HANDLE watch = nullptr;
        DuplicateHandle(GetCurrentProcess(), created.hProcess, GetCurrentProcess(), &watch,
                        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0);
        // The Ctrl-C that reached us alone, pip not yet sharing the console.
        note_interrupt();
        bool interrupted = false;
        try {
          resume_unless_interrupted(created, "pip");
        } catch (const Interrupted&) {
          interrupted = true;
        }
        DWORD code = STILL_ACTIVE;
        const bool ended =
            WaitForSingleObject(watch, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(watch, &code);
        end_checked({{"it ends in Interrupted", interrupted},
                     {"the child has ended, not running on", ended && code == 1},
                     {"before it did anything", !fs::exists(marker)}});
      },
      ::testing::ExitedWithCode(0), "");
}

// The first child of this process that it finds running, or 0.
DWORD running_child_id() {
  const UniqueHandle all(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = all ? Process32FirstW(all.get(), &entry) : FALSE; more;
       more = Process32NextW(all.get(), &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId()) return entry.th32ProcessID;
  }
  return 0;
}

TEST_F(Win32Interrupt, ASecondCtrlCEndsTheChildAndRemovesOurTemporaryFileThenTheRun) {
  set_path(plant_pip(L"bin").parent_path().wstring());
  // The case runs in a process of its own, which runs the test again to here with a directory
  // of its own: it is told of ours, and keeps it.
  if (!variable(L"TOLLVANE_TEST_SHARED")) {
    SetEnvironmentVariableW(L"TOLLVANE_TEST_SHARED", root_.c_str());
  }
  const auto shared = [] { return fs::path(*variable(L"TOLLVANE_TEST_SHARED")); };
  const fs::path temporary = shared() / L".requirements.txt.0123456789abcdef.tollvane-tmp";
  const fs::path noted_child = shared() / L"child";
  EXPECT_EXIT(
      {
        install_interrupt_handling();
        // Open, as the snapshot's is while it is written.
        const UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) death_test::fail("no temporary file: " + error_text(GetLastError()));
        {
          const InterruptsHeld held;
          note_temporary_file(held, temporary.c_str());
        }
        std::thread ctrl_c([&noted_child] {
          DWORD child = 0;
          for (int tries = 0; child == 0 && tries < 200; ++tries) {
            Sleep(50);
            child = running_child_id();
          }
          std::ofstream(noted_child) << child;
          if (!on_console_event(CTRL_C_EVENT)) death_test::fail("the first was not taken");
          Sleep(500);
          on_console_event(CTRL_BREAK_EVENT);
          death_test::fail("the second Ctrl-C came back");
        });
        // The first interrupt waits for the child, which ignores it for 20 s.
        SystemProcessRunner().call({"pip", "linger", "20000"});
        death_test::fail("the call came back");
      },
      ::testing::ExitedWithCode(1), "^$");
  SetEnvironmentVariableW(L"TOLLVANE_TEST_SHARED", nullptr);
  EXPECT_FALSE(fs::exists(temporary));
  DWORD child = 0;
  std::ifstream(noted_child) >> child;
  ASSERT_NE(child, 0u) << "the child was never seen running";
  // Ended and waited for: gone, or no more than a process that has ended.
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, child));
  if (process) {
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), WAIT_OBJECT_0);
  }
}

TEST_F(Win32Child, TheRunningChildIsWaitedForOnEveryWayOut) {
  const fs::path pip = plant_pip(L"bin");
  std::wstring command_line = L"pip linger 700";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(pip.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process));
  CloseHandle(process.hThread);
  HANDLE watch_raw = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), process.hProcess, GetCurrentProcess(),
                              &watch_raw, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                              0));
  const UniqueHandle watch(watch_raw);
  try {
    RunningChild child(process.hProcess);
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    // Gone through the unwinding, the child has ended: it was waited for, not left running.
    EXPECT_EQ(WaitForSingleObject(watch.get(), 0), WAIT_OBJECT_0);
  }
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeProcess(watch.get(), &code));
  EXPECT_EQ(code, 0u);  // waited for, not ended early
}

TEST(Win32Wait, AFailedWaitOrExitCodeReadIsAFailureNotAStatus) {
  UniqueHandle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  HANDLE raw = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event.get(), GetCurrentProcess(), &raw,
                              EVENT_MODIFY_STATE, FALSE, 0));
  UniqueHandle unwaitable(raw);
  const auto failure = [](HANDLE handle) -> std::string {
    try {
      const long long status = wait_for_exit(handle, "pip", ExitCheck::kEveryStatus);
      return "status " + std::to_string(status);
    } catch (const ProgramNotStarted&) {
      return "ProgramNotStarted";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  };
  EXPECT_TRUE(failure(unwaitable.get()).starts_with("cannot wait for 'pip': "))
      << failure(unwaitable.get());
  // Signalled, so the wait ends; but it is no process, so its exit code cannot be read.
  EXPECT_TRUE(failure(event.get()).starts_with("cannot read the exit status of 'pip': "))
      << failure(event.get());
}

}  // namespace
}  // namespace tollvane
