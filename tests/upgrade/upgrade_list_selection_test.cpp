#include "upgrade/upgrade_list_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles.h"
#include "platform/console.h"

namespace tollvane {
namespace {

using testing::ScriptedConsole;
using Names = std::vector<std::string>;

const std::string kManualPrompt =
    "Enter the name of a package to upgrade (or 'done' when finished): ";
const std::string kAdded = "Added that to the update queue!\n";
const std::string kNotFound = "Package not found.\n";

TEST(NamePart, IsTheTextBeforeTheFirstDoubleEquals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"requests==2.31.0", "requests"},
      {"requests==2.31.0\r", "requests"},
      {"-e git+https://example.invalid/x.git#egg=x", "-e git+https://example.invalid/x.git#egg=x"},
      {"demo @ file:///tmp/demo-1.0-py3-none-any.whl#sha256=ab==\r", "demo"},
      {"six\r", "six\r"},
      {"==1.0", ""},
      {"a==1==2", "a"},
      {"a=1", "a=1"},
      {"", ""},
  };
  for (const auto& [entry, name] : cases) EXPECT_EQ(name_part(entry), name) << entry;
}

struct ListCase {
  const char* what;
  Names installed;
  Names queued;
};

TEST(UpgradeListSelection, ModeAllTakesTheNameOfEveryNonEmptyEntry) {
  const std::vector<ListCase> cases = {
      {"names in listing order, empty entry skipped", {"b==1", "a==2", ""}, {"b", "a"}},
      {"CR stays with the version", {"b==1\r", ""}, {"b"}},
      {"entry without == is taken whole", {"six\r", ""}, {"six\r"}},
      {"direct URL gives its name", {"demo @ file:///d.whl\r", ""}, {"demo"}},
      {"comments and editable installs are no packages",
       {"# Editable install with no version control (ed==0.1)", "-e /src/ed", "six==1", ""},
       {"six"}},
      {"entry starting with == gives an empty name", {"==1", ""}, {""}},
      {"only the empty entry", {""}, {}},
      {"duplicates kept", {"a==1", "a==1"}, {"a", "a"}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedConsole console;
    RunState state;
    state.update_choice = Mode::all;
    state.installed_packages = c.installed;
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
  state.installed_packages = {"ignored==1", ""};
  state.outdated_packages = {{"zeta", "1", "2", "wheel"}, {"alpha", "==", "", ""}};
  upgrade_list_selection(state, console);
  EXPECT_EQ(state.update_packages, (Names{"zeta", "alpha"}));
  EXPECT_EQ(console.transcript, "");
}

struct ManualCase {
  const char* what;
  Names answers;      // the last one must end the loop
  std::string lines;  // what follows each prompt, in order
  Names queued;
};

TEST(UpgradeListSelection, ManualEntryQueuesExactMatchesOnly) {
  const Names installed = {"Django==4.2\r",
                           "six==1.16.0\r",
                           "done==1.0\r",
                           "-e /src/x\r",
                           "demo @ file:///demo.whl\r",
                           "\r",
                           ""};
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
      {"empty answer matches the empty entry", {"", "done"}, kAdded, {""}},
      {"entry without == matches with its CR",
       {"-e /src/x\r", "-e /src/x", "done"},
       kAdded + kNotFound,
       {"-e /src/x\r"}},
  };
  for (const ManualCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedConsole console(c.answers);
    RunState state;
    state.update_choice = Mode::manual;
    state.installed_packages = installed;
    upgrade_list_selection(state, console);
    EXPECT_EQ(state.update_packages, c.queued);
    EXPECT_EQ(state.update_input, c.answers.back());
    EXPECT_EQ(console.unread(), 0u);
    // Each answer brings one prompt; the expected lines are matched in order between them.
    std::string rest = console.transcript;
    std::string seen;
    std::size_t prompts = 0;
    for (std::size_t at; (at = rest.find(kManualPrompt)) != std::string::npos;) {
      seen += rest.substr(0, at);
      rest.erase(0, at + kManualPrompt.size());
      ++prompts;
    }
    EXPECT_EQ(prompts, c.answers.size());
    EXPECT_EQ(seen + rest, c.lines);
  }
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

TEST(UpgradeListSelection, EndOfInputInManualEntryIsAFailure) {
  ScriptedConsole console({"six"});
  RunState state;
  state.update_choice = Mode::manual;
  state.installed_packages = {"six==1.16.0"};
  EXPECT_THROW(upgrade_list_selection(state, console), EndOfInput);
}

}  // namespace
}  // namespace tollvane
