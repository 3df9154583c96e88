#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tollvane {

struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // in bytes, 1 to 4
};

// The well-formed UTF-8 sequence that starts at `pos`, or nothing: overlong forms, surrogates,
// code points past U+10FFFF, stray continuation bytes and cut-off sequences are all rejected.
std::optional<Utf8Char> decode_utf8_at(std::string_view text, std::size_t pos);

// Offset of the first byte that does not start a well-formed sequence, or npos.
std::size_t find_invalid_utf8(std::string_view text);

}  // namespace tollvane
