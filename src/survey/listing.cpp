#include "survey/listing.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pip/pip_run.h"
#include "quoting.h"
#include "unicode_tables.h"
#include "utf8.h"

namespace tollvane {

namespace {

std::string unpack_message(std::size_t fields) {
  if (fields > 4) return "too many values to unpack (expected 4)";
  return "not enough values to unpack (expected 4, got " + std::to_string(fields) + ")";
}

// Listings are nearly all ASCII: a table spares those bytes the range search.
const std::array<bool, 0x80> kAsciiWhiteSpace = []() noexcept {
  std::array<bool, 0x80> table{};
  for (char32_t c = 0; c < 0x80; ++c) table[c] = is_white_space(c);
  return table;
}();

// The length of the white-space character at `pos`, or 0 when there is none there.
std::size_t white_space_at(std::string_view line, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(line[pos]);
  if (byte < 0x80) return kAsciiWhiteSpace[byte] ? 1 : 0;
  // The text was checked when it was read; a stray byte would only be part of a field.
  const auto decoded = decode_utf8_at(line, pos);
  return decoded && is_white_space(decoded->code_point) ? decoded->length : 0;
}

// The next field of `line` at or after `pos`, which is moved past it; empty when none is left.
std::string_view next_field(std::string_view line, std::size_t& pos) {
  while (pos < line.size()) {
    const std::size_t blank = white_space_at(line, pos);
    if (blank == 0) break;
    pos += blank;
  }
  const std::size_t start = pos;
  while (pos < line.size() && white_space_at(line, pos) == 0) {
    const auto byte = static_cast<unsigned char>(line[pos]);
    const auto decoded = byte < 0x80 ? std::nullopt : decode_utf8_at(line, pos);
    pos += decoded ? decoded->length : 1;
  }
  return line.substr(start, pos - start);
}

}  // namespace

std::string_view entry_text(std::string_view entry) {
  return entry.ends_with('\r') ? entry.substr(0, entry.size() - 1) : entry;
}

bool names_a_package(std::string_view entry) {
  return !entry.empty() && !entry.starts_with('#') && !entry.starts_with('-');
}

std::string_view name_part(std::string_view entry) { return entry.substr(0, entry.find("==")); }

std::optional<std::string_view> direct_url_name(std::string_view entry) {
  const std::size_t at = entry.find(" @ ");
  if (at == std::string_view::npos || entry.find("==") < at) return std::nullopt;
  return entry.substr(0, at);
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  for (std::string_view field; !(field = next_field(line, pos)).empty();) fields.push_back(field);
  return fields;
}

std::vector<OutdatedRow> parse_outdated_listing(std::string_view text) {
  const std::string_view command = "pip list --outdated";
  std::vector<OutdatedRow> rows;
  // Every piece but the two headings may be a row; counted first, so the rows never grow past it.
  const auto pieces = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  rows.reserve(pieces > 2 ? pieces - 2 : 0);
  std::size_t start = 0;
  for (std::size_t piece = 0; start <= text.size(); ++piece) {
    const std::size_t line_end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, line_end - start);
    start = line_end + 1;
    if (piece < 2) continue;
    std::array<std::string_view, 4> fields;
    std::size_t count = 0;
    std::size_t pos = 0;
    for (std::string_view field; count <= fields.size() && !(field = next_field(line, pos)).empty();
         ++count) {
      if (count < fields.size()) fields[count] = field;
    }
    if (count == 0) continue;
    if (count != fields.size()) {
      throw UnreadableListing("cannot read the outdated listing of '" + std::string(command) +
                              "': " + unpack_message(count) + " in line " + repr(line));
    }
    rows.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  return rows;
}

}  // namespace tollvane
