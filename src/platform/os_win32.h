#pragma once

// What the Win32 adapters share (Win32 builds only).

#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tollvane {

// A conversion that fails (text of 2 GiB or more) throws, so that no caller takes an empty
// result for the text. Invalid input is no failure: it becomes U+FFFD.
inline std::wstring to_utf16(std::string_view text) {
  if (text.empty()) return {};
  const int size = text.size() < 0x7FFFFFFF ? static_cast<int>(text.size()) : 0;
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length <= 0 || MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length) <= 0) {
    throw std::runtime_error("cannot convert text to UTF-16: error " +
                             std::to_string(GetLastError()));
  }
  return out;
}

inline std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = text.size() < 0x7FFFFFFF ? static_cast<int>(text.size()) : 0;
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length <= 0 || WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr,
                                         nullptr) <= 0) {
    throw std::runtime_error("cannot convert text to UTF-8: error " +
                             std::to_string(GetLastError()));
  }
  return out;
}

inline std::string error_text(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(error) : to_utf8(text);
}

// Owns one handle.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(HANDLE handle = nullptr) {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// Writes all of `bytes`; returns 0 or the error of the write that failed.
inline DWORD write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    bytes.remove_prefix(written);
  }
  return 0;
}

// The length of the longest prefix of `bytes`, at most `limit` (4 or more) long, that does not
// end inside a UTF-8 sequence, so that text cut there converts piece by piece.
inline std::size_t utf8_prefix_length(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  std::size_t end = limit;
  while (end > limit - 3 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  return (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80 ? limit : end;
}

}  // namespace tollvane
