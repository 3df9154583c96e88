#include "platform/standard_streams.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/interrupt_win32.h"
#include "platform/os_win32.h"

namespace tollvane {

namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// A read or write of a standard stream that ended, or failed, as a Ctrl-C makes one end: the
// interrupt itself, or the other end of a pipe that it ended first (`type answers.txt |`,
// `| more`). The handler may not have run yet; the run waits for it then, as after a child's end,
// so that such an end says "interrupted". ERROR_PIPE_NOT_CONNECTED is Wine's ERROR_NO_DATA.
void settle_end(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:  // nothing read from a pipe
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_OPERATION_ABORTED:
      throw_if_interrupted_soon();
      return;
    default:
      throw_if_interrupted();
  }
}

// Writes UTF-8 to the console as UTF-16, which it shows faithfully whatever its code page,
// through a fixed buffer, so that it also serves to report running out of memory. Returns 0 or
// the error of the write that failed.
DWORD write_console(HANDLE console, std::string_view bytes) noexcept {
  constexpr std::size_t kCapacity = 512;  // one UTF-16 unit at most per UTF-8 byte
  wchar_t wide[kCapacity];
  while (!bytes.empty()) {
    const std::size_t take = utf8_prefix_length(bytes, kCapacity);
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(take), wide,
                                           static_cast<int>(kCapacity));
    bytes.remove_prefix(take);
    for (int done = 0; done < length;) {
      DWORD written = 0;
      if (!WriteConsoleW(console, wide + done, static_cast<DWORD>(length - done), &written,
                         nullptr)) {
        return GetLastError();
      }
      if (written == 0) return ERROR_WRITE_FAULT;
      done += static_cast<int>(written);
    }
  }
  return 0;
}

// The next line, or part of one, typed at the console; empty at the end of the input.
std::string read_console(HANDLE in) {
  // A typed line longer than one read may be cut inside a surrogate pair.
  static Utf16Decoder decoder;
  // A line longer than one read goes on in the next one.
  static bool at_line_start = true;
  for (;;) {
    // Wine's console goes on reading after Ctrl-C: once it has come, nothing more is read.
    throw_if_interrupted();
    wchar_t buffer[1024];
    DWORD got = 0;
    SetLastError(ERROR_SUCCESS);  // a read that ends with nothing may leave it as it was
    const BOOL ok = ReadConsoleW(in, buffer, 1024, &got, nullptr);
    const DWORD error = ok && got > 0 ? ERROR_SUCCESS : GetLastError();
    // Ctrl-C ends the read so, before the handler thread has run.
    if (error == ERROR_OPERATION_ABORTED) note_interrupt();
    if (!ok || got == 0) throw_if_interrupted_soon();
    if (!ok) throw ConsoleError("cannot read standard input: " + error_text(error));
    // Ctrl-Z typed at the start of a line ends console input, as everywhere on Windows.
    if (got == 0 || (at_line_start && buffer[0] == L'\x1a')) {
      decoder.reset();
      return {};
    }
    at_line_start = buffer[got - 1] == L'\n';
    std::string text = decoder.decode(std::wstring_view(buffer, got));
    if (!text.empty()) return text;  // else the read held only the first half of a pair
  }
}

// Once the run is interrupted, the diagnostic's writes are waited for at most this long in all:
// a console that holds its output (a selection in QuickEdit mode) or a full pipe must not hold
// the run. Each piece is written by a thread of its own, from a copy, as the run may end first.
constexpr DWORD kWriteBoundMilliseconds = 500;

struct HeldWrite {
  HANDLE file = nullptr;
  bool console = false;
  std::size_t size = 0;
  DWORD error = 0;
  char bytes[4096];
};
HeldWrite held_write;
// Set once a piece was not taken in time: its writer may still use `held_write`.
bool writes_held_up = false;

DWORD write_piece(HANDLE file, bool console, std::string_view bytes) noexcept {
  return console ? write_console(file, bytes) : write_all(file, bytes);
}

DWORD WINAPI write_held(void*) {
  held_write.error = write_piece(held_write.file, held_write.console,
                                 std::string_view(held_write.bytes, held_write.size));
  return 0;
}

