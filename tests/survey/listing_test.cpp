#include "survey/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pip/pip_run.h"

namespace tollvane {
namespace {

using Pieces = std::vector<std::string>;

struct SplitCase {
  const char* what;
  std::string line;
  Pieces fields;
};

TEST(SplitFields, SplitsAtRunsOfUnicodeWhiteSpace) {
  const std::vector<SplitCase> cases = {
      {"single blanks", "a 1 2 wheel", {"a", "1", "2", "wheel"}},
      {"runs of blanks and tabs", "a    1\t\t2 \t wheel", {"a", "1", "2", "wheel"}},
      {"ends trimmed, CR too", "  a 1 2 wheel\r", {"a", "1", "2", "wheel"}},
      {"ideographic space",
       "a\xE3\x80\x80"
       "1 2 wheel",
       {"a", "1", "2", "wheel"}},
      {"unit separator",
       "a\x1F"
       "1\x1C"
       "2 wheel",
       {"a", "1", "2", "wheel"}},
      {"NEL and NBSP",
       "a\xC2\x85"
       "1\xC2\xA0"
       "2 wheel",
       {"a", "1", "2", "wheel"}},
      {"vertical tab and form feed", "a\v1\f2 wheel", {"a", "1", "2", "wheel"}},
      {"zero-width space is no white space",
       "a\xE2\x80\x8B"
       "b 1",
       {"a\xE2\x80\x8B"
        "b",
        "1"}},
      {"non-ASCII inside a field", "caf\xC3\xA9 1", {"caf\xC3\xA9", "1"}},
      {"only white space", " \r\t", {}},
      {"empty", "", {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(split_fields(c.line), c.fields);
  }
}

TEST(ParseOutdatedListing, DropsHeadingsAndSkipsBlankPieces) {
  const Pieces pieces = {"looks 1 2 wheel",  // headings are dropped whatever they hold
                         "like 1 2 wheel",
                         "certifi 2023.7.22 2024.2.2 wheel\r",
                         "\r",
                         "",
                         "idna\t3.4\t3.6\tsdist",
                         " \t "};
  const std::vector<OutdatedRow> expected = {{"certifi", "2023.7.22", "2024.2.2", "wheel"},
                                             {"idna", "3.4", "3.6", "sdist"}};
  EXPECT_EQ(parse_outdated_listing(pieces), expected);
}

TEST(ParseOutdatedListing, FewerThanThreePiecesGiveNoRows) {
  EXPECT_TRUE(parse_outdated_listing({""}).empty());
  EXPECT_TRUE(parse_outdated_listing({"Package Version Latest Type", "---"}).empty());
  EXPECT_TRUE(parse_outdated_listing({"Package Version Latest Type", "---", ""}).empty());
}

TEST(ParseOutdatedListing, ARowOfOtherThanFourFieldsIsUnreadableAndQuoted) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"demo 1.0 2.0 wheel /src/demo\r",
       "cannot read the outdated listing of 'pip list --outdated': too many values to unpack "
       "(expected 4) in line 'demo 1.0 2.0 wheel /src/demo\\r'"},
      {"demo 1.0 2.0",
       "cannot read the outdated listing of 'pip list --outdated': not enough values to unpack "
       "(expected 4, got 3) in line 'demo 1.0 2.0'"},
      {"demo",
       "cannot read the outdated listing of 'pip list --outdated': not enough values to unpack "
       "(expected 4, got 1) in line 'demo'"},
  };
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    try {
      parse_outdated_listing({"h", "h", "ok 1 2 wheel", line});
      ADD_FAILURE() << "accepted";
    } catch (const UnreadableListing& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

}  // namespace
}  // namespace tollvane
