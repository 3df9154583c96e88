/*
 * Checks UTF-8 handling at two levels: a scan of a whole text for its first malformed sequence,
 * and the decoding of one code point at a given offset. Both are held to the same rules on
 * overlong forms and stray or missing continuation bytes.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tollvane {
namespace {

struct Utf8Case {
  const char* what;
  std::string bytes;
  // Counts bytes and points at the start of the bad sequence, not at the byte that breaks it:
  // "ok\xE2\x82" gives 2, although the missing byte would be at 4.
  std::size_t first_invalid;  // npos: well-formed
};

TEST(Utf8, AcceptsWellFormedAndPinpointsTheFirstBadByte) {
  const auto npos = std::string::npos;
  const std::vector<Utf8Case> cases = {
      {"ascii", "pip==23.2.1\r\n", npos},
      {"empty", "", npos},
      {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x8D", npos},
      {"edges of the ranges",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", npos},
      {"overlong two bytes", "ab\xC0\xAF", 2},
      {"overlong C1 lead", "\xC1\xBF", 0},
      {"overlong three bytes", "x\xE0\x80\xAF", 1},
      {"overlong four bytes", "\xF0\x80\x80\xAF", 0},
      {"surrogate", "ok\xED\xA0\x80", 2},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"lead F5", "a\xF5\x80\x80\x80", 1},
      {"byte FF", "abc\xFF", 3},
      {"stray continuation", "a\x80", 1},
      {"cut off at the end", "ok\xE2\x82", 2},
      {"cut off by ASCII", "\xE2\x82z", 0},
      {"bad after good", "\xC3\xA9\xC3", 2},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(find_invalid_utf8(c.bytes), c.first_invalid);
  }
}

TEST(Utf8, DecodesCodePointsAndLengths) {
  const std::string text = "a\xC3\xA9\xE3\x80\x80\xF0\x9F\x90\x8D";
  const std::vector<std::pair<char32_t, std::size_t>> expected = {
      {U'a', 1}, {0xE9, 2}, {0x3000, 3}, {0x1F40D, 4}};
  // Moves by the decoded lengths, through 0, 1, 3 and 6 to 10, the size of the text; a wrong
  // length would start the next decode at the wrong byte.
  std::size_t pos = 0;
  for (const auto& [code_point, length] : expected) {
    const auto decoded = decode_utf8_at(text, pos);
    // Stops the test here, since reading an empty optional below would be undefined.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->code_point, code_point);
    EXPECT_EQ(decoded->length, length);
    pos += decoded->length;
  }
  EXPECT_EQ(pos, text.size());
}

// The byte edges the cases above leave out, each on the side the others do not reach.
TEST(Utf8, DecodesRightAtTheByteEdges) {
  struct Edge {
    const char* what;
    std::string bytes;
    std::optional<char32_t> code_point;  // nothing: rejected
  };
  // The overlong forms sit just below the limit: E0 9F BF would be U+07FF, which fits two bytes,
  // and F0 8F BF BF would be U+FFFF, which fits three.
  const std::vector<Edge> edges = {
      {"lead 7F, last ASCII", "\x7F", 0x7F},
      {"lead EF, last of three bytes", "\xEF\xBF\xBF", 0xFFFF},
      {"after E0, 9F is overlong", "\xE0\x9F\xBF", std::nullopt},
      {"after F0, 8F is overlong", "\xF0\x8F\xBF\xBF", std::nullopt},
      {"after F0, 90 is the lowest", "\xF0\x90\x80\x80", 0x10000},
      {"continuation 7F", "\xC2\x7F", std::nullopt},
      {"continuation C0", "\xC2\xC0", std::nullopt},
      {"third byte C0", "\xE2\x82\xC0", std::nullopt},
      {"fourth byte 7F", "\xF0\x9F\x90\x7F", std::nullopt},
  };
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.what);
    const auto decoded = decode_utf8_at(e.bytes, 0);
    ASSERT_EQ(decoded.has_value(), e.code_point.has_value());
    // Both sides are known to be empty here, so a rejected case has nothing left to compare.
    if (!decoded) continue;
    EXPECT_EQ(decoded->code_point, *e.code_point);
    EXPECT_EQ(decoded->length, e.bytes.size());
  }
}

}  // namespace
}  // namespace tollvane
