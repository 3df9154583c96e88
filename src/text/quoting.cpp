/*
 * Quotes text the way Python's repr does: the scan goes character by character, copies printable
 * ones as their original bytes and escapes the rest, and the argument list is built from the same
 * quoting.
 */
#include "text/quoting.h"

#include <string>
#include <string_view>
#include <vector>

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace tollvane {

namespace {

// Python's shortest escape for `c`: \xhh, \uhhhh or \Uhhhhhhhh, in lower-case hex.
std::string hex_escape(char32_t c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const int width = c <= 0xFF ? 2 : c <= 0xFFFF ? 4 : 8;
  std::string out = {'\\', c <= 0xFF ? 'x' : c <= 0xFFFF ? 'u' : 'U'};
  for (int shift = 4 * (width - 1); shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 0xFu];
  return out;
}

}  // namespace

std::string repr(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Text with both kinds of quote stays in single quotes, and its own single quotes are escaped
  // below.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decode_utf8_at(text, pos);
    if (!decoded) {
      // Without the cast, a signed char 0xFF would widen to 0xFFFFFFFF and print eight digits
      // instead of \xff.
      out += hex_escape(static_cast<unsigned char>(text[pos]));
      ++pos;
      continue;
    }
    const char32_t c = decoded->code_point;
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (!is_printable(c)) {
      out += hex_escape(c);
    } else {
      out.append(text.substr(pos, decoded->length));
    }
    pos += decoded->length;
  }
  out += quote;
  return out;
}

std::string render_args(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    // No arguments give "[]".
    if (i > 0) out += ", ";
    out += repr(args[i]);
  }
  out += "]";
  return out;
}

}  // namespace tollvane
