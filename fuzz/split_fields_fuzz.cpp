// The white-space split: no field is empty or holds white space, and the fields appear in the
// line in order, each after the previous one with only white space between them. Together these
// say that the line is ws* field (ws+ field)* ws*.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "survey/listing.h"
#include "text/unicode_tables.h"

namespace {

// The one place that calls tollvane.
std::vector<std::string> fields_of(std::string_view line) {
  // A line of n bytes holds at most n fields; room for one more shows that none is lost.
  std::vector<std::string_view> views(line.size() + 1);
  views.resize(tollvane::split_fields(line, views));
  return {views.begin(), views.end()};
}

// One unit of the line: a well-formed sequence, or a stray byte on its own.
struct Unit {
  std::size_t length;
  bool white_space;
};

Unit unit_at(std::string_view text, std::size_t pos) {
  const auto c = fuzz::reference_decode(text, pos);
  if (!c) return {1, false};
  return {c->length, tollvane::is_white_space(c->code_point)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line = fuzz::fuzz_text(data, size);
  const std::vector<std::string> fields = fields_of(line);

  for (const std::string& field : fields) {
    FUZZ_REQUIRE(!field.empty());
    for (std::size_t pos = 0; pos < field.size();) {
      const Unit u = unit_at(field, pos);
      FUZZ_REQUIRE(!u.white_space);
      pos += u.length;
    }
  }

  std::size_t cursor = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t gap = 0;
    while (cursor < line.size()) {
      const Unit u = unit_at(line, cursor);
      if (!u.white_space) break;
      cursor += u.length;
      ++gap;
    }
    FUZZ_REQUIRE(i == 0 || gap > 0);
    FUZZ_REQUIRE(line.compare(cursor, fields[i].size(), fields[i]) == 0);
    cursor += fields[i].size();
  }
  // What follows the last field is white space only, as is a line with no field at all.
  while (cursor < line.size()) {
    const Unit u = unit_at(line, cursor);
    FUZZ_REQUIRE(u.white_space);
    cursor += u.length;
  }
  return 0;
}