// Writes `bytes` as write_piece does, but gives up at `deadline` (a tick count). Returns
// whether all was written.
bool write_bounded(HANDLE file, bool console, std::string_view bytes, ULONGLONG deadline) noexcept {
  while (!bytes.empty()) {
    if (writes_held_up) return false;
    const std::size_t take = utf8_prefix_length(bytes, sizeof held_write.bytes);
    held_write.file = file;
    held_write.console = console;
    held_write.size = take;
    held_write.error = 0;
    bytes.copy(held_write.bytes, take);
    bytes.remove_prefix(take);
    const HANDLE writer = CreateThread(nullptr, 65536, write_held, nullptr,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // Without a thread of its own, the piece is written unbounded rather than lost.
    if (!writer) {
      write_held(nullptr);
    } else {
      const ULONGLONG now = GetTickCount64();
      const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
      const bool done = WaitForSingleObject(writer, left) == WAIT_OBJECT_0;
      if (!done) {
        writes_held_up = true;
        CancelSynchronousIo(writer);  // where the system can, the writer ends now too
      }
      CloseHandle(writer);
      if (!done) return false;
    }
    if (held_write.error != 0) return false;
  }
  return true;
}

// Whether the console's cursor stands past the start of a line: after a prompt of ours, or a
// line that pip left unfinished.
bool cursor_inside_line(HANDLE console) noexcept {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return GetConsoleScreenBufferInfo(console, &info) != 0 && info.dwCursorPosition.X != 0;
}

}  // namespace

void write_standard_output(std::string_view bytes) {
  // A Ctrl-C whose handler ran late, after the wait that it ended, stops the run here.
  throw_if_interrupted();
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const bool console = is_console(out);
  DWORD error = 0;
  if (console) {
    error = write_console(out, bytes);
  } else {
    const InterruptibleIo interruptible;
    error = write_all(out, bytes);
  }
  if (error != 0) {
    settle_end(error);
    throw ConsoleError("cannot write to standard output: " + error_text(error));
  }
}

std::string read_standard_input() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(in)) return read_console(in);
  for (;;) {
    char buffer[4096];
    DWORD got = 0;
    BOOL ok = FALSE;
    DWORD error = ERROR_SUCCESS;
    {
      const InterruptibleIo interruptible;
      ok = ReadFile(in, buffer, sizeof buffer, &got, nullptr);
      if (!ok) error = GetLastError();
    }
    if (ok && got > 0) {
      throw_if_interrupted();
      return std::string(buffer, got);
    }
    if (ok) {
      // A file's end is no Ctrl-C's. On Windows a pipe ends in ERROR_BROKEN_PIPE, and nothing
      // read from one still open is a writer's empty write. Wine ends a pipe of this machine
      // with nothing read, and cannot peek into one: what cannot be told open is at its end.
      if (GetFileType(in) != FILE_TYPE_PIPE) {
        throw_if_interrupted();
        return {};
      }
      settle_end(error);
      DWORD available = 0;
      if (PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) continue;
      return {};
    }
    settle_end(error);
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};
    throw ConsoleError("cannot read standard input: " + error_text(error));
  }
}

void report_failure(std::string_view message) noexcept {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const bool console = is_console(err);
  const bool break_line = console && cursor_inside_line(err);
  // After an interrupt nobody may be there to take it.
  const bool bounded = interrupt_received();
  const ULONGLONG deadline = GetTickCount64() + kWriteBoundMilliseconds;
  for (const std::string_view piece :
       {std::string_view(break_line ? "\r\n" : ""), std::string_view("tollvane: "), message,
        std::string_view("\r\n")}) {
    const bool written = bounded ? write_bounded(err, console, piece, deadline)
                                 : write_piece(err, console, piece) == 0;
    if (!written) return;
  }
}

std::string_view console_line_end() { return "\r\n"; }  // as a text-mode stream writes it

bool standard_input_end_is_final() { return !is_console(GetStdHandle(STD_INPUT_HANDLE)); }

}  // namespace tollvane
