#pragma once

// The process's standard streams, as SystemConsole and main need them; one file per platform
// defines these.

#include <string>
#include <string_view>

namespace tollvane {

// Writes all of `bytes` to standard output, waiting while the output is full; throws
// ConsoleError, or Interrupted on Ctrl-C (on POSIX also SIGTERM or SIGHUP) during such a wait.
void write_standard_output(std::string_view bytes);

// The next bytes of standard input as they were read, however many have arrived (a Windows
// console's UTF-16 in UTF-8, since there are no bytes to read); nothing checks them. Empty at the
// end of the input. Throws Interrupted on Ctrl-C and ConsoleError when the read fails.
std::string read_standard_input();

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
void report_failure(std::string_view message) noexcept;

}  // namespace tollvane
