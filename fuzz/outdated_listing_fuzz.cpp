// The outdated parse: rows come only from four-field lines, one row for each in order, and the
// first two lines (the headings) are never rows. A later line that is neither blank nor four
// fields is refused as an unreadable listing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "survey/listing.h"
#include "text/unicode_tables.h"

namespace {

using Row = std::array<std::string, 4>;

// The one place that calls tollvane: the rows, or nothing when the listing is refused.
std::optional<std::vector<Row>> parse(std::string_view text) {
  try {
    std::vector<Row> rows;
    for (const auto& row : tollvane::parse_outdated_listing(text, "pip list --outdated")) {
      rows.push_back({std::string(row.package_name), std::string(row.package_version),
                      std::string(row.latest_version), std::string(row.package_type)});
    }
    return rows;
  } catch (const tollvane::UnreadableListing&) {
    return std::nullopt;
  }
}

// Fields by the reference decoder, so a row is checked against a split done here.
std::vector<std::string> reference_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::string current;
  for (std::size_t pos = 0; pos < line.size();) {
    const auto c = fuzz::reference_decode(line, pos);
    const std::size_t length = c ? c->length : 1;
    if (c && tollvane::is_white_space(c->code_point)) {
      if (!current.empty()) fields.push_back(std::move(current));
      current.clear();
    } else {
      current.append(line.substr(pos, length));
    }
    pos += length;
  }
  if (!current.empty()) fields.push_back(std::move(current));
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::fuzz_text(data, size);
  const std::vector<std::string> pieces = fuzz::split_at(text, '\n');
  const auto rows = parse(text);

  std::vector<Row> four_field_lines;
  bool refusable = false;
  for (std::size_t i = 2; i < pieces.size(); ++i) {
    const std::vector<std::string> fields = reference_fields(pieces[i]);
    if (fields.size() == 4) {
      four_field_lines.push_back({fields[0], fields[1], fields[2], fields[3]});
    } else if (!fields.empty()) {
      refusable = true;
    }
  }

  FUZZ_REQUIRE(rows.has_value() == !refusable);
  if (!rows) return 0;
  FUZZ_REQUIRE(rows->size() == four_field_lines.size());
  FUZZ_REQUIRE(*rows == four_field_lines);
  return 0;
}
