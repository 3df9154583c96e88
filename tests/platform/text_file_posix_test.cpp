#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text_file.h"

namespace tollvane {
namespace {

class TextFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/tollvane-file-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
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
    std::ofstream(file, std::ios::binary) << content;
  }

  std::string dir_;
};

TEST_F(TextFile, CreatesTheFileWithTheBytesAsTheyAre) {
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
  chmod(path("requirements.txt").c_str(), 0600);
  replace_text_file(path("requirements.txt"), "new\n");
  EXPECT_EQ(read(path("requirements.txt")), "new\n");
  struct stat info {};
  ASSERT_EQ(stat(path("requirements.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TextFile, ASymbolicLinkStaysAndItsTargetIsReplaced) {
  write(path("kept.txt"), "old\n");
  ASSERT_EQ(symlink("kept.txt", path("requirements.txt").c_str()), 0);
  replace_text_file(path("requirements.txt"), "new\n");
  struct stat info {};
  ASSERT_EQ(lstat(path("requirements.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(read(path("kept.txt")), "new\n");
  EXPECT_EQ(entries().size(), 2u);
}

TEST_F(TextFile, ADirectoryInTheWayIsAnErrorAndLeavesNoTemporaryFile) {
  ASSERT_EQ(mkdir(path("requirements.txt").c_str(), 0755), 0);
  EXPECT_THROW(replace_text_file(path("requirements.txt"), "new\n"), FileWriteError);
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
  EXPECT_THROW(replace_text_file(path("missing/requirements.txt"), "new\n"), FileWriteError);
}

// Running as root, permissions stop nothing; a file size limit makes the write itself fail.
TEST_F(TextFile, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  write(path("requirements.txt"), "old==1\n");
  const std::string big(1 << 20, 'x');
  const auto child = [&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      replace_text_file(path("requirements.txt"), big);
    } catch (const FileWriteError& e) {
      const std::string message = e.what();
      std::_Exit(message.find("File too large") != std::string::npos ? 3 : 4);
    }
    std::_Exit(5);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(read(path("requirements.txt")), "old==1\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

}  // namespace
}  // namespace tollvane
