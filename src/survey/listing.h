#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "pip/pip_run.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "run_state.h"

namespace tollvane {

// pip printed something the survey cannot take apart.
class UnreadableListing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws UnreadableListing unless `bytes` is UTF-8; `command` names the listing in the error.
void check_utf8(std::string_view bytes, std::string_view command);

// The standard output of a listing run of pip, through check_output, and checked as check_utf8
// does. A CalledProcessError is reported as one "Error: " line and ends the run (throws Quit):
// without the listing there is nothing to go on with.
ListingText read_listing(const Args& command, Console& console, ProcessRunner& runner,
                         const EnvironmentOverrides& overrides = {});

// Both listings are lines: their text cut at every "\n" and nowhere else, nothing trimmed, so
// text ending in "\n" gives an empty last line and empty text gives one empty line.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  // The next line, a view into the text; none once the last one was given.
  std::optional<std::string_view> next();
  // How many lines the whole text has.
  std::size_t count() const;

 private:
  std::string_view text_;
  std::size_t start_ = 0;
  bool done_ = false;
};

// Every line of `text`, as LineCursor gives them.
std::vector<std::string_view> cut_lines(std::string_view text);

// A line of `pip freeze`, cut at "\n": "name==version", "name @ url", "-e PATH", "# comment".

// The entry without the carriage return that a CRLF line end leaves at its end.
std::string_view entry_text(std::string_view entry);

// Whether the entry, as entry_text gives it, names a package: it is not empty, not a comment
// ("#") and not an option line ("-e PATH", "-f LINK"; no package name starts with "-"). The
// others name nothing pip could upgrade by name, and an editable install is the user's own
// working copy.
bool names_a_package(std::string_view entry);

// Calls `visit` with the entry_text of every entry that names a package, in order.
template <typename Visit>
void for_each_named_entry(const std::vector<std::string_view>& entries, Visit visit) {
  for (const std::string_view entry : entries) {
    const std::string_view text = entry_text(entry);
    if (names_a_package(text)) visit(text);
  }
}

// The text of a freeze entry before its first "==": the bare name of "name==version". An entry
// without "==" is its own name.
std::string_view name_part(std::string_view entry);

// The package a direct-URL entry "name @ url" installed, when " @ " comes before any "==".
std::optional<std::string_view> direct_url_name(std::string_view entry);

// What pip is given to upgrade the package of an entry: a direct-URL entry whole, whatever its
// URL holds ("==" included), so that pip upgrades it from where it came and not from the index;
// any other entry's name_part.
std::string_view upgrade_name(std::string_view entry);

// A line of `pip list --outdated`: "name version latest type" in columns.

// The fields of `line`, split at runs of white space, with none at either end: views into it,
// put into `fields` up to its size, without allocating; how many it holds. Past that many
// fields the rest of the line is not looked at.
std::size_t split_fields(std::string_view line, std::span<std::string_view> fields);

// The rows of an outdated listing, as views into `text`, which must outlive them: of its lines,
// the two headings are dropped, blank lines skipped, and every other line must be exactly four
// fields, else UnreadableListing names `command`.
std::vector<OutdatedRow> parse_outdated_listing(std::string_view text, std::string_view command);

}  // namespace tollvane
