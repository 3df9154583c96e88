/*
 * These tests follow a pip listing from raw output to rows and names. read_listing runs the
 * command and passes on output that is valid UTF-8, cut_lines and LineCursor divide it at line
 * feeds, and split_fields and parse_outdated_listing turn lines into rows of four fields. The name
 * functions work on a single entry. Pieces and row fields are views, so the text they came from
 * must outlive them. Carriage returns survive the cutting, which is why many later cases carry a
 * trailing one.
 */
#include "survey/listing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doubles.h"
#include "run_end.h"

namespace tollvane {
namespace {

using Pieces = std::vector<std::string_view>;

// Fixes the command text that error messages quote. The rows point into the caller's string, so a
// test that keeps them must keep that string as well.
std::vector<OutdatedRow> rows_of(std::string_view text) {
  return parse_outdated_listing(text, "pip list --outdated");
}

TEST(CheckUtf8, NamesTheCommandTheByteAndItsPosition) {
  EXPECT_NO_THROW(check_utf8("caf\xC3\xA9==1\n", "pip freeze"));
  try {
    // The position counts bytes from zero over the whole text, not within the line: "six==1.16.0"
    // and its line feed take 0 to 11, "na" takes 12 and 13, so the bad byte is at 14.
    check_utf8("six==1.16.0\nna\xFFme==1\n", "pip freeze");
    FAIL() << "invalid UTF-8 was accepted";
  } catch (const UnreadableListing& e) {
    EXPECT_STREQ(e.what(),
                 "cannot read the output of 'pip freeze': byte 0xff at position 14 is not valid "
                 "UTF-8");
  }
}

TEST(ReadListing, GivesTheOutputWholeOnceItIsKnownToBeUtf8) {
  testing::ScriptedConsole console;
  testing::ScriptedProcessRunner runner(console);
  // A reply is keyed by the full argument list and holds the output and the exit status. Both
  // replies here have status 0, so the second call fails on its bytes alone.
  runner.replies[{"pip", "freeze"}] = {"six==1.16.0\r\ncaf\xC3\xA9==1\n", 0};
  runner.replies[{"pip", "list", "--outdated"}] = {"six==1.16.0\nna\xFFme==1\n", 0};
  const ListingText listing = read_listing({"pip", "freeze"}, console, runner);
  ASSERT_TRUE(listing);
  EXPECT_EQ(*listing, "six==1.16.0\r\ncaf\xC3\xA9==1\n");
  try {
    read_listing({"pip", "list", "--outdated"}, console, runner);
    FAIL() << "invalid UTF-8 was accepted";
  } catch (const UnreadableListing& e) {
    EXPECT_STREQ(e.what(),
                 "cannot read the output of 'pip list --outdated': byte 0xff at position 14 is "
                 "not valid UTF-8");
  }
}

// The CalledProcessError of check_output is what the "Error: " line reports.
TEST(ReadListing, AFailedRunIsReportedAsOneLineAndEndsTheRun) {
  testing::ScriptedConsole console;
  testing::ScriptedProcessRunner runner(console);
  runner.replies[{"pip", "list", "--outdated"}] = {"partial", 2};
  EXPECT_THROW(read_listing({"pip", "list", "--outdated"}, console, runner), Quit);
  // The transcript holds the command and then the error line. The output "partial" does not appear
  // in it.
  EXPECT_EQ(console.transcript,
            "[pip list --outdated]\n"
            "Error: Command '['pip', 'list', '--outdated']' returned non-zero exit status 2.\n");
}

// The case owns its input bytes, while the expected pieces are views of string literals.
struct CutCase {
  const char* what;
  std::string bytes;
  Pieces pieces;
};

TEST(CutLines, CutsAtEveryLineFeedAndTrimsNothing) {
  // There is one more piece than there are line feeds. "a==1\nb==2\n" has two and gives three
  // pieces, the last one empty, and empty output still gives one empty piece.
  const std::vector<CutCase> cases = {
      {"two lines with LF", "a==1\nb==2\n", {"a==1", "b==2", ""}},
      {"two lines with CRLF", "a==1\r\nb==2\r\n", {"a==1\r", "b==2\r", ""}},
      {"no final line end", "a==1\nb==2", {"a==1", "b==2"}},
      {"empty output", "", {""}},
      {"only a line end", "\n", {"", ""}},
      {"blanks kept", " a==1 \n\t\n", {" a==1 ", "\t", ""}},
      {"lone CR is no cut", "a\rb\n", {"a\rb", ""}},
      {"non-ASCII kept", "caf\xC3\xA9==1\n", {"caf\xC3\xA9==1", ""}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string_view> pieces = cut_lines(c.bytes);
    EXPECT_EQ(pieces, c.pieces);
    // Views into the text, not copies of it.
    for (const std::string_view piece : pieces) {
      // The comparison above looks at characters and would pass for copies too, so the addresses
      // are checked as well. A piece may end exactly where the text ends.
      EXPECT_GE(piece.data(), c.bytes.data());
      EXPECT_LE(piece.data() + piece.size(), c.bytes.data() + c.bytes.size());
    }
  }
}

// Both listings are read through it: after the last line it stays at its end.
TEST(LineCursor, GivesTheLinesOneByOneThenNone) {
  const std::vector<std::pair<std::string, Pieces>> cases = {
      {"a\nb\n", {"a", "b", ""}},
      {"a\r\nb", {"a\r", "b"}},
      {"", {""}},
      {"\n\n", {"", "", ""}},
  };
  for (const auto& [text, lines] : cases) {
    SCOPED_TRACE(text);
    LineCursor cursor(text);
    // The count covers the lines of the whole text and is known before the first is taken. It is
    // checked again at the end because taking lines must not lower it.
    EXPECT_EQ(cursor.count(), lines.size());
    // The loop ends on a missing value, not on an empty line, so "\n\n" still gives its three
    // empty lines.
    Pieces given;
    while (const auto line = cursor.next()) given.push_back(*line);
    EXPECT_EQ(given, lines);
    EXPECT_EQ(cursor.next(), std::nullopt);
    EXPECT_EQ(cursor.count(), lines.size());
  }
}

TEST(NamePart, IsTheTextBeforeTheFirstDoubleEquals) {
  // The carriage return goes from "requests==2.31.0\r" just because it follows the cut; "six\r"
  // has no double equals and keeps it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"requests==2.31.0", "requests"},
      {"requests==2.31.0\r", "requests"},
      {"-e git+https://example.invalid/x.git#egg=x", "-e git+https://example.invalid/x.git#egg=x"},
      {"demo @ file:///tmp/demo-1.0-py3-none-any.whl\r",
       "demo @ file:///tmp/demo-1.0-py3-none-any.whl\r"},
      {"six\r", "six\r"},
      {"==1.0", ""},
      {"a==1==2", "a"},
      {"a=1", "a=1"},
      {"", ""},
  };
  for (const auto& [entry, name] : cases) EXPECT_EQ(name_part(entry), name) << entry;
}

TEST(DirectUrlName, IsTheTextBeforeAnAtBetweenBlanksThatNoDoubleEqualsPrecedes) {
  // The order of the two marks decides. In "a==1 @ b" the double equals comes first, so there is
  // no direct URL name, while the one at the end of "#sha256=ab==" follows the at sign and does no
  // harm.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {"demo @ file:///tmp/demo-1.0-py3-none-any.whl\r", "demo"},
      {"demo @ git+https://example.invalid/demo.git@3f2a#egg=demo", "demo"},
      {"demo @ https://example.invalid/demo.whl#sha256=ab==", "demo"},
      {"-e git+https://example.invalid/x.git@3f2a#egg=x", std::nullopt},
      {"demo@file:///demo.whl", std::nullopt},
      {"a==1 @ b", std::nullopt},
      {"six==1.16.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [entry, name] : cases) EXPECT_EQ(direct_url_name(entry), name) << entry;
}

TEST(UpgradeName, IsADirectUrlEntryWholeAndAnyOtherEntrysNamePart) {
  // A URL may itself hold a double equals, as "?sig=YWJjZA==" does, and cutting there as name_part
  // does would shorten the URL. Hence a direct URL entry is kept whole, while "a==1 @ b" is cut to
  // "a".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pkg @ https://host/pkg-1.0-py3-none-any.whl?sig=YWJjZA==",
       "pkg @ https://host/pkg-1.0-py3-none-any.whl?sig=YWJjZA=="},
      {"demo @ https://example.invalid/demo.whl#sha256=ab==cd",
       "demo @ https://example.invalid/demo.whl#sha256=ab==cd"},
      {"demo @ file:///tmp/demo.whl", "demo @ file:///tmp/demo.whl"},
      {"a==1 @ b", "a"},
      {"requests==2.31.0", "requests"},
      {"six", "six"},
      {"==1.0", ""},
  };
  for (const auto& [entry, name] : cases) EXPECT_EQ(upgrade_name(entry), name) << entry;
}

TEST(EntryText, DropsTheCarriageReturnOfACrlfLineEnd) {
  // One carriage return is dropped, and just at the end: "\r\r" leaves "\r", and the one inside
  // "a\rb" stays.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"six==1.16.0\r", "six==1.16.0"},
      {"six==1.16.0", "six==1.16.0"},
      {"\r", ""},
      {"\r\r", "\r"},
      {"a\rb", "a\rb"},
      {"", ""},
  };
  for (const auto& [entry, text] : cases) EXPECT_EQ(entry_text(entry), text) << entry;
}

