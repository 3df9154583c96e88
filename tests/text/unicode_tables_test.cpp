/*
 * Checks the two tables of code point ranges and the lookups over them. The structural tests walk
 * both tables through one record that pairs the ranges with a predicate true inside them, and the
 * edge test relies on the gaps that the order test demands. The remaining tests pin single code
 * points and the escapes that repr builds for text outside the printable set.
 */
#include "text/unicode_tables.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "text/quoting.h"

namespace tollvane {
namespace {

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

struct Table {
  const char* name;
  std::span<const CodePointRange> ranges;
  bool (*inside)(char32_t);
};

// This table lists what is not printable, so the lookup is turned round to be true inside a range,
// as is_white_space already is for the other table.
bool is_not_printable(char32_t c) { return !is_printable(c); }

std::vector<Table> tables() {
  return {{"non-printable", non_printable_ranges(), is_not_printable},
          {"white space", white_space_ranges(), is_white_space}};
}

// The lookup is a binary search, so it needs this; and with a gap between any two ranges the
// code points just outside a range are outside every range.
TEST(UnicodeTables, RangesAreSortedWithGapsBetween) {
  for (const Table& table : tables()) {
    SCOPED_TRACE(table.name);
    // With no ranges the loop below would pass without checking anything.
    ASSERT_FALSE(table.ranges.empty());
    for (std::size_t i = 0; i < table.ranges.size(); ++i) {
      const CodePointRange& r = table.ranges[i];
      EXPECT_LE(r.first, r.last) << "range " << i;
      EXPECT_LE(r.last, kMaxCodePoint) << "range " << i;
      if (i > 0) {
        // The + 1 asks for at least one free code point: after a range ending at 0x20 the next may
        // start at 0x22, but not at 0x21.
        EXPECT_GT(r.first, table.ranges[i - 1].last + 1) << "range " << i;
      }
    }
  }
}

// Compares a table only with its own lookup, so a well-formed table with wrong contents would
// still pass; the tests with named code points are there for that.
TEST(UnicodeTables, EveryRangeHoldsToItsEdgesAndNoFurther) {
  for (const Table& table : tables()) {
    SCOPED_TRACE(table.name);
    for (const CodePointRange& r : table.ranges) {
      EXPECT_TRUE(table.inside(r.first)) << std::hex << "U+" << r.first;
      EXPECT_TRUE(table.inside(r.last)) << std::hex << "U+" << r.last;
      if (r.first > 0) {
        EXPECT_FALSE(table.inside(r.first - 1)) << std::hex << "U+" << r.first - 1;
      }
      // U+10FFFF is not printable, so a range of that table ends at the limit, and last + 1 would
      // be no code point to ask about.
      if (r.last < kMaxCodePoint) {
        EXPECT_FALSE(table.inside(r.last + 1)) << std::hex << "U+" << r.last + 1;
      }
    }
  }
}

struct NamedPoint {
  char32_t c;
  bool expected;
  const char* what;
};

TEST(UnicodeTables, PrintableAsPythonHasIt) {
  const std::vector<NamedPoint> cases = {
      {0x0020, true, "space, the one printable separator"},
      {0x007E, true, "tilde"},
      {0x00E9, true, "e acute"},
      {0x4E2D, true, "CJK ideograph"},
      {0x1F600, true, "emoji"},
      {0x001F, false, "C0 control"},
      {0x007F, false, "delete"},
      {0x0085, false, "next line, C1 control"},
      {0x00A0, false, "no-break space, Zs"},
      {0x0378, false, "unassigned"},
      {0x0600, false, "Arabic number sign, Cf"},
      {0x061C, false, "Arabic letter mark, Cf"},
      {0x180E, false, "Mongolian vowel separator, Cf"},
      {0x2028, false, "line separator, Zl"},
      {0x2029, false, "paragraph separator, Zp"},
      {0xFFF9, false, "interlinear annotation anchor, Cf"},
      {0xE000, false, "private use"},
      {0xE0001, false, "language tag, Cf"},
      {0xF0000, false, "plane 15 private use"},
      {0x10FFFF, false, "last code point, noncharacter"},
  };
  for (const NamedPoint& p : cases) EXPECT_EQ(is_printable(p.c), p.expected) << p.what;
}

// Neighbours with opposite answers pin the edges of ranges: 0x0008 and 0x0009, 0x000D and 0x000E,
// 0x001B and 0x001C, 0x0020 and 0x0021, 0x200A and 0x200B.
TEST(UnicodeTables, WhiteSpaceIsWhatPythonSplitsAt) {
  const std::vector<NamedPoint> cases = {
      {0x0008, false, "backspace"},
      {0x0009, true, "tab"},
      {0x000D, true, "carriage return"},
      {0x000E, false, "shift out"},
      {0x001B, false, "escape"},
      {0x001C, true, "file separator"},
      {0x001F, true, "unit separator"},
      {0x0020, true, "space"},
      {0x0021, false, "exclamation mark"},
      {0x0085, true, "next line"},
      {0x00A0, true, "no-break space"},
      {0x1680, true, "ogham space mark"},
      {0x180E, false, "Mongolian vowel separator, white space only before Unicode 6.3"},
      {0x2000, true, "en quad"},
      {0x200A, true, "hair space"},
      {0x200B, false, "zero-width space"},
      {0x2028, true, "line separator"},
      {0x2029, true, "paragraph separator"},
      {0x202F, true, "narrow no-break space"},
      {0x205F, true, "medium mathematical space"},
      {0x3000, true, "ideographic space"},
      {0xFEFF, false, "byte order mark"},
  };
  for (const NamedPoint& p : cases) EXPECT_EQ(is_white_space(p.c), p.expected) << p.what;
}

TEST(UnicodeTables, ReprEscapesWithTheWidthPythonUses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"caf\xC3\xA9", "'caf\xC3\xA9'"},
      {"\xF0\x9F\x98\x80", "'\xF0\x9F\x98\x80'"},
      {"a\tb'", "\"a\\tb'\""},
      {"\x7F", "'\\x7f'"},
      {"\xC2\x85", "'\\x85'"},
      {"\xC2\xA0", "'\\xa0'"},
      {"\xD8\x9C", "'\\u061c'"},
      {"\xE3\x80\x80", "'\\u3000'"},
      {"\xEF\xBF\xB9", "'\\ufff9'"},
      {"\xF3\xA0\x80\x81", "'\\U000e0001'"},
      {"\xF4\x8F\xBF\xBF", "'\\U0010ffff'"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(repr(text), expected);
}

}  // namespace
}  // namespace tollvane
