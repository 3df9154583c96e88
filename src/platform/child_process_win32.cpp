#include "platform/child_process.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/command_line.h"
#include "platform/interrupt.h"
#include "platform/os_win32.h"

namespace tollvane {

namespace {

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
    block.append(to_utf16(name + "=" + value)).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// Starts `args` with no application name, so CreateProcess does the command search itself
// (adding ".exe"). `stdout_handle` null keeps our own standard output.
HANDLE spawn(const Args& args, HANDLE stdout_handle, const EnvironmentOverrides& overrides = {}) {
  std::wstring command_line = to_utf16(windows_command_line(args));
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
  if (!CreateProcessW(
          nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
          environment.empty() ? nullptr : environment.data(), nullptr, &startup, &process)) {
    throw ProgramNotStarted("cannot start '" + args[0] + "': " + error_text(GetLastError()) +
                            " (is it on PATH?)");
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Waits for the child whatever happens meanwhile: Ctrl-C reached it as well, and only once it
// has ended does the run stop.
long long wait_for(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  throw_if_interrupted();
  return static_cast<long long>(code);
}

}  // namespace

Captured SystemProcessRunner::capture(const Args& args, const EnvironmentOverrides& overrides) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!CreatePipe(&read_raw, &write_raw, &inheritable, 0)) {
    throw ProgramNotStarted("cannot create a pipe: " + error_text(GetLastError()));
  }
  UniqueHandle read_end(read_raw);
  UniqueHandle write_end(write_raw);
  // Only the child's end may be inherited, or the read below would never see the end.
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  UniqueHandle process(spawn(args, write_end.get(), overrides));
  write_end.reset();

  std::string output;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) break;
      read_end.reset();
      wait_for(process.get());
      throw std::runtime_error("cannot read the output of '" + args[0] + "': " + error_text(error));
    }
    if (got == 0) break;
    output.append(buffer, got);
  }
  read_end.reset();
  const long long status = wait_for(process.get());
  return {status, std::move(output)};
}

long long SystemProcessRunner::call(const Args& args) {
  UniqueHandle process(spawn(args, nullptr));
  return wait_for(process.get());
}

}  // namespace tollvane
