#include "platform/standard_streams.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/os_win32.h"

namespace tollvane {

namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void write_standard_output(std::string_view bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (is_console(out)) {
    // The console shows UTF-16 faithfully whatever its code page.
    const std::wstring wide = to_utf16(bytes);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      if (!WriteConsoleW(out, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) {
        throw ConsoleError("cannot write to standard output: " + error_text(GetLastError()));
      }
      rest.remove_prefix(written);
    }
    return;
  }
  if (const DWORD error = write_all(out, bytes)) {
    throw ConsoleError("cannot write to standard output: " + error_text(error));
  }
}

std::string read_standard_input() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(in)) {
    wchar_t buffer[1024];
    DWORD got = 0;
    const BOOL ok = ReadConsoleW(in, buffer, 1024, &got, nullptr);
    // Ctrl-C makes the read return before the handler thread has run; give it a moment.
    if (!ok || got == 0) WaitForSingleObject(interrupt_event(), 200);
    throw_if_interrupted();
    if (!ok) throw ConsoleError("cannot read standard input: " + error_text(GetLastError()));
    std::string text = to_utf8(std::wstring_view(buffer, got));
    // Ctrl-Z typed at the start of a line ends console input, as everywhere on Windows.
    if (text.starts_with('\x1a')) return {};
    return text;
  }
  char buffer[4096];
  DWORD got = 0;
  const BOOL ok = ReadFile(in, buffer, sizeof buffer, &got, nullptr);
  throw_if_interrupted();
  if (!ok) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};
    throw ConsoleError("cannot read standard input: " + error_text(error));
  }
  return std::string(buffer, got);
}

void report_failure(std::string_view message) noexcept {
  try {
    std::string line = "tollvane: ";
    line.append(message);
    line += "\r\n";
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (is_console(err)) {
      const std::wstring wide = to_utf16(line);
      WriteConsoleW(err, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
      write_all(err, line);
    }
  } catch (...) {
  }
}

std::string_view console_line_end() { return "\r\n"; }  // as a text-mode stream writes it

}  // namespace tollvane
