/*
 * Feeds text to a line reader in pieces and checks that the same lines come out however the pieces
 * are cut and whenever the lines are taken. One table of inputs serves both tests: the first uses
 * the chunks as listed, the second joins them and cuts them again at fixed sizes. Both go through
 * a helper that adds chunks, drains lines, signals the end of input and drains again.
 */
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

const std::vector<LinesCase>& cases() {
  static const std::vector<LinesCase> all = {
      {"LF and CRLF", {"a\nb\r\n"}, {"a", "b"}},
      {"split across reads", {"ye", "s\r", "\nno\n"}, {"yes", "no"}},
      {"last line without a line end", {"y\nq"}, {"y", "q"}},
      {"empty lines", {"\n\r\n"}, {"", ""}},
      {"lone CR and blanks stay", {" a\rb \n\r"}, {" a\rb ", "\r"}},
      {"nothing at all", {}, {}},
      {"a long line among short ones",
       {"y\n" + std::string(20000, 'x') + "\r\nn\n\nq"},
       {"y", std::string(20000, 'x'), "n", "", "q"}},
      {"a long line left unended",
       {"a\r\n\r\n" + std::string(9000, 'z')},
       {"a", "", std::string(9000, 'z')}},
  };
  return all;
}

// Feeds `chunks`, taking the lines out after every `drain_every`-th chunk only, so that
// unreturned lines pile up between reads as they do when input comes faster than the questions.
std::vector<std::string> cut(const std::vector<std::string>& chunks, std::size_t drain_every) {
  LineReader reader;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    reader.add(chunks[i]);
    // With three chunks and a `drain_every` of 2, lines are taken after the second chunk, and the
    // loop below takes what the third one completed.
    if ((i + 1) % drain_every == 0) {
      while (auto line = reader.next_line()) lines.push_back(*line);
    }
  }
  while (auto line = reader.next_line()) lines.push_back(*line);
  // Having no line to return is not the end: before `end()` more input could still come, even if
  // no chunk was ever added.
  EXPECT_FALSE(reader.exhausted());
  // An unended last line can come out only from here on: for "y\nq", "q" might still grow until
  // the input is known to be over.
  reader.end();
  while (auto line = reader.next_line()) lines.push_back(*line);
  EXPECT_TRUE(reader.exhausted());
  EXPECT_EQ(reader.next_line(), std::nullopt);
  return lines;
}

TEST(LineReader, CutsLinesAcrossReadsAndKeepsAnUnendedLastLine) {
  for (const LinesCase& c : cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cut(c.chunks, 1), c.lines);
  }
}

TEST(LineReader, TheLinesDoNotDependOnHowTheInputIsChunkedOrWhenTheyAreTaken) {
  for (const LinesCase& c : cases()) {
    std::string input;
    for (const std::string& chunk : c.chunks) input += chunk;
    // Size 1 parts each CR from its LF, while 4096 and 8193 still split the line of 20000
    // characters over several chunks.
    for (const std::size_t size : {1u, 2u, 3u, 5u, 7u, 64u, 4096u, 8193u}) {
      std::vector<std::string> chunks;
      for (std::size_t at = 0; at < input.size(); at += size)
        chunks.push_back(input.substr(at, size));
      // At 1000, an input cut into fewer chunks is not drained until all of it has been added.
      for (const std::size_t drain_every : {1u, 2u, 5u, 1000u}) {
        SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(size) +
                     ", lines taken after every " + std::to_string(drain_every));
        EXPECT_EQ(cut(chunks, drain_every), c.lines);
      }
    }
  }
}

}  // namespace
}  // namespace tollvane
