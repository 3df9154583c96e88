#include "platform/text_file.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/os_win32.h"
#include "platform/text_file_win32.h"

namespace tollvane {

namespace {

[[noreturn]] void fail(const std::string& path, DWORD error) {
  throw FileWriteError("cannot write " + path + ": " + error_text(error));
}

// A hidden-looking name beside the target, so the final rename stays on one volume.
std::wstring temporary_beside(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring directory = slash == std::wstring::npos ? L"." : path.substr(0, slash);
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  return directory + L"\\." + name + L"." + std::to_wstring(GetCurrentProcessId()) +
         L".tollvane-tmp";
}

// The attributes a new file gets; any other one the old file has would be lost by a rename.
constexpr DWORD kNewFileAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;

// Whether putting a new file in place of `target` is the same as rewriting it: it is absent, or
// a file with no other name, not a link, with nothing about it that the new file would lack.
// When that cannot be told, the write in place lets the system decide.
bool rename_keeps_everything(const std::wstring& target) {
  const UniqueHandle file(CreateFileW(
      target.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return false;
  return info.nNumberOfLinks == 1 && (info.dwFileAttributes & ~kNewFileAttributes) == 0;
}

// Opens the name itself, so that the system follows a link to the file it names, sharing it
// with whoever else has it open. Null when it cannot be opened for writing.
UniqueHandle open_for_writing(const std::wstring& target) {
  return UniqueHandle(CreateFileW(target.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The content is whole before the old one is touched; room for it is taken first, so that a
// full disk fails before anything is overwritten.
void write_in_place(const std::string& path, HANDLE file, std::string_view bytes) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) fail(path, GetLastError());
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(bytes.size());
  if (end.QuadPart > size.QuadPart &&
      (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file))) {
    fail(path, GetLastError());
  }
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) fail(path, GetLastError());
  if (const DWORD error = write_all(file, bytes)) fail(path, error);
  if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file) ||
      !FlushFileBuffers(file)) {
    fail(path, GetLastError());
  }
}

// Returns 0 or the error that left the old file as it was and no temporary file behind.
DWORD replace_by_rename(const std::wstring& target, std::string_view bytes) {
  const std::wstring temp = temporary_beside(target);
  UniqueHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError();
  DWORD error = write_all(file.get(), bytes);
  if (error == 0 && !FlushFileBuffers(file.get())) error = GetLastError();
  file.reset();
  if (error == 0 && !MoveFileExW(temp.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != 0) DeleteFileW(temp.c_str());
  return error;
}

}  // namespace

std::string encode_for_file(const std::string& path, std::string_view text, UINT code_page) {
  std::string with_crlf;
  with_crlf.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') with_crlf += '\r';
    with_crlf += c;
  }
  if (with_crlf.empty() || code_page == CP_UTF8) return with_crlf;
  const std::wstring wide = to_utf16(with_crlf);
  BOOL lossy = FALSE;
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                         nullptr, 0, nullptr, &lossy);
  std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length <= 0 || WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                         out.data(), length, nullptr, &lossy) <= 0) {
    throw FileWriteError("cannot write " + path + ": cannot convert to code page " +
                         std::to_string(code_page) + ": " + error_text(GetLastError()));
  }
  if (lossy) {
    throw FileWriteError("cannot write " + path + ": an entry cannot be written in code page " +
                         std::to_string(code_page));
  }
  return out;
}

void replace_text_file(const std::string& path, std::string_view text) {
  const std::string bytes = encode_for_file(path, text, GetACP());
  const std::wstring target = to_utf16(path);
  // A rename would replace a read-only file that writing it may not touch. The attribute is
  // checked on its own, as a process with every right (Wine run as root) can open it.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw FileWriteError("cannot write " + path + ": the file is read-only");
  }
  // Opening it for writing, without cutting it, checks our right to write it. It is closed
  // again before any rename, which Windows refuses over an open file.
  bool exists = true;
  if (!open_for_writing(target)) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) fail(path, error);
    exists = false;
  }
  if (!exists || rename_keeps_everything(target)) {
    const DWORD error = replace_by_rename(target, bytes);
    if (error == 0) return;
    // A file that another program holds open may refuse the rename but take the write.
    if (!exists || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
      fail(path, error);
    }
    const UniqueHandle file = open_for_writing(target);
    if (!file) fail(path, error);
    write_in_place(path, file.get(), bytes);
    return;
  }
  const UniqueHandle file = open_for_writing(target);
  if (!file) fail(path, GetLastError());
  write_in_place(path, file.get(), bytes);
}

}  // namespace tollvane
