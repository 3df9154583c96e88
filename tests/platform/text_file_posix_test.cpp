/*
 * Runs replace_text_file against real files in a fresh directory for each test and looks at what
 * is left: content, inode, owner, mode and directory entries. Two ways of writing are told apart
 * by the inode: a lone plain file is swapped for a new one by rename, while a file reached through
 * a link, or one with several names, is written where it is. Tests that set a size limit or close
 * the standard descriptors do so in a death-test child, as those changes last for the rest of the
 * process.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>  // makedev; <sys/types.h> has it elsewhere
#endif
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "death_test_checks.h"
#include "platform/text_file.h"

namespace tollvane {
namespace {

class TextFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/tollvane-file-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so it needs an array it may change, not a
    // literal.
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
    // The names are collected first, so nothing is removed while the directory is being read.
    // lstat looks at a link itself, so a link to a directory would be unlinked, not taken for one.
    // rmdir takes only an empty directory, which is enough because no test puts a file in one.
    for (const std::string& name : entries()) {
      const std::string path = dir_ + "/" + name;
      struct stat info {};
      if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        rmdir(path.c_str());
      } else {
        unlink(path.c_str());
      }
    }
    rmdir(dir_.c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // The order is the directory's own, so a test with several names sorts them or compares the
  // count.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    DIR* dir = opendir(dir_.c_str());
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static void write(const std::string& file, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the caller goes on.
    std::ofstream(file, std::ios::binary) << content;
  }

  std::string dir_;
};

TEST_F(TextFile, CreatesTheFileWithTheBytesAsTheyAre) {
  // Fixes the mask, so that the expected 0644 does not hang on the one the tests were started
  // with.
  const mode_t mask = umask(022);
  replace_text_file(path("requirements.txt"), "a==1\r\ncaf\xC3\xA9==2\n\n");
  umask(mask);
  EXPECT_EQ(read(path("requirements.txt")), "a==1\r\ncaf\xC3\xA9==2\n\n");
  struct stat info {};
  ASSERT_EQ(stat(path("requirements.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

TEST_F(TextFile, ReplacesAnOlderFileAndKeepsItsMode) {
  write(path("requirements.txt"), "old content that is longer than the new\n");
  // Differs from what a common mask gives a new file, so a replacement that did not take over the
  // mode would show.
  chmod(path("requirements.txt").c_str(), 0600);
  replace_text_file(path("requirements.txt"), "new\n");
  EXPECT_EQ(read(path("requirements.txt")), "new\n");
  struct stat info {};
  ASSERT_EQ(stat(path("requirements.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The kernel follows the link: what it leads to is written in place, and a link that leads
// nowhere makes no file there.
TEST_F(TextFile, ASymbolicLinkStaysAndWhatItLeadsToIsWrittenInPlace) {
  write(path("kept.txt"), "old content that is longer\n");
  struct stat before {};
  ASSERT_EQ(stat(path("kept.txt").c_str(), &before), 0);
  ASSERT_EQ(symlink("kept.txt", path("requirements.txt").c_str()), 0);
  replace_text_file(path("requirements.txt"), "new\n");
  struct stat info {};
  ASSERT_EQ(lstat(path("requirements.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(read(path("kept.txt")), "new\n");
  ASSERT_EQ(stat(path("kept.txt").c_str(), &info), 0);
  // A rename over the target would have given another inode.
  EXPECT_EQ(info.st_ino, before.st_ino);
  EXPECT_EQ(entries().size(), 2u);

  ASSERT_EQ(symlink("nowhere.txt", path("dangling.txt").c_str()), 0);
  try {
    replace_text_file(path("dangling.txt"), "new\n");
    ADD_FAILURE() << "a dangling link was written";
  } catch (const FileWriteError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write " + path("dangling.txt") + ": No such file or directory");
  }
  // kept.txt and the two links; nowhere.txt would be a fourth.
  EXPECT_EQ(entries().size(), 3u);
}

TEST_F(TextFile, ADirectoryInTheWayIsAnErrorAndLeavesNoTemporaryFile) {
  ASSERT_EQ(mkdir(path("requirements.txt").c_str(), 0755), 0);
  EXPECT_THROW(replace_text_file(path("requirements.txt"), "new\n"), FileWriteError);
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
  EXPECT_THROW(replace_text_file(path("missing/requirements.txt"), "new\n"), FileWriteError);
}

// The rename must not hand the file to us: as root the new file keeps owner, group and mode.
TEST_F(TextFile, AsRootTheReplacementKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  struct Case {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };
  for (const Case& c : {Case{65534, 65534, 0640}, Case{0, 65534, 02750}, Case{65534, 0, 04600}}) {
    SCOPED_TRACE(std::to_string(c.uid) + ":" + std::to_string(c.gid));
    write(path("requirements.txt"), "old\n");
    ASSERT_EQ(chown(path("requirements.txt").c_str(), c.uid, c.gid), 0);
    // Comes after chown, which can clear the set-user-ID and set-group-ID bits that the second and
    // third case carry between them.
    ASSERT_EQ(chmod(path("requirements.txt").c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(stat(path("requirements.txt").c_str(), &before), 0);
    replace_text_file(path("requirements.txt"), "new\n");
    struct stat after {};
    ASSERT_EQ(stat(path("requirements.txt").c_str(), &after), 0);
    EXPECT_EQ(read(path("requirements.txt")), "new\n");
    // Old and new file exist side by side until the rename, so the numbers cannot coincide by
    // reuse.
    EXPECT_NE(after.st_ino, before.st_ino) << "a lone plain file is replaced whole, by rename";
    EXPECT_EQ(after.st_uid, c.uid);
    EXPECT_EQ(after.st_gid, c.gid);
    // 07777 and not 0777, to take in the set-ID bits.
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
    unlink(path("requirements.txt").c_str());
  }
}

// A rename would move one name to a new file and leave other.txt with the old content. The shared
// inode and the link count of 2 show that both names still lead to one file.
TEST_F(TextFile, EveryLinkOfAHardLinkedFileSeesTheNewContent) {
  write(path("requirements.txt"), "old content that is longer than the new\n");
  ASSERT_EQ(link(path("requirements.txt").c_str(), path("other.txt").c_str()), 0);
  replace_text_file(path("requirements.txt"), "new\n");
  EXPECT_EQ(read(path("requirements.txt")), "new\n");
  EXPECT_EQ(read(path("other.txt")), "new\n");
  struct stat one {
  }, other{};
  ASSERT_EQ(stat(path("requirements.txt").c_str(), &one), 0);
  ASSERT_EQ(stat(path("other.txt").c_str(), &other), 0);
  EXPECT_EQ(one.st_ino, other.st_ino);
  EXPECT_EQ(one.st_nlink, 2u);
}

// Pointing requirements.txt at a null device is a way to switch snapshots off.
TEST_F(TextFile, ALinkToADeviceWritesToTheDeviceAndLeavesItsNode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a device node";
  ASSERT_EQ(mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  // The umask cuts the mode given to mknod, but not the one given to chmod.
  ASSERT_EQ(chmod(path("null").c_str(), 0666), 0);
  ASSERT_EQ(symlink("null", path("requirements.txt").c_str()), 0);
  replace_text_file(path("requirements.txt"), "new\n");
  struct stat info {};
  ASSERT_EQ(lstat(path("null").c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, makedev(1, 3));
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  std::vector<std::string> names = entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"null", "requirements.txt"}));
}

TEST_F(TextFile, AFifoGetsTheContentWhenReadAndIsAClearFailureWhenNot) {
  ASSERT_EQ(mkfifo(path("requirements.txt").c_str(), 0644), 0);
  // Nobody reads: a failure at once, not a wait for a reader that never comes.
  try {
    replace_text_file(path("requirements.txt"), "new\n");
    ADD_FAILURE() << "a FIFO that nobody reads was written";
  } catch (const FileWriteError& e) {
    EXPECT_STREQ(e.what(), ("cannot write " + path("requirements.txt") +
                            ": it is a FIFO that no process is reading")
                               .c_str());
  }
  // A reader: the content goes through the FIFO, which stays.
  const int reader = open(path("requirements.txt").c_str(), O_RDONLY | O_NONBLOCK);
  // Opened with O_NONBLOCK, so this end does not wait for a writer. The 4 bytes fit in the FIFO's
  // buffer, so one thread can write them and then read them.
  ASSERT_GE(reader, 0);
  replace_text_file(path("requirements.txt"), "new\n");
  char buffer[16] = {};
  // The global read, since the fixture's own hides it.
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer), "new\n");
  close(reader);
  struct stat info {};
  ASSERT_EQ(lstat(path("requirements.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

// Running as root, permissions stop nothing; a file size limit makes the write itself fail.
// A lone file fails in its temporary copy; a linked one, written in place, is checked first.
TEST_F(TextFile, AWriteOverTheSizeLimitLeavesTheOldFileWhole) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "with a second link" : "a lone file");
    write(path("requirements.txt"), "old==1\n");
    if (linked) {
      ASSERT_EQ(link(path("requirements.txt").c_str(), path("other.txt").c_str()), 0);
    }
    const std::string big(1 << 20, 'x');
    const auto child = [&] {
      // By default the signal would end the process; ignored, it lets the write fail with EFBIG,
      // whose text is looked for below.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      try {
        replace_text_file(path("requirements.txt"), big);
      } catch (const FileWriteError& e) {
        const std::string message = e.what();
        death_test::exit_checked({{"the failure names the size limit: " + message,
                                   message.find(": File too large") != std::string::npos}});
      }
      death_test::fail("the write over the limit did not fail");
    };
    // Run in a child, because the limit stays with the process and would hit later writes here.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read(path("requirements.txt")), "old==1\n");
    if (linked) {
      EXPECT_EQ(read(path("other.txt")), "old==1\n");
    }
    EXPECT_EQ(entries().size(), linked ? 2u : 1u);
    // In the first round there is no such file and the call fails without effect.
    unlink(path("other.txt").c_str());
  }
}

// Set by the signal a size limit raises in the middle of a write, when the writer's files are
// open: whether one of the standard descriptors was open then.
volatile sig_atomic_t size_signals = 0;
volatile sig_atomic_t standard_descriptor_open = 0;

// F_GETFD fails on a closed number and changes nothing on an open one. The flag is set and not
// cleared, so one sighting in either write stays. Once the handler returns, the interrupted write
// fails with EFBIG, and the counter shows that the check really ran.
void note_standard_descriptors(int) {
  size_signals = size_signals + 1;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) standard_descriptor_open = 1;
  }
}

// With 0, 1 and 2 closed, a file opened there would take in what is meant for that stream.
TEST_F(TextFile, NothingItOpensTakesTheNumberOfAClosedStandardStream) {
  write(path("old.txt"), "old\n");
  const auto child = [&] {
    signal(SIGXFSZ, note_standard_descriptors);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Copied first, so standard error can be put back for the report. After the closes the lowest
    // free number is 0, which the next plain open would return.
    const int saved_error = dup(2);
    close(0);
    close(1);
    close(2);
    int failed = 0;
    // The old file is open while its replacement is written; a new file is written alone.
    for (const char* name : {"old.txt", "new.txt"}) {
      try {
        replace_text_file(path(name), std::string(1 << 20, 'x'));
      } catch (const FileWriteError&) {
        ++failed;
      }
    }
    bool closed_after = true;
    // Looked at before dup2 opens 2 again.
    for (int fd = 0; fd <= 2; ++fd) closed_after = closed_after && fcntl(fd, F_GETFD) == -1;
    dup2(saved_error, 2);
    death_test::exit_checked(
        {{"both writes stopped at the size limit", failed == 2},
         {"the limit was met while writing", size_signals == 2},
         {"no standard descriptor was open meanwhile", standard_descriptor_open == 0},
         {"0, 1 and 2 are closed after", closed_after}});
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tollvane