TEST(NamesAPackage, NotEmptyNoCommentNoOption) {
  // The first character decides, with no trimming beforehand: "-e /src/ed" is an option, but " -e
  // x" starts with a blank and counts as a package.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"six==1.16.0", true},
      {"demo @ file:///demo.whl", true},
      {"==1.0", true},  // gives the empty name
      {" -e x", true},
      {"", false},
      {"# Editable install with no version control (ed==0.1)", false},
      {"#", false},
      {"-e /src/ed", false},
      {"-f https://wheels.example.org/", false},
      {"--find-links=x", false},
      {"-", false},
  };
  for (const auto& [entry, names] : cases) EXPECT_EQ(names_a_package(entry), names) << entry;
}

// A room of 0 makes the test offer as many slots as the line has bytes, which is enough because a
// field takes at least one byte.
struct SplitCase {
  const char* what;
  std::string line;
  Pieces fields;
  std::size_t room = 0;  // none: room for every field the line can hold
};

// Through the fixed room the outdated parse gives it.
Pieces split_into(std::string_view line, std::size_t room) {
  Pieces fields(room);
  // split_fields fills the slots it is given and returns how many it used, and the unused ones are
  // cut off here. With room for 5, a line of six fields gives the first 5.
  fields.resize(split_fields(line, fields));
  return fields;
}

