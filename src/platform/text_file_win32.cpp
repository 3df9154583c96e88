#include "platform/text_file.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/os_win32.h"

namespace tollvane {

namespace {

// The text in the ANSI code page with "\r\n" line ends, as a text-mode file gets it; an entry
// that the code page cannot hold is an error, never a silent "?".
std::string encode_for_file(const std::string& path, std::string_view text) {
  std::string with_crlf;
  with_crlf.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') with_crlf += '\r';
    with_crlf += c;
  }
  if (with_crlf.empty()) return with_crlf;
  const std::wstring wide = to_utf16(with_crlf);
  const UINT code_page = GetACP();
  if (code_page == CP_UTF8) return with_crlf;
  BOOL lossy = FALSE;
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                         nullptr, 0, nullptr, &lossy);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), length,
                      nullptr, &lossy);
  if (lossy) {
    throw FileWriteError("cannot write " + path + ": an entry cannot be written in code page " +
                         std::to_string(code_page));
  }
  return out;
}

// A hidden-looking name beside the target, so the final rename stays on one volume.
std::wstring temporary_beside(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring directory = slash == std::wstring::npos ? L"." : path.substr(0, slash);
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  return directory + L"\\." + name + L"." + std::to_wstring(GetCurrentProcessId()) +
         L".tollvane-tmp";
}

// The rename would replace a read-only file, or one we have no right to write; writing it would
// not, so neither is touched. Opening it for writing, without cutting it, checks the rights. The
// attribute is checked on its own, as a process with every right (Wine run as root) can open it.
void check_writable(const std::string& path, const std::wstring& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw FileWriteError("cannot write " + path + ": the file is read-only");
  }
  const UniqueHandle existing(CreateFileW(target.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD error = existing ? 0 : GetLastError();
  if (error == 0 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  throw FileWriteError("cannot write " + path + ": " + error_text(error));
}

}  // namespace

void replace_text_file(const std::string& path, std::string_view text) {
  const std::string bytes = encode_for_file(path, text);
  const std::wstring target = to_utf16(path);
  check_writable(path, target);
  const std::wstring temp = temporary_beside(target);
  UniqueHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw FileWriteError("cannot write " + path + ": " + error_text(GetLastError()));
  DWORD error = write_all(file.get(), bytes);
  if (error == 0 && !FlushFileBuffers(file.get())) error = GetLastError();
  file.reset();
  if (error == 0 && !MoveFileExW(temp.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != 0) {
    DeleteFileW(temp.c_str());
    throw FileWriteError("cannot write " + path + ": " + error_text(error));
  }
}

}  // namespace tollvane
