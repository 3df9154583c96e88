// The line reader: however the input is cut into chunks, and whenever lines are asked for in
// between, it gives the lines the whole input gives, and those are the input cut at "\n" with a
// "\r" before it dropped and an empty remainder not counted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/line_reader.h"

namespace {

// The one place that calls tollvane.
class Reader {
 public:
  void add(std::string_view bytes) { reader_.add(bytes); }
  void end() { reader_.end(); }
  bool exhausted() const { return reader_.exhausted(); }
  std::optional<std::string> next_line() {
    auto line = reader_.next_line();
    if (!line) return std::nullopt;
    return std::string(*line);
  }

 private:
  tollvane::LineReader reader_;
};

void drain(Reader& reader, std::vector<std::string>& lines) {
  while (auto line = reader.next_line()) lines.push_back(std::move(*line));
}

std::vector<std::string> expected_lines(std::string_view input) {
  std::vector<std::string> lines = fuzz::split_at(input, '\n');
  std::string rest = std::move(lines.back());
  lines.pop_back();
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  if (!rest.empty()) lines.push_back(std::move(rest));
  return lines;
}

}  // namespace

// The data: a count of chunks (first byte, mod 16), one byte per chunk (low 7 bits its length,
// the high bit: ask for lines after adding it), and then the input, whose rest is the last chunk.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunks = std::min<std::size_t>(data[0] % 16u, size - 1);
  const std::uint8_t* controls = data + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1 + chunks), size - 1 - chunks);

  Reader whole;
  std::vector<std::string> whole_lines;
  whole.add(input);
  drain(whole, whole_lines);
  FUZZ_REQUIRE(!whole.exhausted());
  whole.end();
  drain(whole, whole_lines);
  FUZZ_REQUIRE(whole.exhausted());
  FUZZ_REQUIRE(!whole.next_line().has_value());
  FUZZ_REQUIRE(whole_lines == expected_lines(input));

  Reader chunked;
  std::vector<std::string> chunked_lines;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::size_t length = std::min<std::size_t>(controls[i] & 0x7Fu, input.size() - pos);
    chunked.add(input.substr(pos, length));
    pos += length;
    if (controls[i] & 0x80u) drain(chunked, chunked_lines);
    FUZZ_REQUIRE(!chunked.exhausted());
  }
  chunked.add(input.substr(pos));
  chunked.end();
  drain(chunked, chunked_lines);
  FUZZ_REQUIRE(chunked.exhausted());
  FUZZ_REQUIRE(chunked_lines == whole_lines);
  return 0;
}