TEST(SplitFields, SplitsAtRunsOfUnicodeWhiteSpace) {
  // Some literals are broken after a hex escape because a following digit or letter such as "1" or
  // "b" would be read as part of the escape.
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
      {"more fields than asked for", "a 1 2 wheel x y", {"a", "1", "2", "wheel", "x"}, 5},
      {"empty", "", {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(split_into(c.line, c.room != 0 ? c.room : c.line.size()), c.fields);
  }
}

TEST(ParseOutdatedListing, DropsHeadingsAndSkipsBlankPieces) {
  // Six line feeds make seven pieces. The first two are dropped as headings although they look
  // like rows, three are blank, and two rows remain.
  const std::string text =
      "looks 1 2 wheel\n"  // headings are dropped whatever they hold
      "like 1 2 wheel\n"
      "certifi 2023.7.22 2024.2.2 wheel\r\n"
      "\r\n"
      "\n"
      "idna\t3.4\t3.6\tsdist\n"
      " \t ";
  const std::vector<OutdatedRow> expected = {{"certifi", "2023.7.22", "2024.2.2", "wheel"},
                                             {"idna", "3.4", "3.6", "sdist"}};
  const std::vector<OutdatedRow> rows = rows_of(text);
  EXPECT_EQ(rows, expected);
  // This check ends the test when the count is wrong, since the next line indexes the second row.
  ASSERT_EQ(rows.size(), 2u);
  // The fields are the listing's own characters.
  EXPECT_EQ(rows[1].package_type.data(), text.data() + text.find("sdist"));
}

TEST(ParseOutdatedListing, FewerThanThreePiecesGiveNoRows) {
  EXPECT_TRUE(rows_of("").empty());
  EXPECT_TRUE(rows_of("Package Version Latest Type\n---").empty());
  // The final line feed adds a third, empty piece, which is skipped as blank.
  EXPECT_TRUE(rows_of("Package Version Latest Type\n---\n").empty());
}

TEST(ParseOutdatedListing, ARowOfOtherThanFourFieldsIsUnreadableAndQuoted) {
  // A short row is reported with the number of fields found, a long one without it. The quoted
  // line shows its carriage return as an escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"demo 1.0 2.0 wheel /src/demo\r",
       "cannot read the outdated listing of 'pip list --outdated': too many values to unpack "
       "(expected 4) in line 'demo 1.0 2.0 wheel /src/demo\\r'"},
      {"demo 1.0 2.0 wheel /src/demo and more",
       "cannot read the outdated listing of 'pip list --outdated': too many values to unpack "
       "(expected 4) in line 'demo 1.0 2.0 wheel /src/demo and more'"},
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
      // The bad line stands between two good rows, which shows that one unreadable row rejects the
      // whole listing instead of being skipped.
      rows_of("h\nh\nok 1 2 wheel\n" + line + "\nnext 1 2 wheel\n");
      // Unlike FAIL, this records the failure without leaving the test, so the remaining lines are
      // still tried.
      ADD_FAILURE() << "accepted";
    } catch (const UnreadableListing& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

}  // namespace
}  // namespace tollvane
