#include "platform/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tollvane {
namespace {

struct LinesCase {
  const char* what;
  std::vector<std::string> chunks;  // as reads return them, then the end of input
  std::vector<std::string> lines;
};

TEST(LineReader, CutsLinesAcrossReadsAndKeepsAnUnendedLastLine) {
  const std::vector<LinesCase> cases = {
      {"LF and CRLF", {"a\nb\r\n"}, {"a", "b"}},
      {"split across reads", {"ye", "s\r", "\nno\n"}, {"yes", "no"}},
      {"last line without a line end", {"y\nq"}, {"y", "q"}},
      {"empty lines", {"\n\r\n"}, {"", ""}},
      {"lone CR and blanks stay", {" a\rb \n\r"}, {" a\rb ", "\r"}},
      {"nothing at all", {}, {}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.what);
    LineReader reader;
    std::vector<std::string> lines;
    for (const std::string& chunk : c.chunks) {
      reader.add(chunk);
      while (auto line = reader.next_line()) lines.push_back(*line);
    }
    EXPECT_FALSE(reader.exhausted());
    reader.end();
    while (auto line = reader.next_line()) lines.push_back(*line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(reader.exhausted());
  }
}

}  // namespace
}  // namespace tollvane
