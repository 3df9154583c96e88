#include "platform/text_file.h"

#include <windows.h>
// After windows.h, which it needs.
#include <ntsecapi.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/interrupt.h"
#include "platform/interrupt_win32.h"
#include "platform/os_win32.h"
#include "platform/text_file_win32.h"

namespace tollvane {

namespace {

[[noreturn]] void fail(const std::string& path, DWORD error) {
  throw_if_interrupted();  // a write that Ctrl-C ended is no fault of the file's
  throw FileWriteError("cannot write " + path + ": " + error_text(error));
}

// Sixteen hex digits from the system's random source or, where it fails, from the clock: the
// creation of a new file is what keeps us safe, the name only keeps others guessing.
std::wstring random_suffix() {
  unsigned char bytes[8] = {};
  // The system's generator, from advapi32, which every Windows has.
  if (!RtlGenRandom(bytes, sizeof bytes)) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    std::uint64_t mix = static_cast<std::uint64_t>(now.QuadPart) ^
                        (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    for (unsigned char& byte : bytes) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<unsigned char>(mix >> 56);
    }
  }
  std::wstring digits;
  for (const unsigned char byte : bytes) {
    digits += L"0123456789abcdef"[byte >> 4];
    digits += L"0123456789abcdef"[byte & 15];
  }
  return digits;
}

// The attributes a new file gets; any other one the old file has would be lost by a rename.
constexpr DWORD kNewFileAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;

// Whether putting a new file in place of the existing `target` with ReplaceFileW is the same as
// rewriting it: a file with no other name, not a link, with no attribute that the new file would
// lack, that nobody else holds open (their handle would keep the old file) and that we may
// remove. Opened for deletion and shared with nobody, it tells all of that; when it cannot be
// told, the write in place lets the system decide.
bool replace_keeps_everything(const std::wstring& target) {
  const UniqueHandle file(
      CreateFileW(target.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return false;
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

// Writes where the name leads; a name that leads nowhere is the system's error, and nothing is
// created.
void write_through(const std::string& path, const std::wstring& target, std::string_view bytes) {
  const UniqueHandle file = open_for_writing(target);
  if (!file) fail(path, GetLastError());
  write_in_place(path, file.get(), bytes);
}

// Tells a second interrupt, which ends the run without unwinding, of the temporary file for as
// long as it may be there.
class TemporaryNote {
 public:
  TemporaryNote() = default;
  ~TemporaryNote() {
    const InterruptsHeld held;
    note_temporary_file(held, nullptr);
  }
  TemporaryNote(const TemporaryNote&) = delete;
  TemporaryNote& operator=(const TemporaryNote&) = delete;
};

// Created and noted at once: a second interrupt comes before the file or after the note.
UniqueHandle create_noted_temporary(const std::wstring& target, std::wstring& name) {
  const InterruptsHeld held;
  UniqueHandle file = create_temporary_beside(target, name, random_suffix);
  if (file) note_temporary_file(held, name.c_str());
  return file;
}

// Removes our temporary file. A program that opened it once we had closed it (a virus scanner,
// an indexer) and shares no deletion keeps it there until it closes it: tried again meanwhile,
// for a short while, which Ctrl-C ends.
void remove_temporary(const std::wstring& name) {
  constexpr int kTries = 40;
  constexpr DWORD kPauseMilliseconds = 50;
  for (int tries = 1;; ++tries) {
    if (DeleteFileW(name.c_str())) return;
    const DWORD error = GetLastError();
    if (tries == kTries || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
      return;
    }
    if (const HANDLE interrupt = interrupt_event()) {
      if (WaitForSingleObject(interrupt, kPauseMilliseconds) == WAIT_OBJECT_0) return;
    } else {
      Sleep(kPauseMilliseconds);
    }
  }
}

// `name` made absolute against the working directory, as the system would read it; as it is
// where that fails.
std::wstring full_path(const std::wstring& name) {
  const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length = size ? GetFullPathNameW(name.c_str(), size, full.data(), nullptr) : 0;
  if (length == 0 || length >= size) return name;
  full.resize(length);
  return full;
}

// Returns 0 or the error of the rename.
DWORD rename_over(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : GetLastError();
}

// Writes `bytes` to a new temporary file beside `target`, which `put` (0 or its error) puts in
// place. Returns 0 or the error that left the old file as it was and no temporary file behind.
template <class Put>
DWORD through_temporary(const std::wstring& target, std::string_view bytes, Put put) {
  std::wstring temp;
  UniqueHandle file = create_noted_temporary(target, temp);
  if (!file) return GetLastError();
  const TemporaryNote note;
  DWORD error = write_all(file.get(), bytes);
  if (error == 0 && !FlushFileBuffers(file.get())) error = GetLastError();
  file.reset();
  if (error == 0) error = put(temp);
  if (error != 0) remove_temporary(temp);
  return error;
}

// `text` with "\r\n" line ends, as a text-mode file gets it: a CR already in an entry stays and
// stands before the file's own CR LF.
std::string with_crlf_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

UniqueHandle create_temporary_beside(const std::wstring& target, std::wstring& name,
                                     std::wstring (*suffix)()) {
  const std::size_t slash = target.find_last_of(L"\\/");
  const bool bare = slash == std::wstring::npos;
  std::wstring prefix = bare ? L"." : target.substr(0, slash);
  prefix.append(L"\\.").append(bare ? target : target.substr(slash + 1)).append(L".");
  // A name that is taken, by a file or a link, is never opened: another is drawn.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix;
    name.append(suffix()).append(L".tollvane-tmp");
    // Shared for deletion alone, so that a second interrupt can remove it while it is open.
    UniqueHandle file(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file || (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)) {
      return file;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return UniqueHandle();
}

void replace_text_file(const std::string& path, std::string_view text) {
  // A listing that a Ctrl-C cut short is no snapshot, even if the handler ran late.
  throw_if_interrupted();
  const std::string bytes = with_crlf_line_ends(text);
  const std::wstring target = to_utf16(path);
  // The name itself, not where it leads: a link that leads nowhere is still there.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) fail(path, error);
    const DWORD failed = through_temporary(
        target, bytes, [&](const std::wstring& temp) { return rename_over(temp, target); });
    if (failed != 0) fail(path, failed);
    return;
  }
  // A symbolic link or junction is written through its name, for the system to follow or refuse.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return write_through(path, target, bytes);
  // A replace would take the place of a read-only file that writing it may not touch. The attribute
  // is checked on its own, as a process with every right (Wine run as root) can open it.
  if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw FileWriteError("cannot write " + path + ": the file is read-only");
  }
  replace_existing(path, target, bytes, ReplaceFileW);
}

void replace_existing(const std::string& path, const std::wstring& target, std::string_view bytes,
                      ReplaceFileCall replace) {
  // Opening it for writing, without cutting it, checks our right to write it. It is closed
  // again before the replace, which Windows refuses over an open file.
  if (!open_for_writing(target)) fail(path, GetLastError());
  if (!replace_keeps_everything(target)) return write_through(path, target, bytes);
  // The replaced file's security, owner, streams and identity stay; a DACL that cannot be kept
  // fails the replace, and the file is written in place.
  const DWORD error = through_temporary(target, bytes, [&](const std::wstring& temp) -> DWORD {
    // Wine's takes a bare name for one in no directory ("Directory name invalid").
    const std::wstring replaced = full_path(target);
    const std::wstring replacement = full_path(temp);
    if (replace(replaced.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr)) return 0;
    const DWORD failed = GetLastError();
    // The old file is gone and the new one still has its temporary name: it can only go
    // where the old one was.
    if (failed == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
      return rename_over(temp, target) == 0 ? 0 : failed;
    }
    // Wine's fails with no error where it left both as they were.
    return failed != 0 ? failed : ERROR_UNABLE_TO_REMOVE_REPLACED;
  });
  if (error == 0) return;
  // Both files as they were: one that another program opened meanwhile, or that we may write
  // but not replace, takes the write.
  if (error != ERROR_UNABLE_TO_REMOVE_REPLACED && error != ERROR_SHARING_VIOLATION &&
      error != ERROR_ACCESS_DENIED) {
    fail(path, error);
  }
  write_through(path, target, bytes);
}

}  // namespace tollvane
