#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_REQUIRE(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::property_failed(#condition, __FILE__, __LINE__))

// What every target shares: a failed property stops the run with its name, a UTF-8 decoder that
// owes nothing to src/utf8.cpp, and the ways fuzz bytes become text.
namespace fuzz {

[[noreturn]] inline void property_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

struct DecodedChar {
  char32_t code_point;
  std::size_t length;
};

// Reads the sequence by its bit patterns alone, then rejects what the standard forbids: a value
// that a shorter sequence could hold, a surrogate, anything past U+10FFFF. src/utf8.cpp instead
// checks byte ranges (Table 3-7), so the two can only agree by both being right.
inline std::optional<DecodedChar> reference_decode(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length;
  char32_t value;
  if ((lead & 0x80) == 0) return DecodedChar{lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3Fu);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length]) return std::nullopt;
  if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
  if (value > 0x10FFFF) return std::nullopt;
  return DecodedChar{value, length};
}

inline std::size_t reference_first_invalid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = reference_decode(text, pos);
    if (!decoded) return pos;
    pos += decoded->length;
  }
  return std::string_view::npos;
}

inline bool is_valid_utf8(std::string_view text) {
  return reference_first_invalid(text) == std::string_view::npos;
}

inline std::u32string reference_code_points(std::string_view valid_text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < valid_text.size();) {
    const DecodedChar c = *reference_decode(valid_text, pos);
    out += c.code_point;
    pos += c.length;
  }
  return out;
}

inline void append_utf8(std::string& out, char32_t c) {
  const auto put = [&](std::uint32_t v) { out += static_cast<char>(static_cast<std::uint8_t>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

// Code points that random bytes rarely spell but the code under test treats specially: white
// space beyond ASCII, C1 controls, format and unassigned characters, private use, the edges of
// each UTF-8 length, quotes and the backslash.
inline constexpr char32_t kInterestingCodePoints[64] = {
    0x0085,  0x00A0, 0x1680,  0x2000,  0x2006,  0x200A,   0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
    0x180E,  0x200B, 0xFEFF,  0x0080,  0x009F,  0x0090,   0x00AD, 0x061C, 0x0600, 0xFFF9, 0xE0001,
    0x0378,  0xE000, 0xF8FF,  0xF0000, 0xFFFFD, 0x10FFFF, 0x007F, 0x07FF, 0x0800, 0xFFFF, 0xFFFE,
    0x10000, 0xD7FF, 0xE0000, 0x00E9,  0x4E2D,  0x1F600,  0x0027, 0x0022, 0x005C, 0x0009, 0x000A,
    0x000D,  0x000B, 0x000C,  0x001C,  0x001F,  0x0020,   0x0000, 0x0001, 0x001B, 0x2066, 0x202E,
    0x00A7,  0x0301, 0xFDD0,  0x1D173, 0x2060,  0xE007F,  0x0340, 0x3164, 0x115F};

// The fuzz data as text. An even first byte takes the rest as raw bytes; an odd one reads it as
// code points and gives well-formed UTF-8: bytes below 0x80 stand for themselves, 0x80..0xBF
// pick an interesting code point, and 0xC0..0xFF take the next three bytes as any code point.
inline std::string fuzz_text(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  if ((data[0] & 1) == 0) return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string out;
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (b < 0xC0) {
      append_utf8(out, kInterestingCodePoints[b - 0x80]);
    } else {
      char32_t c = 0;
      for (int k = 0; k < 3 && i + 1 < size; ++k) c = (c << 8) | data[++i];
      c %= 0x110000;
      if (c >= 0xD800 && c <= 0xDFFF) c += 0x800;
      append_utf8(out, c);
    }
  }
  return out;
}

inline std::vector<std::string> split_at(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// An argument list: the first byte is the separator, the rest (as fuzz_text) is cut at it.
inline std::vector<std::string> fuzz_args(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  return split_at(fuzz_text(data + 1, size - 1), static_cast<char>(data[0]));
}

}  // namespace fuzz
