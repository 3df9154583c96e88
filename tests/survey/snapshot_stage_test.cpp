/*
 * Runs the snapshot stage on its own: it always asks pip for the freeze listing, keeps the entries
 * in the run state, and writes requirements.txt only when the freeze switch is on. The entries are
 * views into a listing that the state holds as well, so the two have to move together. A pip
 * failure is reported and becomes Quit, while other failures leave the stage as their own
 * exceptions.
 */
#include "survey/snapshot_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doubles.h"
#include "pip/pip_run.h"
#include "run_end.h"
#include "survey/listing.h"
#include "texts.h"

namespace tollvane {
namespace {

using testing::RecordingTextFiles;
using testing::Reply;
using testing::ScriptedConsole;
using testing::ScriptedProcessRunner;

using namespace texts;

// The console comes before the runner because the runner is built from it.
struct Stage {
  ScriptedConsole console;
  ScriptedProcessRunner runner{console};
  RecordingTextFiles files;
  RunState state;

  Stage(bool freeze, Reply freeze_reply) {
    state.freeze = freeze;
    runner.replies[{"pip", "freeze"}] = std::move(freeze_reply);
  }
  void stage() { snapshot_stage(state, console, runner, files); }
};

// The packages are needed later whether or not a file is wanted, so pip runs in both cases. The
// final line feed leaves an empty last entry in the list.
TEST(SnapshotStage, SwitchOffListsPackagesButWritesNoFile) {
  Stage run(false, Reply{"a==1\nb==2\n"});
  run.stage();
  EXPECT_EQ(run.console.transcript, kStage1 + "[pip freeze]\n");
  EXPECT_EQ(run.state.installed_packages, (std::vector<std::string_view>{"a==1", "b==2", ""}));
  EXPECT_TRUE(run.files.files.empty());
}

// Python would write the pipe in the locale's encoding, verbose pip 18 and 19 their temporary
// directories into it, and pip would ask for a login where nobody sees it; the install run is
// not a listing.
TEST(SnapshotStage, TheListingIsAskedForInUtf8WithNothingElseAndNoQuestions) {
  Stage run(false, Reply{"a==1\n"});
  run.stage();
  ASSERT_EQ(run.runner.environments.size(), 1u);
  EXPECT_EQ(run.runner.environments[0], (EnvironmentOverrides{{"PYTHONIOENCODING", "utf-8"},
                                                              {"PIP_NO_INPUT", "1"},
                                                              {"PIP_QUIET", "0"},
                                                              {"PIP_VERBOSE", "0"}}));
}

TEST(SnapshotStage, TheEntriesStayValidWhenTheRunStateMoves) {
  // Short enough to sit inside a std::string, where a move would take the characters along.
  Stage run(false, Reply{"a==1\nb\n"});
  run.stage();
  RunState moved(std::move(run.state));
  RunState again;
  again = std::move(moved);
  ASSERT_TRUE(again.installed_listing);
  const std::string& text = *again.installed_listing;
  EXPECT_EQ(again.installed_packages, (std::vector<std::string_view>{"a==1", "b", ""}));
  // Equal content alone would not show where the views point, so each is checked to lie inside the
  // text the last state holds. The empty last entry may sit right at its end.
  for (const std::string_view entry : again.installed_packages) {
    EXPECT_GE(entry.data(), text.data());
    EXPECT_LE(entry.data() + entry.size(), text.data() + text.size());
  }
}

struct FileCase {
  const char* what;
  std::string output;
  std::string file;
};

// Each piece gets a line feed, including the empty one after a final line feed, so the file has
// one line feed more than pip's output. Empty output is one empty piece and gives "\n".
TEST(SnapshotStage, SwitchOnWritesEveryEntryFollowedByALineFeed) {
  const std::vector<FileCase> cases = {
      {"two lines", "a==1\nb==2\n", "a==1\nb==2\n\n"},
      {"CRLF lines keep their CR", "a==1\r\nb==2\r\n", "a==1\r\nb==2\r\n\n"},
      {"no final line end", "a==1\nb==2", "a==1\nb==2\n"},
      {"empty output", "", "\n"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    Stage run(true, Reply{c.output});
    run.stage();
    EXPECT_EQ(run.console.transcript, kStage1 + kFreezing + "[pip freeze]\n" + kFrozen);
    EXPECT_EQ(run.files.files.at("requirements.txt"), c.file);
  }
}

TEST(SnapshotStage, FailedFreezeIsReportedAndQuitsWithoutTouchingTheFile) {
  // Pip wrote something before it failed; that partial listing must not replace an earlier file.
  Stage run(true, Reply{"partial\n", 1});
  EXPECT_THROW(run.stage(), Quit);
  EXPECT_EQ(run.console.transcript,
            kStage1 + kFreezing + "[pip freeze]\n" +
                "Error: Command '['pip', 'freeze']' returned non-zero exit status 1.\n");
  EXPECT_TRUE(run.files.files.empty());
}

// None of these becomes an "Error:" line and a Quit; the caller gets the exception itself.
TEST(SnapshotStage, UnexpectedFailuresPassThrough) {
  {
    SCOPED_TRACE("no pip");
    Stage run(false, Reply{});
    run.runner.missing = true;
    EXPECT_THROW(run.stage(), ProgramNotStarted);
  }
  {
    SCOPED_TRACE("invalid UTF-8");
    // 0xE9 opens a three-byte UTF-8 sequence, but "=" follows, so the listing is rejected before
    // any file is written.
    Stage run(true, Reply{"caf\xE9==1\n"});
    EXPECT_THROW(run.stage(), UnreadableListing);
    EXPECT_TRUE(run.files.files.empty());
  }
  {
    SCOPED_TRACE("the file cannot be written");
    Stage run(true, Reply{"a==1\n"});
    run.files.fail = true;
    EXPECT_THROW(run.stage(), FileWriteError);
    // The write comes after pip's run and before the text that reports success, so that text is
    // absent here.
    EXPECT_EQ(run.console.transcript, kStage1 + kFreezing + "[pip freeze]\n");
  }
}

}  // namespace
}  // namespace tollvane
