#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os_win32.h"
#include "platform/text_file.h"

namespace tollvane {
namespace {

namespace fs = std::filesystem;

class TextFileWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / (L"tollvane-file-" + std::to_wstring(GetCurrentProcessId()) +
                                        L"-" + std::to_wstring(counter_++));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return to_utf8((dir_ / name).wstring()); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(to_utf8(entry.path().filename().wstring()));
    }
    return names;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  fs::path dir_;
  static inline int counter_ = 0;
};

TEST_F(TextFileWin32, WritesCrLfLineEndsInTheAnsiCodePage) {
  replace_text_file(path("requirements.txt"), "a==1\nb==2\r\n\n");
  // A CR already in an entry stays and stands before the file's own CR LF.
  EXPECT_EQ(read("requirements.txt"), "a==1\r\nb==2\r\r\n\r\n");
  const UINT code_page = GetACP();
  if (code_page == 1252 || code_page == CP_UTF8) {
    replace_text_file(path("requirements.txt"), "caf\xC3\xA9==1\n");
    EXPECT_EQ(read("requirements.txt"),
              code_page == 1252 ? "caf\xE9==1\r\n" : "caf\xC3\xA9==1\r\n");
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

TEST_F(TextFileWin32, ReplacesALongerOlderFileWhole) {
  write("requirements.txt", "old content that is longer than the new\r\n");
  replace_text_file(path("requirements.txt"), "new\n");
  EXPECT_EQ(read("requirements.txt"), "new\r\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

TEST_F(TextFileWin32, AnEntryTheCodePageCannotHoldKeepsTheOldFile) {
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8: it holds every entry";
  write("requirements.txt", "old==1\r\n");
  EXPECT_THROW(replace_text_file(path("requirements.txt"), "\xE4\xB8\xAD==1\n"), FileWriteError);
  EXPECT_EQ(read("requirements.txt"), "old==1\r\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

TEST_F(TextFileWin32, AFailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
  write("requirements.txt", "old==1\r\n");
  {
    // Held open with no sharing, the file cannot be replaced: the last step fails.
    UniqueHandle held(CreateFileW((dir_ / L"requirements.txt").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    EXPECT_THROW(replace_text_file(path("requirements.txt"), "new==2\n"), FileWriteError);
  }
  EXPECT_EQ(read("requirements.txt"), "old==1\r\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

TEST_F(TextFileWin32, ADirectoryInTheWayOrAMissingDirectoryIsAnError) {
  fs::create_directory(dir_ / L"requirements.txt");
  EXPECT_THROW(replace_text_file(path("requirements.txt"), "new\n"), FileWriteError);
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
  try {
    replace_text_file(path("missing\\requirements.txt"), "new\n");
    FAIL() << "written";
  } catch (const FileWriteError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("cannot write " +
                                                  path("missing\\requirements.txt") + ": "))
        << e.what();
  }
}

}  // namespace
}  // namespace tollvane
