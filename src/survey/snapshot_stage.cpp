#include "survey/snapshot_stage.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "pip/pip_commands.h"
#include "pip/pip_run.h"
#include "survey/listing.h"

namespace tollvane {

namespace {

// pip reads a requirements file in the locale's character set (the ANSI code page on Windows, or
// UTF-8 in Python's UTF-8 mode, the default from Python 3.15), unless a coding comment in its
// first two lines names one. ASCII reads the same in all of them; anything else is declared as
// the UTF-8 pip gave us, which every pip then reads alike and which holds every entry.
constexpr std::string_view kUtf8Declaration = "# -*- coding: utf-8 -*-\n";

bool ascii_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

void snapshot_stage(RunState& state, Console& console, ProcessRunner& runner, TextFiles& files) {
  console.say(
      "Please wait while we check your python packages as you requested... (Stage 1 of 2)...");
  if (state.freeze) console.say("Freezing your python packages to a requirements.txt file ...");

  ListingText listing = read_listing(freeze_command(), console, runner, freeze_environment());

  if (state.freeze) {
    // The entries, each followed by a line end, are the listing itself and one line end more.
    // Written before the entries are cut, so the copy and the entries are never held together.
    const std::string_view declaration = ascii_only(*listing) ? "" : kUtf8Declaration;
    std::string content;
    content.reserve(declaration.size() + listing->size() + 1);
    content.append(declaration).append(*listing).push_back('\n');
    // Replaced whole where the file system allows it: a failed write must not cost the user an
    // older snapshot.
    files.replace("requirements.txt", content);
    console.say("Done freezing your packages to a requirements.txt file");
  }

  state.installed_packages = cut_lines(*listing);
  state.installed_listing = std::move(listing);
}

}  // namespace tollvane
