#include "platform/child_process_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/child_process.h"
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
  for (const unsigned long long code :
       {0ull, 1ull, 5ull, 259ull, 0x80000000ull, 0xC000013Aull, 0xFFFFFFFFull}) {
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
    EXPECT_TRUE(message.starts_with("cannot start 'pip' (" + to_utf8(pip.wstring()) + "): "))
        << message;
    EXPECT_EQ(message.find("PATH"), std::string::npos) << message;
  }
}

TEST(Win32Wait, AFailedWaitOrExitCodeReadIsAFailureNotAStatus) {
  UniqueHandle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  HANDLE raw = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event.get(), GetCurrentProcess(), &raw,
                              EVENT_MODIFY_STATE, FALSE, 0));
  UniqueHandle unwaitable(raw);
  const auto failure = [](HANDLE handle) -> std::string {
    try {
      const long long status = wait_for_exit(handle, "pip");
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
