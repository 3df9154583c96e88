#include "platform/child_process.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_process_win32.h"
#include "platform/command_line.h"
#include "platform/interrupt.h"
#include "platform/interrupt_win32.h"
#include "platform/os_win32.h"

namespace tollvane {

namespace {

// Waits until one of `handles` is signalled and sets `signalled` to its index. Returns 0 or the
// error of a wait that failed.
DWORD wait_for_any(std::initializer_list<HANDLE> handles, std::size_t& signalled) {
  const DWORD result =
      WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.begin(), FALSE, INFINITE);
  if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + handles.size()) {
    signalled = result - WAIT_OBJECT_0;
    return 0;
  }
  const DWORD error = result == WAIT_FAILED ? GetLastError() : ERROR_INVALID_HANDLE;
  return error != 0 ? error : ERROR_INVALID_HANDLE;
}

// Our environment block with `overrides` in place of any entry of the same name (names
// compared without regard to case, as Windows does).
std::wstring environment_with(const EnvironmentOverrides& overrides) {
  std::vector<std::wstring> names;
  std::wstring block;
  for (const auto& [name, value] : overrides) names.push_back(to_utf16(name + "="));
  wchar_t* const strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; entry && *entry; entry += wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    bool replaced = false;
    for (const std::wstring& name : names) {
      replaced =
          replaced || (text.size() >= name.size() &&
                       CompareStringOrdinal(text.data(), static_cast<int>(name.size()), name.data(),
                                            static_cast<int>(name.size()), TRUE) == CSTR_EQUAL);
    }
    if (!replaced) block.append(text).push_back(L'\0');
  }
  if (strings) FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : overrides) {
    block.append(to_utf16(std::string(name).append("=").append(value))).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// CreateProcessW takes a command line of at most this many characters, its terminating null
// included, and fails on a longer one; Wine cuts it instead, and pip would run with another name.
constexpr std::size_t kCommandLineLimit = 32767;

// Starts `args[0]` found on PATH alone, by its full path: with no application name,
// CreateProcess would first try our own directory and the working directory, where any
// pip.exe could stand in. The command line still starts with the bare name.
// `stdout_handle` null keeps our own standard output.
HANDLE spawn(const Args& args, HANDLE stdout_handle, ProgramOrigin origin,
             const EnvironmentOverrides& overrides = {}) {
  throw_if_interrupted();  // nothing new starts once Ctrl-C has come
  const std::optional<std::wstring> found = find_program(args[0]);
  if (!found) throw ProgramNotStarted(program_not_found(args[0]));
  if (origin == ProgramOrigin::active_environment) {
    if (auto why = outside_environment(args[0], *found, active_environment())) {
      throw ProgramNotStarted(*std::move(why));
    }
  }
  const std::wstring& program = *found;
  std::wstring command_line = to_utf16(windows_command_line(args));
  if (command_line.size() >= kCommandLineLimit) {
    throw ProgramNotStarted("cannot start '" + args[0] + "' (" + to_utf8(program) +
                            "): its command line would be " + std::to_string(command_line.size()) +
                            " characters long, and Windows takes " +
                            std::to_string(kCommandLineLimit - 1) + " at most");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (stdout_handle) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = stdout_handle;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process{};
  std::wstring environment = overrides.empty() ? std::wstring() : environment_with(overrides);
  DWORD error = 0;
  {
    // Held until a second interrupt can find the child to end; one that came meanwhile is
    // honoured as soon as it is noted.
    const InterruptsHeld held;
    throw_if_interrupted();
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                       environment.empty() ? nullptr : environment.data(), nullptr, &startup,
                       &process)) {
      note_running_child(held, process.hProcess);
    } else {
      error = GetLastError();
    }
  }
  if (error != 0) {
    throw_if_interrupted();  // what Ctrl-C cut short did not fail to start
    std::string why = error_text(error);
    const std::string where = to_utf8(program);
    // Some of the system's texts leave a place for the file ("%1 is not a valid Win32
    // application"); there it goes.
    if (const std::size_t insert = why.find("%1"); insert != std::string::npos) {
      why.replace(insert, 2, where);
      throw ProgramNotStarted("cannot start '" + args[0] + "': " + why);
    }
    throw ProgramNotStarted("cannot start '" + args[0] + "' (" + where + "): " + why);
  }
  resume_unless_interrupted(process, args[0]);
  return process.hProcess;
}

// A pipe for a child's standard output: our end reads overlapped, so that a read can be waited
// for together with Ctrl-C; the child's end is an ordinary inheritable one.
struct OutputPipe {
  UniqueHandle read_end;
  UniqueHandle write_end;
};

OutputPipe make_output_pipe() {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\tollvane-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(counter++);
  OutputPipe pipe;
  pipe.read_end.reset(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0,
      nullptr));
  if (!pipe.read_end) throw ChildSetupError("cannot create a pipe: " + error_text(GetLastError()));
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  pipe.write_end.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pipe.write_end) {
    throw ChildSetupError("cannot create a pipe: " + error_text(GetLastError()));
  }
  return pipe;
}

UniqueHandle make_event() {
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) throw ChildSetupError("cannot create an event: " + error_text(GetLastError()));
  return event;
}

