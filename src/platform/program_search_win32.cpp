/*
 * Looks up NAME.exe in the directories of PATH and, when that fails, words the reason. The lookup
 * walks the semicolon-separated list and returns the first match as a full path; the failure
 * message walks it again for batch files, so that it can name a script that was passed over. A
 * separate check tells whether the active environment's Scripts directory lacks the program.
 */
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "platform/child_process_win32.h"
#include "platform/os_win32.h"

namespace tollvane {

namespace {

// The value of an environment variable; empty when it is not set.
std::wstring environment_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // On success the length leaves out the terminator, so it is below the buffer size; an unset
    // variable gives 0 and ends here too. A larger value may have changed by the next call, hence
    // the loop.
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
  // The first call counts the terminator and the second does not, so a length of `size` or more
  // means the path grew between them. The path is then returned as given.
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

}  // namespace

std::optional<std::wstring> find_in_path(std::wstring_view file, std::wstring_view path) {
  for (;;) {
    const std::size_t separator = path.find(L';');
    std::wstring_view directory = path.substr(0, separator);
    // Quotes around a whole entry are not part of its name: "C:\Tools" in quotes is searched as
    // C:\Tools.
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
        // A relative entry is resolved against the working directory now, so the result still
        // names the same file if that directory changes.
        return full_path(candidate);
      }
    }
    if (separator == std::wstring_view::npos) return std::nullopt;
    path.remove_prefix(separator + 1);
  }
}

// The extension is added whatever the name holds, so "python3.12" is looked up as
// "python3.12.exe".
std::optional<std::wstring> find_program(const std::string& name) {
  return find_in_path(to_utf16(name) + L".exe", environment_variable(L"PATH"));
}

std::optional<std::string> outside_environment(const std::string& name, const std::wstring& found,
                                               const std::wstring& environment) {
  if (environment.empty()) return std::nullopt;
  std::wstring own = environment;
  if (own.back() != L'\\' && own.back() != L'/') own += L'\\';
  own.append(L"Scripts\\").append(to_utf16(name)).append(L".exe");
  const DWORD attributes = GetFileAttributesW(own.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // Only these two errors show that the program is absent. After any other it may be there, so
    // nothing is claimed.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return std::nullopt;
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return outside_active_environment(to_utf8(environment), name, to_utf8(own), to_utf8(found));
}

std::wstring active_environment() { return environment_variable(L"VIRTUAL_ENV"); }

std::string program_not_found(const std::string& name) {
  const std::wstring path = environment_variable(L"PATH");
  const std::wstring wide = to_utf16(name);
  // A batch file runs only through cmd.exe, which would read pip's arguments as its own syntax.
  std::optional<std::wstring> script;
  // Each directory is tried with both extensions before the next, so a pip.cmd in the first
  // directory is named ahead of a pip.bat in the second. Within one directory .bat comes first.
  for (std::wstring_view rest = path; !script;) {
    const std::size_t separator = rest.find(L';');
    const std::wstring_view directory = rest.substr(0, separator);
    for (const wchar_t* extension : {L".bat", L".cmd"}) {
      if (!script) script = find_in_path(wide + extension, directory);
    }
    if (separator == std::wstring_view::npos) break;
    rest.remove_prefix(separator + 1);
  }
  if (script) {
    return "cannot start '" + name + "': no " + name + ".exe on PATH; " + to_utf8(*script) +
           " needs a shell and is not run";
  }
  return "cannot start '" + name + "': " + error_text(ERROR_FILE_NOT_FOUND) + " (is it on PATH?)";
}

}  // namespace tollvane
