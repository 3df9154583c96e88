// The upgrade list selection over any freeze listing. Mode all queues, in order, the text before
// the first "==" of every entry that names a package, an entry's CR LF line end dropped first;
// manual entry accepts exactly those names and the names of direct-URL entries, each found by a
// plain scan here, never an empty entry, a comment or an option line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "pip/pip_run.h"
#include "platform/console.h"
#include "run_state.h"
#include "upgrade/upgrade_list_selection.h"

namespace {

class Answers : public tollvane::Console {
 public:
  explicit Answers(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  std::string prompt(std::string_view) override {
    return next_ < answers_.size() ? answers_[next_++] : "done";
  }
  void say(std::string_view line) override { said.emplace_back(line); }
  std::vector<std::string> said;

 private:
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
};

std::string_view without_cr(std::string_view entry) {
  if (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
  return entry;
}

bool names_something(std::string_view entry) {
  return !entry.empty() && entry.front() != '#' && entry.front() != '-';
}

bool is_done(std::string answer) {
  for (char& c : answer) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return answer == "done";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string listing(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> entries = tollvane::cut_lines(listing);

  std::vector<std::string_view> expected;
  std::vector<std::string_view> accepted;
  for (const std::string_view raw : entries) {
    const std::string_view entry = without_cr(raw);
    if (!names_something(entry)) continue;
    const std::size_t pin = entry.find("==");
    expected.push_back(entry.substr(0, pin));
    accepted.push_back(expected.back());
    const std::size_t at = entry.find(" @ ");
    if (at != std::string_view::npos && (pin == std::string_view::npos || at < pin)) {
      accepted.push_back(entry.substr(0, at));
    }
  }

  {
    tollvane::RunState state;
    state.update_choice = tollvane::Mode::all;
    state.installed_packages = entries;
    Answers console({});
    tollvane::upgrade_list_selection(state, console);
    FUZZ_REQUIRE(state.update_packages == expected);
    FUZZ_REQUIRE(console.said.empty());
  }

  // Every entry, with and without its CR, every name and a few near misses, as typed answers.
  std::vector<std::string> answers;
  for (const std::string_view raw : entries) {
    answers.emplace_back(raw);
    answers.emplace_back(without_cr(raw));
    answers.push_back(std::string(without_cr(raw)) + " ");
  }
  for (const std::string_view name : accepted) answers.emplace_back(name);
  answers.emplace_back("");
  answers.erase(std::remove_if(answers.begin(), answers.end(), is_done), answers.end());

  tollvane::RunState state;
  state.update_choice = tollvane::Mode::manual;
  state.installed_packages = entries;
  Answers console(answers);
  tollvane::upgrade_list_selection(state, console);
  FUZZ_REQUIRE(console.said.size() == answers.size());
  std::vector<std::string_view> queued;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const bool found = std::find(accepted.begin(), accepted.end(), answers[i]) != accepted.end();
    FUZZ_REQUIRE(console.said[i] ==
                 (found ? "Added that to the update queue!" : "Package not found."));
    if (found) queued.emplace_back(answers[i]);
  }
  FUZZ_REQUIRE(state.update_packages == queued);
  // What is queued is the listing's own text.
  for (const std::string_view name : state.update_packages) {
    FUZZ_REQUIRE(name.empty() || (name.data() >= listing.data() &&
                                  name.data() + name.size() <= listing.data() + listing.size()));
  }
  return 0;
}
