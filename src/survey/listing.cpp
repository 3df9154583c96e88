#include "survey/listing.h"

#include <cstdio>
#include <string>
#include <vector>

#include "quoting.h"
#include "run_end.h"
#include "unicode_tables.h"
#include "utf8.h"

namespace tollvane {

namespace {

std::string unpack_message(std::size_t fields) {
  if (fields > 4) return "too many values to unpack (expected 4)";
  return "not enough values to unpack (expected 4, got " + std::to_string(fields) + ")";
}

}  // namespace

std::vector<std::string> read_listing(const Args& command, Console& console, ProcessRunner& tool) {
  std::string output;
  try {
    output = tool.check_output(command);
  } catch (const CalledProcessError& e) {
    console.say(std::string("Error: ") + e.what());
    throw Quit{};
  }
  std::string name;
  for (const std::string& arg : command) name += (name.empty() ? "" : " ") + arg;
  return decode_lines(output, name);
}

std::vector<std::string> decode_lines(std::string_view bytes, std::string_view command) {
  const std::size_t bad = find_invalid_utf8(bytes);
  if (bad != std::string_view::npos) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "byte 0x%02x at position %zu is not valid UTF-8",
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[bad])), bad);
    throw UnreadableListing("cannot read the output of '" + std::string(command) + "': " + detail);
  }
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(bytes.substr(start));
      return pieces;
    }
    pieces.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
}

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
