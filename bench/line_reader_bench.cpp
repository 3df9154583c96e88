// How console input is cut into lines as it arrives in reads of 4 KiB: the time per byte must
// stay the same however long the input, one line or many.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line_reader.h"

namespace {

constexpr std::size_t kRead = 4096;

// Feeds `input` read by read, taking out every line that is complete, then ends the input.
std::size_t cut_as_it_arrives(std::string_view input) {
  tollvane::LineReader reader;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < input.size(); at += kRead) {
    reader.add(input.substr(at, kRead));
    while (auto line = reader.next_line()) {
      benchmark::DoNotOptimize(line->data());
      ++lines;
    }
  }
  reader.end();
  while (reader.next_line()) ++lines;
  return lines;
}

void run(benchmark::State& state, const std::string& input) {
  for (auto _ : state) benchmark::DoNotOptimize(cut_as_it_arrives(input));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.SetComplexityN(state.range(0));
}

// One line without a line end, as large as the argument in bytes.
void OneUnendedLine(benchmark::State& state) {
  run(state, std::string(static_cast<std::size_t>(state.range(0)), 'y'));
}
BENCHMARK(OneUnendedLine)->RangeMultiplier(4)->Range(1 << 20, 16 << 20)->Complexity(benchmark::oN);

// Answers of a few bytes each, as large as the argument in bytes altogether.
void ManyShortLines(benchmark::State& state) {
  std::string input;
  while (input.size() < static_cast<std::size_t>(state.range(0))) input += "y\r\n";
  run(state, input);
}
BENCHMARK(ManyShortLines)->RangeMultiplier(4)->Range(1 << 20, 16 << 20)->Complexity(benchmark::oN);

}  // namespace
