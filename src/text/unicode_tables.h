#pragma once

#include <cstdint>
#include <span>

namespace tollvane {

// Inclusive.
struct CodePointRange {
  std::uint32_t first;
  std::uint32_t last;
};

// Exactly Python's str.isprintable() for the one-character text `c`.
bool is_printable(char32_t c) noexcept;

// Unicode White_Space, plus U+001C..U+001F.
bool is_white_space(char32_t c) noexcept;

// The sorted, disjoint tables behind the two, for the tests.
std::span<const CodePointRange> non_printable_ranges();
std::span<const CodePointRange> white_space_ranges();

}  // namespace tollvane
