#pragma once

namespace tollvane {

// Thrown by a phase, after its last message, to end the run with status 0. Not derived from
// std::exception, so no handler of failures can mistake it for one.
struct Quit {};

}  // namespace tollvane
