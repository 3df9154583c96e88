#pragma once

// The parts of the Win32 child-process adapter that tests reach directly (Win32 builds only).

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/os_win32.h"

namespace tollvane {

// The full path of `file` in the first directory of `path` (a PATH value) that holds it as a
// file. Only those directories count: not ours, not the working directory, not the system's.
std::optional<std::wstring> find_in_path(std::wstring_view file, std::wstring_view path);

// The full path of NAME.exe on PATH, if there is one.
std::optional<std::wstring> find_program(const std::string& name);

// With `environment` the active virtual environment (VIRTUAL_ENV; empty when none is), why
// `found`, the NAME.exe found on PATH, must not run for it: the environment holds no
// Scripts\NAME.exe of its own (nothing there, or only a directory). Nothing when it holds one,
// when none is active, or when what is there cannot be looked at.
std::optional<std::string> outside_environment(const std::string& name, const std::wstring& found,
                                               const std::wstring& environment);

// The active virtual environment, VIRTUAL_ENV; empty when none is.
std::wstring active_environment();

// Why NAME cannot start when find_program finds nothing: no such program, or only a NAME.bat or
// NAME.cmd, which needs a shell.
std::string program_not_found(const std::string& name);

// Resumes the first thread of a child created suspended and noted as the running child, or,
// once an interrupt has come, which reached us alone while the child was being created, ends
// it and throws Interrupted. Either way the thread's handle is closed; on a throw, the
// process's too, the child ended and waited for and no longer noted. A resume that fails is a
// ChildSetupError naming `program`.
void resume_unless_interrupted(const PROCESS_INFORMATION& created, const std::string& program);

// Which exit statuses of a child are held against a Ctrl-C whose handler has not run yet, for a
// short while: a Python pip that Ctrl-C ends exits STATUS_CONTROL_C_EXIT, which tells at once,
// or 1; one without a handler of its own exits 0 under Wine.
enum class ExitCheck {
  kEveryStatus,   // for a listing, which no Ctrl-C may cut short into the snapshot
  kZeroIsTheEnd,  // for an install, whose 0 is pip finishing: the next step checks again
};

// Waits for `process` to end and returns its exit code read as unsigned, after `check`. A wait
// or a read that fails is an unexpected failure naming `program`, never a status.
long long wait_for_exit(HANDLE process, const std::string& program, ExitCheck check);

// Owns a started child. However the scope is left, it waits for the child first, or ends it
// when it cannot tell when it ends, so that no child outlives the run.
class RunningChild {
 public:
  explicit RunningChild(HANDLE process) noexcept : process_(process) {}
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  HANDLE handle() const { return process_.get(); }
  // As wait_for_exit.
  long long wait(const std::string& program, ExitCheck check) {
    return wait_for_exit(process_.get(), program, check);
  }

 private:
  UniqueHandle process_;
};

}  // namespace tollvane
