// Manual entry looks every typed name up among the installed ones: that must not grow with
// the size of the installation.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "run_state.h"
#include "survey/listing.h"
#include "upgrade/upgrade_list_selection.h"

namespace {

// Types the same answers over and over, then "done".
class TypingConsole : public tollvane::Console {
 public:
  TypingConsole(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  std::string prompt(std::string_view) override {
    return next_ < answers_.size() ? answers_[next_++] : "done";
  }
  void say(std::string_view) override {}
  // Needed before each pass that is to type the names again: next_ otherwise stays at the end, and
  // every prompt is answered "done" at once, with no name looked up.
  void rewind() { next_ = 0; }

 private:
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
};

tollvane::RunState installation(int packages) {
  std::string listing;
  for (int i = 0; i < packages; ++i) listing += "package-number-" + std::to_string(i) + "==1.0\n";
  tollvane::RunState state;
  // The text goes to the heap before it is cut, so its characters keep their address when the
  // state is moved out and views into it stay valid.
  state.installed_listing = std::make_unique<const std::string>(std::move(listing));
  state.installed_packages = tollvane::cut_lines(*state.installed_listing);
  return state;
}

void ManualEntryOfOneHundredNames(benchmark::State& state) {
  const int packages = static_cast<int>(state.range(0));
  tollvane::RunState run = installation(packages);
  run.update_choice = tollvane::Mode::manual;
  std::vector<std::string> answers;
  for (int i = 0; i < 100; ++i)
    answers.push_back("package-number-" + std::to_string(i * 7 % packages));
  TypingConsole console(answers);
  for (auto _ : state) {
    console.rewind();
    tollvane::upgrade_list_selection(run, console);
    benchmark::DoNotOptimize(run.update_packages.data());
  }
}
BENCHMARK(ManualEntryOfOneHundredNames)->Arg(100)->Arg(10000);

void ModeAll(benchmark::State& state) {
  tollvane::RunState run = installation(static_cast<int>(state.range(0)));
  run.update_choice = tollvane::Mode::all;
  TypingConsole console({});
  for (auto _ : state) {
    tollvane::upgrade_list_selection(run, console);
    benchmark::DoNotOptimize(run.update_packages.data());
  }
}
BENCHMARK(ModeAll)->Arg(100)->Arg(10000);

}  // namespace
