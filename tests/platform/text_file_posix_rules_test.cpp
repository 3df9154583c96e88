#include "platform/text_file_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tollvane {
namespace {

// Where the kernel has no protection of shared directories, a file another user planted in
// one is refused, as Linux's protected_regular and protected_fifos refuse it.
TEST(PlantedFile, RefusedOnlyInASharedDirectoryFromAThirdUser) {
  constexpr uid_t us = 1000;
  constexpr uid_t owner = 2000;  // of the directory
  constexpr uid_t other = 3000;
  struct Case {
    const char* what;
    mode_t directory_mode;
    uid_t file_owner;
    mode_t file_type;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"another user's file in /tmp", 01777, other, S_IFREG, true},
      {"another user's FIFO in /tmp", 01777, other, S_IFIFO, true},
      {"our own file", 01777, us, S_IFREG, false},
      {"the directory owner's file", 01777, owner, S_IFREG, false},
      {"not sticky", 0777, other, S_IFREG, false},
      {"sticky, not world-writable", 01775, other, S_IFREG, false},
      {"a device, which neither protection covers", 01777, other, S_IFCHR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct stat directory {};
    directory.st_mode = S_IFDIR | c.directory_mode;
    directory.st_uid = owner;
    struct stat file {};
    file.st_mode = c.file_type | 0644;
    file.st_uid = c.file_owner;
    EXPECT_EQ(planted_by_another_user(directory, file, us), c.refused);
  }
}

// The directory looked at is the one the path names, with its real owner and mode.
TEST(PlantedFile, TheDirectoryOfThePathIsLookedUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "planted";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  const std::string file = (dir / "requirements.txt").string();
  {
    std::FILE* made = std::fopen(file.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
  }
  ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  EXPECT_FALSE(planted_in_shared_directory(file, info)) << "not sticky";
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  EXPECT_TRUE(planted_in_shared_directory(file, info));
  ASSERT_EQ(::chown(dir.c_str(), 4242, 4242), 0);
  EXPECT_FALSE(planted_in_shared_directory(file, info)) << "the directory's owner's file";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tollvane