// Reads a child's output with one overlapped read at a time. A read still pending when it goes
// is cancelled and waited for, as the system writes into the buffer until then.
class OutputReader {
 public:
  OutputReader(UniqueHandle pipe, UniqueHandle done) noexcept
      : pipe_(std::move(pipe)), done_(std::move(done)) {}
  ~OutputReader() {
    if (!pending_) return;
    DWORD got = 0;
    CancelIoEx(pipe_.get(), &overlapped_);
    GetOverlappedResult(pipe_.get(), &overlapped_, &got, TRUE);
  }
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;

  // The output to its end. Once Ctrl-C has come, it stops when `process` has ended, even if
  // something the child left behind still holds the pipe open.
  std::string read_all(HANDLE process, const std::string& program) {
    std::string output;
    for (;;) {
      if (!pending_) {
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = done_.get();
        if (!ReadFile(pipe_.get(), buffer_, sizeof buffer_, nullptr, &overlapped_)) {
          const DWORD error = GetLastError();
          if (error == ERROR_BROKEN_PIPE) return output;
          if (error != ERROR_IO_PENDING) throw read_failure(program, error);
        }
        pending_ = true;
      }
      // Before Ctrl-C, its event only wakes us to wait for the child instead.
      const bool interrupted = interrupt_received();
      const HANDLE other = interrupted ? process : interrupt_event();
      std::size_t signalled = 0;
      const DWORD error = other ? wait_for_any({done_.get(), other}, signalled)
                                : wait_for_any({done_.get()}, signalled);
      if (error != 0) {
        throw std::runtime_error("cannot wait for the output of '" + program +
                                 "': " + error_text(error));
      }
      if (signalled == 1) {
        if (interrupted) return output;
        continue;
      }
      DWORD got = 0;
      const BOOL ok = GetOverlappedResult(pipe_.get(), &overlapped_, &got, FALSE);
      pending_ = false;
      if (!ok) {
        const DWORD read_error = GetLastError();
        if (read_error == ERROR_BROKEN_PIPE) return output;
        throw read_failure(program, read_error);
      }
      output.append(buffer_, got);
    }
  }

 private:
  static std::runtime_error read_failure(const std::string& program, DWORD error) {
    return std::runtime_error("cannot read the output of '" + program + "': " + error_text(error));
  }

  UniqueHandle pipe_;
  UniqueHandle done_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  char buffer_[65536];
};

}  // namespace

void resume_unless_interrupted(const PROCESS_INFORMATION& created, const std::string& program) {
  const UniqueHandle thread(created.hThread);
  const bool interrupted = interrupt_received();
  if (!interrupted && ResumeThread(thread.get()) != static_cast<DWORD>(-1)) return;
  const DWORD error = interrupted ? 0 : GetLastError();
  // It has run nothing of its own: ended, it loses nothing.
  TerminateProcess(created.hProcess, 1);
  WaitForSingleObject(created.hProcess, INFINITE);
  {
    const InterruptsHeld held;
    note_running_child(held, nullptr);
  }
  CloseHandle(created.hProcess);
  if (interrupted) throw Interrupted();
  throw ChildSetupError("cannot start '" + program + "': " + error_text(error));
}

// Waits whatever happens meanwhile: Ctrl-C reached the child as well, and only once it has
// ended does the run stop.
long long wait_for_exit(HANDLE process, const std::string& program, ExitCheck check) {
  std::size_t signalled = 0;
  if (const DWORD error = wait_for_any({process}, signalled)) {
    // We could never tell when it ends, and it must not outlive the run.
    TerminateProcess(process, 1);
    throw std::runtime_error("cannot wait for '" + program + "': " + error_text(error));
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) {
    throw std::runtime_error("cannot read the exit status of '" + program +
                             "': " + error_text(GetLastError()));
  }
  // The child shares our console: what ended it with Ctrl-C's code came to us too, even if our
  // handler has not run yet.
  if (code == kControlCExit) note_interrupt();
  if (code == 0 && check == ExitCheck::kZeroIsTheEnd) {
    throw_if_interrupted();
  } else {
    throw_if_interrupted_soon();
  }
  return static_cast<long long>(code);
}

RunningChild::~RunningChild() {
  if (!process_) return;
  std::size_t signalled = 0;
  if (wait_for_any({process_.get()}, signalled) != 0 && TerminateProcess(process_.get(), 1) != 0) {
    wait_for_any({process_.get()}, signalled);
  }
  // Forgotten before the handle closes, so that a second interrupt never ends what reuses it.
  const InterruptsHeld held;
  note_running_child(held, nullptr);
}

Captured SystemProcessRunner::capture(const Args& args, const EnvironmentOverrides& overrides) {
  OutputPipe pipe = make_output_pipe();
  UniqueHandle read_done = make_event();
  RunningChild child(spawn(args, pipe.write_end.get(), origin_, overrides));
  pipe.write_end.reset();  // so that the read sees the end when the child and its heirs have gone
  // Declared after the child, so that on a failure it closes first: a child blocked on a full
  // pipe must see it close before we wait for it.
  OutputReader reader(std::move(pipe.read_end), std::move(read_done));
  std::string output = reader.read_all(child.handle(), args[0]);
  const long long status = child.wait(args[0], ExitCheck::kEveryStatus);
  return {status, std::move(output)};
}

long long SystemProcessRunner::call(const Args& args) {
  RunningChild child(spawn(args, nullptr, origin_));
  return child.wait(args[0], ExitCheck::kZeroIsTheEnd);
}

}  // namespace tollvane
