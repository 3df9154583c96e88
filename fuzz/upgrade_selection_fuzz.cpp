// The upgrade list selection over any freeze listing, against the rule as the manual page and
// the README give it, read here straight off the bytes:
// - The listing is lines, between line feeds. An entry is a line without the one carriage
//   return that may end it.
// - An entry names a package unless it is empty, a comment (it starts with "#") or an option
//   line (it starts with "-").
// - Mode all queues, in listing order, one text per entry that names a package: the entry
//   whole when it is "NAME @ URL" (a blank, "@" and a blank before any "=="), else the text in
//   front of its first "==" (the whole entry when it has none).
// - Manual entry accepts exactly the texts mode all would queue and the NAME of each "NAME @
//   URL" entry, matched as typed; nothing else. It queues what mode all queues for the first
//   entry, in listing order, that the typed text names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "platform/console.h"
#include "run_state.h"
#include "texts.h"
#include "upgrade/upgrade_list_selection.h"

namespace {

class Answers : public tollvane::Console {
 public:
  explicit Answers(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  std::string prompt(std::string_view) override {
    return next_ < answers_.size() ? answers_[next_++] : "done";
  }
  // As tests/texts.h holds a line: with its "\n".
  void say(std::string_view line) override { said.push_back(std::string(line) + "\n"); }
  std::vector<std::string> said;

 private:
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
};

// One entry of the listing, with what the rule makes of it.
struct Entry {
  std::string_view line;  // as the listing holds it
  std::string_view text;
  bool names_a_package = false;
  std::string_view queued;                   // what mode all queues for it
  std::optional<std::string_view> url_name;  // NAME, when it is "NAME @ URL"
};

Entry read_entry(std::string_view line) {
  Entry e;
  e.line = line;
  e.text =
      line.size() > 0 && line[line.size() - 1] == '\r' ? line.substr(0, line.size() - 1) : line;
  e.names_a_package = !e.text.empty() && e.text[0] != '#' && e.text[0] != '-';
  std::size_t pin = e.text.size();
  std::size_t at = e.text.size();
  for (std::size_t i = 0; i + 1 < e.text.size(); ++i) {
    if (pin == e.text.size() && e.text[i] == '=' && e.text[i + 1] == '=') pin = i;
    if (at == e.text.size() && i + 2 < e.text.size() && e.text.substr(i, 3) == " @ ") at = i;
  }
  if (at < pin) e.url_name = e.text.substr(0, at);
  e.queued = e.url_name ? e.text : e.text.substr(0, pin);
  return e;
}

// The entries of the listing, one per line feed and one more, read byte by byte.
std::vector<Entry> read_listing(std::string_view listing) {
  std::vector<Entry> entries;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= listing.size(); ++i) {
    if (i == listing.size() || listing[i] == '\n') {
      entries.push_back(read_entry(listing.substr(start, i - start)));
      start = i + 1;
    }
  }
  return entries;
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
  const std::vector<Entry> read = read_listing(listing);
  std::vector<std::string_view> entries;
  std::vector<std::string_view> expected;
  // What may be typed, and what it queues, in listing order.
  std::vector<std::pair<std::string_view, std::string_view>> accepted;
  for (const Entry& e : read) {
    entries.push_back(e.line);
    if (!e.names_a_package) continue;
    expected.push_back(e.queued);
    accepted.emplace_back(e.queued, e.queued);
    if (e.url_name) accepted.emplace_back(*e.url_name, e.queued);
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
  for (const Entry& e : read) {
    answers.emplace_back(e.line);
    answers.emplace_back(e.text);
    answers.push_back(std::string(e.text) + " ");
  }
  for (const auto& [typed, queued] : accepted) answers.emplace_back(typed);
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
    const auto found = std::find_if(accepted.begin(), accepted.end(),
                                    [&](const auto& name) { return name.first == answers[i]; });
    const bool added = found != accepted.end();
    FUZZ_REQUIRE(console.said[i] == (added ? tollvane::texts::kAdded : tollvane::texts::kNotFound));
    if (added) queued.push_back(found->second);
  }
  FUZZ_REQUIRE(state.update_packages == queued);
  // What is queued is the listing's own text.
  for (const std::string_view name : state.update_packages) {
    FUZZ_REQUIRE(name.empty() || (name.data() >= listing.data() &&
                                  name.data() + name.size() <= listing.data() + listing.size()));
  }
  return 0;
}
