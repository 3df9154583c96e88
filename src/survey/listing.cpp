#include "survey/listing.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run_end.h"
#include "text/quoting.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"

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

void check_utf8(std::string_view bytes, std::string_view command) {
  const std::size_t bad = find_invalid_utf8(bytes);
  if (bad == std::string_view::npos) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(bytes[bad]);
  std::string text = "cannot read the output of '";
  text.append(command).append("': byte 0x");
  text.append({kDigits[byte >> 4], kDigits[byte & 0xF]});
  text.append(" at position ").append(std::to_string(bad)).append(" is not valid UTF-8");
  throw UnreadableListing(text);
}

ListingText read_listing(const Args& command, Console& console, ProcessRunner& runner,
                         const EnvironmentOverrides& overrides) {
  std::string output;
  try {
    output = check_output(runner, command, overrides);
  } catch (const CalledProcessError& failed) {
    console.say(std::string("Error: ") + failed.what());
    throw Quit{};
  }
  check_utf8(output, command_name(command));
  // Moved, not copied: the listing is held once.
  return std::make_unique<const std::string>(std::move(output));
}

std::optional<std::string_view> LineCursor::next() {
  if (done_) return std::nullopt;
  const std::size_t end = text_.find('\n', start_);
  if (end == std::string_view::npos) {
    done_ = true;
    return text_.substr(start_);
  }
  const std::string_view line = text_.substr(start_, end - start_);
  start_ = end + 1;
  return line;
}

std::size_t LineCursor::count() const {
  return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
}

std::vector<std::string_view> cut_lines(std::string_view text) {
  LineCursor lines(text);
  // Counted first, so the vector holds exactly the lines and never grows past them.
  std::vector<std::string_view> pieces;
  pieces.reserve(lines.count());
  while (const auto line = lines.next()) pieces.push_back(*line);
  return pieces;
}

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

std::string_view upgrade_name(std::string_view entry) {
  return direct_url_name(entry) ? entry : name_part(entry);
}

std::size_t split_fields(std::string_view line, std::span<std::string_view> fields) {
  std::size_t count = 0;
  std::size_t pos = 0;
  for (std::string_view field; count < fields.size() && !(field = next_field(line, pos)).empty();) {
    fields[count++] = field;
  }
  return count;
}

std::vector<OutdatedRow> parse_outdated_listing(std::string_view text, std::string_view command) {
  LineCursor lines(text);
  std::vector<OutdatedRow> rows;
  // Every line but the two headings may be a row; counted first, so the rows never grow past it.
  const std::size_t count = lines.count();
  rows.reserve(count > 2 ? count - 2 : 0);
  lines.next();
  lines.next();
  while (const auto line = lines.next()) {
    // One field more than a row has is enough to tell that the line has too many; held in
    // place, as the rows of a large listing are many.
    std::array<std::string_view, 5> fields;
    const std::size_t found = split_fields(*line, fields);
    if (found == 0) continue;
    if (found != 4) {
      throw UnreadableListing("cannot read the outdated listing of '" + std::string(command) +
                              "': " + unpack_message(found) + " in line " + repr(*line));
    }
    rows.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  return rows;
}

}  // namespace tollvane
