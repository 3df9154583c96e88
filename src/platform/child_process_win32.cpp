#include "platform/child_process.h"

#include <windows.h>

#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_process_win32.h"
#include "platform/command_line.h"
#include "platform/interrupt.h"
#include "platform/os_win32.h"

namespace tollvane {

namespace {

// The value of an environment variable; empty when it is not set.
std::wstring environment_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size it asked for, terminator included
  }
}

std::wstring full_path(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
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

// Starts `args[0]` found on PATH alone, by its full path: with no application name,
// CreateProcess would first try our own directory and the working directory, where any
// pip.exe could stand in. The command line still starts with the bare name.
// `stdout_handle` null keeps our own standard output.
HANDLE spawn(const Args& args, HANDLE stdout_handle, const EnvironmentOverrides& overrides = {}) {
  const std::optional<std::wstring> program =
      find_in_path(to_utf16(args[0]) + L".exe", environment_variable(L"PATH"));
  if (!program) {
    throw ProgramNotStarted("cannot start '" + args[0] + "': " + error_text(ERROR_FILE_NOT_FOUND) +
                            " (is it on PATH?)");
  }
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
          program->c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
          environment.empty() ? nullptr : environment.data(), nullptr, &startup, &process)) {
    throw ProgramNotStarted("cannot start '" + args[0] + "' (" + to_utf8(*program) +
                            "): " + error_text(GetLastError()));
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

}  // namespace

std::optional<std::wstring> find_in_path(std::wstring_view file, std::wstring_view path) {
  for (;;) {
    const std::size_t separator = path.find(L';');
    std::wstring_view directory = path.substr(0, separator);
    if (directory.size() >= 2 && directory.front() == L'"' && directory.back() == L'"') {
      directory = directory.substr(1, directory.size() - 2);
    }
    // An empty entry names no directory; on Windows it does not mean the working directory.
    if (!directory.empty()) {
      std::wstring candidate(directory);
      if (candidate.back() != L'\\' && candidate.back() != L'/') candidate += L'\\';
      candidate += file;
      const DWORD attributes = GetFileAttributesW(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return full_path(candidate);
      }
    }
    if (separator == std::wstring_view::npos) return std::nullopt;
    path.remove_prefix(separator + 1);
  }
}

// Waits whatever happens meanwhile: Ctrl-C reached the child as well, and only once it has
// ended does the run stop.
long long wait_for_exit(HANDLE process, const std::string& program) {
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
    const DWORD error = GetLastError();
    // We could never tell when it ends, and it must not outlive the run.
    TerminateProcess(process, 1);
    throw std::runtime_error("cannot wait for '" + program + "': " + error_text(error));
  }
  throw_if_interrupted();
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) {
    throw std::runtime_error("cannot read the exit status of '" + program +
                             "': " + error_text(GetLastError()));
  }
  return static_cast<long long>(code);
}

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
  if (!SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) {
    throw ProgramNotStarted("cannot create a pipe: " + error_text(GetLastError()));
  }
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
      wait_for_exit(process.get(), args[0]);
      throw std::runtime_error("cannot read the output of '" + args[0] + "': " + error_text(error));
    }
    if (got == 0) break;
    output.append(buffer, got);
  }
  read_end.reset();
  const long long status = wait_for_exit(process.get(), args[0]);
  return {status, std::move(output)};
}

long long SystemProcessRunner::call(const Args& args) {
  UniqueHandle process(spawn(args, nullptr));
  return wait_for_exit(process.get(), args[0]);
}

}  // namespace tollvane
