// How long the survey takes to take apart pip's listings of a large installation.
#include <benchmark/benchmark.h>

#include <string>

#include "survey/listing.h"

namespace {

// Builds listings in memory and times the decoding of each form: a UTF-8 check and a cut into
// lines for the freeze form, a UTF-8 check and a parse into rows for the outdated one. Each
// benchmark makes its listing once, before the timed loop, so that only decoding is timed, and
// turns the listing's size into a rate of bytes.
std::string freeze_listing(int packages) {
  std::string out;
  for (int i = 0; i < packages; ++i)
    out += "package-number-" + std::to_string(i) + "==1.2." + std::to_string(i) + "\r\n";
  return out;
}

std::string outdated_listing(int packages) {
  // The parser never takes the first two lines as rows, so without these headings two packages
  // would go missing.
  std::string out = "Package Version Latest Type\n------- ------- ------ -----\n";
  for (int i = 0; i < packages; ++i) {
    out += "package-number-" + std::to_string(i) + "     1.2." + std::to_string(i) +
           "    1.3.0   wheel\r\n";
  }
  return out;
}

void DecodeFreezeListing(benchmark::State& state) {
  const std::string bytes = freeze_listing(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tollvane::check_utf8(bytes, "pip freeze");
    benchmark::DoNotOptimize(tollvane::cut_lines(bytes));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(DecodeFreezeListing)->Arg(100)->Arg(10000);

void ParseOutdatedListing(benchmark::State& state) {
  const std::string bytes = outdated_listing(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tollvane::check_utf8(bytes, "pip list --outdated");
    benchmark::DoNotOptimize(tollvane::parse_outdated_listing(bytes, "pip list --outdated"));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(ParseOutdatedListing)->Arg(100)->Arg(10000);

}  // namespace
