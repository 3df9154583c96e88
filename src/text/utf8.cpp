#include "text/utf8.h"

#include <string_view>

namespace tollvane {

namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

std::optional<Utf8Char> decode_utf8_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Utf8Char{lead, 1};

  std::size_t length = 0;
  // The allowed range of the second byte is what excludes overlongs, surrogates and
  // values past U+10FFFF; later bytes are plain continuations.
  unsigned char second_low = 0x80, second_high = 0xBF;
  char32_t value = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(i);
    const bool ok = i == 1 ? in_range(next, second_low, second_high) : in_range(next, 0x80, 0xBF);
    if (!ok) return std::nullopt;
    value = (value << 6) | (next & 0x3Fu);
  }
  return Utf8Char{value, length};
}

std::size_t find_invalid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ASCII are the bulk of any listing; skip them without decoding.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const auto decoded = decode_utf8_at(text, pos);
    if (!decoded) return pos;
    pos += decoded->length;
  }
  return std::string_view::npos;
}

}  // namespace tollvane
