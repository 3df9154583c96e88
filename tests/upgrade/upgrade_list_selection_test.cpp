/*
 * Drives upgrade_list_selection through the three modes and checks the queue it leaves in the
 * RunState and what it writes. Each test sets the mode and the listings first, because the call
 * takes both from that state. Modes all and outdated work silently from a listing, while manual
 * mode asks the console for names until it reads "done". The queue holds views into the listing's
 * text, so the strings behind a listing must outlive the queue.
 */
#include "upgrade/upgrade_list_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "doubles.h"
#include "platform/console.h"
#include "survey/listing.h"
#include "texts.h"

namespace tollvane {
namespace {

using testing::ScriptedConsole;
using Answers = std::vector<std::string>;
using Names = std::vector<std::string_view>;

using texts::kAdded;
using texts::kManualPrompt;
using texts::kNotFound;

struct ListCase {
  const char* what;
  // An entry may still end in the "\r" of a CRLF line, and the list may close with an empty entry;
  // the selection has to cope with both.
  Names installed;
  Names queued;
};

TEST(UpgradeListSelection, ModeAllTakesTheNameOfEveryNonEmptyEntry) {
  // An entry with == is cut there, so "==1" leaves an empty name that is still queued, while an
  // empty entry is skipped. A direct-URL entry, with its at sign before any ==, stays whole. Just
  // one "\r" is dropped: "seven\r\r" becomes "seven\r". Only a "-" or "#" in the very first place
  // marks an option or comment, so " -e x" is kept.
  const std::vector<ListCase> cases = {
      {"names in listing order, empty entry skipped", {"b==1", "a==2", ""}, {"b", "a"}},
      {"CR stays with the version", {"b==1\r", ""}, {"b"}},
      {"entry without == is taken whole, without the CR of its line end",
       {"six\r", "seven\r\r", ""},
       {"six", "seven\r"}},
      {"a direct-URL entry is passed whole, so pip upgrades it from its own source",
       {"demo @ file:///d.whl\r", "six==1", ""},
       {"demo @ file:///d.whl", "six"}},
      {"a direct-URL entry whose URL holds == is passed whole too",
       {"pkg @ https://host/pkg-1.0-py3-none-any.whl?sig=YWJjZA==\r", ""},
       {"pkg @ https://host/pkg-1.0-py3-none-any.whl?sig=YWJjZA=="}},
      {"comments and option lines are no packages",
       {"-f https://wheels.example.org/\r", "# Editable install with no version control (ed==0.1)",
        "-e /src/ed", "-e\r", "-", "--find-links=x", "six==1", "#\r", ""},
       {"six"}},
      {"a blank CRLF line is empty", {"\r", "six==1\r", "\r", ""}, {"six"}},
      {"entry starting with == gives an empty name", {"==1", "==1\r", ""}, {"", ""}},
      {"blanks are no comment or option", {" -e x", " #x", ""}, {" -e x", " #x"}},
      {"only the empty entry", {""}, {}},
      {"duplicates kept", {"a==1", "a==1"}, {"a", "a"}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedConsole console;
    RunState state;
    state.update_choice = Mode::all;
    state.installed_packages = c.installed;
    // Must be gone after the call: the queue is replaced, not added to.
    state.update_packages = {"stale"};
    upgrade_list_selection(state, console);
    EXPECT_EQ(state.update_packages, c.queued);
    EXPECT_EQ(console.transcript, "");
  }
}

TEST(UpgradeListSelection, ModeOutdatedTakesTheFirstColumnInRowOrder) {
  ScriptedConsole console;
  RunState state;
  state.update_choice = Mode::outdated;
  // A package found only in this listing shows that mode outdated does not read it.
  state.installed_packages = {"ignored==1", ""};
  // The two "h" lines stand for the heading and are passed over. The name ends at the first blank,
  // so "alpha == x y" gives "alpha" and its == has no special meaning.
  state.outdated_packages =
      parse_outdated_listing("h\nh\nzeta 1 2 wheel\nalpha == x y\n", "pip list --outdated");
  upgrade_list_selection(state, console);
  EXPECT_EQ(state.update_packages, (Names{"zeta", "alpha"}));
  EXPECT_EQ(console.transcript, "");
}

struct ManualCase {
  const char* what;
  Answers answers;    // the last one must end the loop
  std::string lines;  // what follows each prompt, in order
  Names queued;
};

TEST(UpgradeListSelection, ManualEntryQueuesExactMatchesOnly) {
  // One listing serves all the cases. "done==1.0" is in it to show that the word that ends the
  // loop wins over a package of that name, and "pinned==2 @ x" that an at sign after == does not
  // make a direct-URL entry.
  const Names installed = {"-f https://wheels.example.org/\r",
                           "Django==4.2\r",
                           "six==1.16.0\r",
                           "done==1.0\r",
                           "-e /src/x\r",
                           "# a comment (x==1)\r",
                           "demo @ file:///demo.whl\r",
                           "pinned==2 @ x",
                           "signed @ https://host/signed.whl?sig=YWJjZA==\r",
                           "plain\r",
                           "\r",
                           ""};
  // The end word ignores case but not blanks, so "DoNe" ends the loop and " done" is looked up as
  // a name. Names are compared exactly: "Django" is found, "DJANGO" is not.
  const std::vector<ManualCase> cases = {
      {"done at once", {"done"}, "", {}},
      {"done in any case", {"six", "DoNe"}, kAdded, {"six"}},
      {"blanks around done make it a name", {" done", "done ", "done"}, kNotFound + kNotFound, {}},
      {"a package named done cannot be queued", {"Done"}, "", {}},
      {"case matters for names",
       {"django", "Django", "DJANGO", "done"},
       kNotFound + kAdded + kNotFound,
       {"Django"}},
      {"a whole entry never matches", {"six==1.16.0", "done"}, kNotFound, {}},
      {"the same name twice is queued twice",
       {"six", "six", "done"},
       kAdded + kAdded,
       {"six", "six"}},
      {"neither the empty entry nor a blank CRLF line is found",
       {"", "\r", "done"},
       kNotFound + kNotFound,
       {}},
      {"option lines and comments are not found",
       {"-e /src/x", "-e /src/x\r", "-f https://wheels.example.org/", "# a comment (x", "done"},
       kNotFound + kNotFound + kNotFound + kNotFound,
       {}},
      {"an entry without == is found without its CR",
       {"plain", "plain\r", "done"},
       kAdded + kNotFound,
       {"plain"}},
      {"a direct-URL install is found by its name and by its whole entry, without its CR, and "
       "either queues the whole entry",
       {"demo", "demo @ file:///demo.whl", "demo @ file:///demo.whl\r", "done"},
       kAdded + kAdded + kNotFound,
       {"demo @ file:///demo.whl", "demo @ file:///demo.whl"}},
      {"a direct-URL entry whose URL holds == is found whole, not cut at its ==",
       {"signed", "signed @ https://host/signed.whl?sig=YWJjZA==",
        "signed @ https://host/signed.whl?sig=YWJjZA", "done"},
       kAdded + kAdded + kNotFound,
       {"signed @ https://host/signed.whl?sig=YWJjZA==",
        "signed @ https://host/signed.whl?sig=YWJjZA=="}},
      {"an entry with == before its at is no direct-URL entry",
       {"pinned @ x", "pinned", "done"},
       kNotFound + kAdded,
       {"pinned"}},
  };
  for (const ManualCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedConsole console(c.answers);
    RunState state;
    state.update_choice = Mode::manual;
    state.installed_packages = installed;
    upgrade_list_selection(state, console);
    EXPECT_EQ(state.update_packages, c.queued);
    // What is queued is the listing's own text, not a copy of the answer.
    for (const std::string_view queued : state.update_packages) {
      // Compares addresses, because a view of the answer would hold the same characters and pass
      // the check above, yet break once that answer is replaced. Names and whole entries both
      // begin at the first character of their entry, so equal start addresses are enough.
      EXPECT_TRUE(std::any_of(installed.begin(), installed.end(), [&](std::string_view entry) {
        return queued.data() == entry.data();
      })) << queued;
    }
    // The answer that ended the loop stays as typed, "DoNe" and not "done".
    EXPECT_EQ(state.update_input, c.answers.back());
    EXPECT_EQ(console.unread(), 0u);
    // Each answer brings one prompt; the expected lines are matched in order between them.
    std::string rest = console.transcript;
    std::string seen;
    std::size_t prompts = 0;
    // Cuts the transcript at each prompt and collects what lies between. For the answers "six" and
    // "DoNe" the first pass finds nothing before the prompt, the second finds kAdded, and prompts
    // ends at 2.
    for (std::size_t at; (at = rest.find(kManualPrompt)) != std::string::npos;) {
      seen += rest.substr(0, at);
      rest.erase(0, at + kManualPrompt.size());
      ++prompts;
    }
    EXPECT_EQ(prompts, c.answers.size());
    // By now rest holds what came after the last prompt; adding it makes any line written after
    // "done" fail the comparison.
    EXPECT_EQ(seen + rest, c.lines);
  }
}

TEST(UpgradeListSelection, ManualEntryFindsEveryNameOfALargeInstallationAndNothingElse) {
  std::vector<std::string> entries;
  std::vector<std::string> expected;  // a direct-URL install's name queues its whole entry
  Answers answers;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "pkg-" + std::to_string(i);
    entries.push_back(i % 3 == 0 ? name + " @ file:///" + name + ".whl" : name + "==1.0");
    expected.push_back(i % 3 == 0 ? entries.back() : name);
    answers.push_back(name);
    answers.push_back(name + "-missing");
  }
  // The views are taken only once entries is complete: growing the vector can move its strings,
  // and the characters of short ones move with them.
  const Names installed(entries.begin(), entries.end());
  const Names queued(expected.begin(), expected.end());
  answers.push_back("done");
  ScriptedConsole console(answers);
  RunState state;
  state.update_choice = Mode::manual;
  state.installed_packages = installed;
  upgrade_list_selection(state, console);
  EXPECT_EQ(state.update_packages, queued);
  EXPECT_EQ(console.unread(), 0u);
}

TEST(UpgradeListSelection, AnEntryStartingWithDoubleEqualsLetsAnEmptyAnswerBeFound) {
  ScriptedConsole console({"", "done"});
  RunState state;
  state.update_choice = Mode::manual;
  // The empty answer matches the empty name in front of "==1.0", not the empty entry at the end,
  // which is never found.
  state.installed_packages = {"six==1.16.0\r", "==1.0\r", ""};
  upgrade_list_selection(state, console);
  EXPECT_EQ(state.update_packages, (Names{""}));
  EXPECT_EQ(console.transcript, kManualPrompt + kAdded + kManualPrompt);
}

TEST(UpgradeListSelection, NoEmptyEntryMeansAnEmptyAnswerIsNotFound) {
  ScriptedConsole console({"", "done"});
  RunState state;
  state.update_choice = Mode::manual;
  state.installed_packages = {"six==1.16.0"};
  upgrade_list_selection(state, console);
  EXPECT_TRUE(state.update_packages.empty());
  EXPECT_EQ(console.transcript, kManualPrompt + kNotFound + kManualPrompt);
}

// The first answer is found and the loop asks again with nothing left to read; the exception must
// come through rather than count as "done".
TEST(UpgradeListSelection, EndOfInputInManualEntryIsAFailure) {
  ScriptedConsole console({"six"});
  RunState state;
  state.update_choice = Mode::manual;
  state.installed_packages = {"six==1.16.0"};
  EXPECT_THROW(upgrade_list_selection(state, console), EndOfInput);
}

}  // namespace
}  // namespace tollvane
