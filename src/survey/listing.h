#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "run_state.h"

namespace tollvane {

// A line of `pip freeze`, cut at "\n": "name==version", "name @ url", "-e PATH", "# comment".

// The entry without the carriage return that a CRLF line end leaves at its end.
std::string_view entry_text(std::string_view entry);

// Whether the entry, as entry_text gives it, names a package: it is not empty, not a comment
// ("#") and not an option line ("-e PATH", "-f LINK"; no package name starts with "-"). The
// others name nothing pip could upgrade by name, and an editable install is the user's own
// working copy.
bool names_a_package(std::string_view entry);

// The text of a freeze entry before its first "==": the bare name of "name==version". An entry
// without "==", such as the direct-URL form "name @ url", is its own name.
std::string_view name_part(std::string_view entry);

// The package a direct-URL entry "name @ url" installed, when " @ " comes before any "==".
std::optional<std::string_view> direct_url_name(std::string_view entry);

// A line of `pip list --outdated`: "name version latest type" in columns.

// The fields of `line`, split at runs of white space, with none at either end; views into it.
std::vector<std::string_view> split_fields(std::string_view line);

// The rows of an outdated listing, as views into `text`, which must outlive them: the text is
// cut at every "\n", the two heading pieces dropped, blank pieces skipped, and every other piece
// must be exactly four fields.
std::vector<OutdatedRow> parse_outdated_listing(std::string_view text);

}  // namespace tollvane
