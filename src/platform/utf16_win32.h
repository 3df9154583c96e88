/*
 * Each conversion asks the system for the length, then fills a string of exactly that size;
 * error_text passes a system message through to_utf8 for use in our own messages.
 */
#pragma once

// Conversions between our UTF-8 texts and the UTF-16 of the Windows API (Win32 builds only).

#include <windows.h>

#include <string>
#include <string_view>

namespace tollvane {

inline std::wstring to_utf16(std::string_view text) {
  // MultiByteToWideChar takes a length of 0 as an error, so empty text must not reach it.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

inline std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

inline std::string error_text(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Without a message for the code, the buffer stays null and the length 0; the empty text then
  // becomes the number, such as "error 5".
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  // Drops the closing full stop and line break, so the text can end a longer line.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(error) : to_utf8(text);
}

}  // namespace tollvane
