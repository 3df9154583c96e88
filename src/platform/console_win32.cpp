#include "platform/console.h"
#include "platform/standard_streams.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "platform/utf16_win32.h"

namespace tollvane {

namespace {

std::atomic<bool> interrupted{false};
HANDLE interrupt_event = nullptr;

// Runs on a thread of its own. Returning TRUE keeps the process alive, so that the run can
// wait for its child and end with its own diagnostic.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted = true;
  if (interrupt_event) SetEvent(interrupt_event);
  return TRUE;
}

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
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      throw ConsoleError("cannot write to standard output: " + error_text(GetLastError()));
    }
    bytes.remove_prefix(written);
  }
}

std::string read_standard_input() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(in)) {
    wchar_t buffer[1024];
    DWORD got = 0;
    const BOOL ok = ReadConsoleW(in, buffer, 1024, &got, nullptr);
    // Ctrl-C makes the read return before the handler thread has run; give it a moment.
    if (!ok || got == 0) WaitForSingleObject(interrupt_event, 200);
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

void install_interrupt_handling() {
  interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void throw_if_interrupted() {
  if (interrupted) throw Interrupted();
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
      WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
  } catch (...) {
  }
}

std::string_view console_line_end() { return "\r\n"; }  // as a text-mode stream writes it

}  // namespace tollvane
