#include "survey/listing.h"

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

}  // namespace

std::vector<std::string> split_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t field_start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < line.size()) {
    // The text was checked when it was decoded; a stray byte would only be part of a field.
    const auto decoded = decode_utf8_at(line, pos);
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && is_white_space(decoded->code_point)) {
      if (field_start != std::string_view::npos) {
        fields.emplace_back(line.substr(field_start, pos - field_start));
        field_start = std::string_view::npos;
      }
    } else if (field_start == std::string_view::npos) {
      field_start = pos;
    }
    pos += length;
  }
  if (field_start != std::string_view::npos) fields.emplace_back(line.substr(field_start));
  return fields;
}

std::vector<OutdatedRow> parse_outdated_listing(const std::vector<std::string>& pieces) {
  std::vector<OutdatedRow> rows;
  for (std::size_t i = 2; i < pieces.size(); ++i) {
    const std::string& line = pieces[i];
    std::vector<std::string> fields = split_fields(line);
    if (fields.empty()) continue;
    if (fields.size() != 4) {
      throw UnreadableListing("cannot read the outdated listing of 'pip list --outdated': " +
                              unpack_message(fields.size()) + " in line " + repr(line));
    }
    rows.push_back(
        {std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), std::move(fields[3])});
  }
  return rows;
}

}  // namespace tollvane
