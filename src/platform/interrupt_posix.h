#pragma once

// The interrupt's internals that the other POSIX adapters wait with (POSIX builds only).

#include <poll.h>

namespace tollvane {

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), or until one of the signals we
// handle arrives: an interrupt or, once the handling is installed, a child's end. Returns 1 when
// `fd` is ready, an error or hang-up on it included, so that the call that follows reports it;
// 0 for a signal; -1 with errno set when the wait itself fails. With `fd` < 0 it waits for a
// signal alone. Any descriptor number works, and it allocates nothing.
int wait_ready(int fd, short events) noexcept;

// Whether a child's end wakes wait_ready (the handling is installed).
bool child_end_wakes_waits();

// The first of SIGINT, SIGTERM and SIGHUP that reached us, or 0.
int interrupt_signal();

// Whether SIGTERM or SIGHUP (`signal`) reached us: these a child does not get from the terminal.
bool interrupt_received(int signal);

// Whether the first interrupt was a Ctrl-C typed at a terminal, which may have echoed "^C".
bool interrupt_typed_at_terminal();

}  // namespace tollvane
