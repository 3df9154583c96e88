#pragma once

// The process's standard streams, as SystemConsole and main need them; one file per platform
// defines these.

#include <string>
#include <string_view>

#include "platform/line_reader.h"

namespace tollvane {

#ifdef _WIN32
// Turns UTF-16 read in pieces into UTF-8. A console read can end between the two halves of a
// surrogate pair; the high half waits for the next piece instead of becoming U+FFFD.
class Utf16Decoder {
 public:
  std::string decode(std::wstring_view units);
  // Drops a held high half: the input ended, or starts over, before its pair was complete.
  void reset() { pending_ = 0; }

 private:
  wchar_t pending_ = 0;
};
#endif

// What the standard streams keep from one call to the next, for the console that owns it.
struct ConsoleState {
  LineReader lines;  // what was read, cut into lines
#ifdef _WIN32
  Utf16Decoder typed;               // a typed line longer than one read may be cut inside a pair
  bool typed_at_line_start = true;  // a line longer than one read goes on in the next one
#else
  // Whether the last bytes written to standard output left a line open after them, so that a
  // diagnostic on the same terminal would be glued to a prompt.
  bool output_line_open = false;
#endif
};

// Writes all of `bytes` to standard output, waiting while the output is full; throws
// ConsoleError, or Interrupted on Ctrl-C (on POSIX also SIGTERM or SIGHUP) during such a wait.
void write_standard_output(ConsoleState& state, std::string_view bytes);

// The next bytes of standard input as they were read, however many have arrived (a Windows
// console's UTF-16 in UTF-8, since there are no bytes to read); nothing checks them. Empty at the
// end of the input. Throws Interrupted on Ctrl-C and ConsoleError when the read fails.
std::string read_standard_input(ConsoleState& state);

// Whether an end of standard input is for good, as it is for a pipe or a file. At a terminal it
// ends one read (Ctrl-D on POSIX, Ctrl-Z on Windows), and the next read waits for more input.
bool standard_input_end_is_final();

// How a line ends on this platform's console.
std::string_view console_line_end();

// Writes one diagnostic line, "tollvane: " and `message`, to standard error; never throws and
// never allocates. A diagnostic at a terminal starts a line of its own there: on POSIX after a
// prompt left open on standard output and after the "^C" that the terminal echoed for a Ctrl-C;
// on Windows wherever the console's cursor is not at the start of a line. Once the run is
// interrupted, what standard error does not take within a short bound is dropped.
void report_failure(ConsoleState& state, std::string_view message) noexcept;

}  // namespace tollvane
