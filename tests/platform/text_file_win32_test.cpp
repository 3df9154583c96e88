/*
 * Runs the Windows file replacement in a directory of its own for each test and checks content,
 * attributes, links and leftover temporary files. Most tests go through replace_text_file, which
 * turns LF into CR LF. Others call replace_existing with recording_replace in the place of
 * ReplaceFileW; it notes its arguments in the global replace_calls and either forwards the call or
 * fakes a failure, so that global is reset before use. The file index tells a write in place,
 * which keeps it, from a replacement.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_win32.h"
#include "platform/text_file.h"
#include "platform/text_file_win32.h"

namespace tollvane {
namespace {

namespace fs = std::filesystem;

class TextFileWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, the counter the tests of one run.
    dir_ = fs::temp_directory_path() / (L"tollvane-file-" + std::to_wstring(GetCurrentProcessId()) +
                                        L"-" + std::to_wstring(counter_++));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code form does not throw, so a file that cannot be removed does not fail the test.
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
  std::wstring wide(const std::string& name) const { return (dir_ / name).wstring(); }
  // Reads through a handle the test already holds, which shows the file that handle is tied to,
  // whatever the name leads to by now. The position is set back to 0 because reads and writes
  // through the handle move it. At most 256 bytes come back, more than the content compared here,
  // and the failure text does not match that content.
  static std::string read_through(HANDLE file) {
    std::string content(256, '\0');
    DWORD got = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &got, nullptr)) {
      return "read failed";
    }
    content.resize(got);
    return content;
  }

  fs::path dir_;
  static inline int counter_ = 0;
};

// The four LFs become four CR LFs, so the entry that ended in CR LF now ends in CR CR LF. E9
// followed by LF is not valid UTF-8, so the content cannot have gone through a decoder that
// refuses bad input.
TEST_F(TextFileWin32, WritesTheBytesWithCrLfLineEnds) {
  // A CR already in an entry stays and stands before the file's own CR LF; bytes outside ASCII
  // are written as they are, whatever the ANSI code page.
  replace_text_file(path("requirements.txt"), "a==1\nb==2\r\n\xD0\xB8\xE9\n\n");
  EXPECT_EQ(read("requirements.txt"), "a==1\r\nb==2\r\r\n\xD0\xB8\xE9\r\n\r\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

TEST_F(TextFileWin32, ReplacesALongerOlderFileWhole) {
  write("requirements.txt", "old content that is longer than the new\r\n");
  replace_text_file(path("requirements.txt"), "new\n");
  EXPECT_EQ(read("requirements.txt"), "new\r\n");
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
  // The inner scope has closed the handle by now; while it was open, with no sharing, read could
  // not open the file.
  EXPECT_EQ(read("requirements.txt"), "old==1\r\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

TEST_F(TextFileWin32, TheTemporaryFileIsCreatedNewUnderANameNothingHolds) {
  write("victim.txt", "victim\r\n");
  // Planted under the first name drawn, a hard link would pass the snapshot to the victim.
  ASSERT_TRUE(CreateHardLinkW(wide(".requirements.txt.planted.tollvane-tmp").c_str(),
                              wide("victim.txt").c_str(), nullptr))
      << error_text(GetLastError());
  // The first two names drawn are taken, so the third is used: three draws, and a fourth would run
  // past the array. Array and counter are static so the lambda needs no capture.
  static const wchar_t* const kDraws[] = {L"planted", L"planted", L"free"};
  static std::size_t drawn = 0;
  std::wstring name;
  UniqueHandle file = create_temporary_beside(wide("requirements.txt"), name,
                                              [] { return std::wstring(kDraws[drawn++]); });
  ASSERT_TRUE(file) << error_text(GetLastError());
  EXPECT_EQ(name, wide(".requirements.txt.free.tollvane-tmp"));
  EXPECT_EQ(write_all(file.get(), "new"), 0u);
  file.reset();
  EXPECT_EQ(read("victim.txt"), "victim\r\n");
  EXPECT_EQ(read(".requirements.txt.free.tollvane-tmp"), "new");
}

TEST_F(TextFileWin32, AHardLinkedSnapshotIsWrittenWhereItIsForBothNames) {
  write("requirements.txt", "old content that is longer than the new\r\n");
  ASSERT_TRUE(CreateHardLinkW(wide("other.txt").c_str(), wide("requirements.txt").c_str(), nullptr))
      << error_text(GetLastError());
  replace_text_file(path("requirements.txt"), "new==2\n");
  EXPECT_EQ(read("requirements.txt"), "new==2\r\n");
  EXPECT_EQ(read("other.txt"), "new==2\r\n");
  const UniqueHandle file(CreateFileW(wide("requirements.txt").c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(file.get(), &info));
  // Swapping in a new file would leave 1 link here and the old content under other.txt.
  EXPECT_EQ(info.nNumberOfLinks, 2u);
  std::vector<std::string> names = entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"other.txt", "requirements.txt"}));
}

// A replacement starts as a new file without the old one's attributes, so they have to be carried
// over.
TEST_F(TextFileWin32, HiddenAndSystemAttributesAreKept) {
  struct Case {
    const char* what;
    DWORD attributes;
  };
  for (const Case& c :
       {Case{"hidden", FILE_ATTRIBUTE_HIDDEN}, Case{"system", FILE_ATTRIBUTE_SYSTEM},
        Case{"both", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(c.what);
    write("requirements.txt", "old==1\r\n");
    ASSERT_TRUE(SetFileAttributesW(wide("requirements.txt").c_str(), c.attributes));
    ASSERT_EQ(GetFileAttributesW(wide("requirements.txt").c_str()) & c.attributes, c.attributes)
        << "the file system keeps no such attribute";
    replace_text_file(path("requirements.txt"), "new==2\n");
    EXPECT_EQ(GetFileAttributesW(wide("requirements.txt").c_str()) & c.attributes, c.attributes);
    EXPECT_EQ(read("requirements.txt"), "new==2\r\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
    // The next round's write truncates the file by name, which Windows refuses for a hidden or
    // system file unless the same attributes are asked for.
    SetFileAttributesW(wide("requirements.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(TextFileWin32, AFileAnotherProgramHoldsOpenForWritingIsWrittenInPlace) {
  constexpr DWORD kReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // With FILE_SHARE_DELETE a replace could go through and leave the holder on the old file;
  // without it the replace is refused. The content has to land in place in both cases.
  for (const DWORD sharing : {kReadWrite, kReadWrite | DWORD{FILE_SHARE_DELETE}}) {
    SCOPED_TRACE(sharing);
    write("requirements.txt", "old content that is longer than the new\r\n");
    const UniqueHandle held(CreateFileW(wide("requirements.txt").c_str(),
                                        GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    replace_text_file(path("requirements.txt"), "new==2\n");
    // The holder sees the new snapshot too: the file was written, not swapped for another.
    EXPECT_EQ(read_through(held.get()), "new==2\r\n");
    EXPECT_EQ(read("requirements.txt"), "new==2\r\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
  }
}

TEST_F(TextFileWin32, ASymbolicLinkIsFollowedNotReplaced) {
  write("target.txt", "old==1\r\n");
  // Wine's CreateSymbolicLinkW says it made one and makes none.
  const DWORD attributes =
      CreateSymbolicLinkW(wide("requirements.txt").c_str(), wide("target.txt").c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
          ? GetFileAttributesW(wide("requirements.txt").c_str())
          : INVALID_FILE_ATTRIBUTES;
  // GetFileAttributesW describes the link itself, not its target, so the reparse bit tells whether
  // a link was really made.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "no symbolic link can be made here";
  }
  replace_text_file(path("requirements.txt"), "new==2\n");
  // If the link had been replaced, target.txt would still hold the old line.
  EXPECT_EQ(read("target.txt"), "new==2\r\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / L"requirements.txt"));
}

TEST_F(TextFileWin32, ADanglingSymbolicLinkIsAnErrorThatCreatesNothing) {
  // Wine's CreateSymbolicLinkW says it made one and makes none.
  const DWORD attributes =
      CreateSymbolicLinkW(wide("requirements.txt").c_str(), wide("nowhere.txt").c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
          ? GetFileAttributesW(wide("requirements.txt").c_str())
          : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "no symbolic link can be made here";
  }
  try {
    replace_text_file(path("requirements.txt"), "new==2\n");
    FAIL() << "written";
  } catch (const FileWriteError& e) {
    EXPECT_TRUE(
        std::string(e.what()).starts_with("cannot write " + path("requirements.txt") + ": "))
        << e.what();
  }
  // The link is still the link, and it still leads nowhere.
  EXPECT_TRUE(fs::is_symlink(dir_ / L"requirements.txt"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

// What a stand-in for ReplaceFileW was given, and what it does in its place.
struct ReplaceCalls {
  // The four lists run in step: entry i of each belongs to call i.
  std::vector<std::wstring> replaced;
  std::vector<std::wstring> replacement;
  std::vector<bool> backup;
  std::vector<DWORD> flags;
  // Set: the stand-in does this and fails with the error it returns; else ReplaceFileW runs.
  DWORD (*instead)(const wchar_t* replaced, const wchar_t* replacement) = nullptr;
};
ReplaceCalls replace_calls;

// Has ReplaceFileW's signature, so it can be passed in its place. The call is recorded before
// anything else, so failed calls are counted too.
BOOL WINAPI recording_replace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                              LPVOID exclude, LPVOID reserved) {
  replace_calls.replaced.push_back(replaced);
  replace_calls.replacement.push_back(replacement);
  replace_calls.backup.push_back(backup != nullptr);
  replace_calls.flags.push_back(flags);
  if (!replace_calls.instead) {
    return ReplaceFileW(replaced, replacement, backup, flags, exclude, reserved);
  }
  SetLastError(replace_calls.instead(replaced, replacement));
  return FALSE;
}

// The file's identity, which a write in place keeps and a replace gives anew.
std::uint64_t file_index(const std::wstring& path) {
  const UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return 0;
  // Joins the two 32-bit halves: high 1 and low 2 give 4,294,967,298. The widening comes before
  // the shift, as shifting a 32-bit value by 32 is undefined.
  return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

TEST_F(TextFileWin32, AnExistingFileIsReplacedByReplaceFileWWhichKeepsItsSecurity) {
  write("requirements.txt", "old content that is longer than the new\r\n");
  replace_calls = {};
  // Called directly, with the CR LF already in the content, which is written as given.
  replace_existing(path("requirements.txt"), wide("requirements.txt"), "new==2\r\n",
                   recording_replace);
  ASSERT_EQ(replace_calls.replaced, std::vector<std::wstring>{wide("requirements.txt")});
  // Our new file beside it takes its place; no backup is made, and no flag lets a DACL that
  // cannot be kept go.
  const std::wstring temp = replace_calls.replacement[0];
  EXPECT_TRUE(temp.starts_with(wide(".requirements.txt.")) && temp.ends_with(L".tollvane-tmp"))
      << to_utf8(temp);
  EXPECT_EQ(replace_calls.backup, std::vector<bool>{false});
  EXPECT_EQ(replace_calls.flags, std::vector<DWORD>{0});
  EXPECT_EQ(read("requirements.txt"), "new==2\r\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

TEST_F(TextFileWin32, AReplaceThatFailsIsWrittenInPlaceOrReportedAndLeavesNoTemporaryFile) {
  struct Case {
    const char* what;
    DWORD (*instead)(const wchar_t* replaced, const wchar_t* replacement);
    bool in_place;  // else a FileWriteError, with the old file kept
  };
  // Four of these failures lead to a write into the existing file. A full disk does not: it is
  // reported, and the old content stays.
  const std::vector<Case> cases = {
      {"the old file cannot be removed",
       [](const wchar_t*, const wchar_t*) -> DWORD { return ERROR_UNABLE_TO_REMOVE_REPLACED; },
       true},
      {"opened meanwhile without sharing",
       [](const wchar_t*, const wchar_t*) -> DWORD { return ERROR_SHARING_VIOLATION; }, true},
      {"writable but not to be replaced",
       [](const wchar_t*, const wchar_t*) -> DWORD { return ERROR_ACCESS_DENIED; }, true},
      {"Wine's failure without an error", [](const wchar_t*, const wchar_t*) -> DWORD { return 0; },
       true},
      {"a full disk", [](const wchar_t*, const wchar_t*) -> DWORD { return ERROR_DISK_FULL; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("requirements.txt", "old content that is longer than the new\r\n");
    const std::uint64_t before = file_index(wide("requirements.txt"));
    replace_calls = {};
    replace_calls.instead = c.instead;
    bool failed = false;
    try {
      replace_existing(path("requirements.txt"), wide("requirements.txt"), "new==2\r\n",
                       recording_replace);
    } catch (const FileWriteError& e) {
      failed = true;
      EXPECT_EQ(std::string(e.what()),
                "cannot write " + path("requirements.txt") + ": " + error_text(ERROR_DISK_FULL));
    }
    EXPECT_EQ(replace_calls.replaced.size(), 1u);
    EXPECT_EQ(failed, !c.in_place);
    EXPECT_EQ(read("requirements.txt"),
              c.in_place ? "new==2\r\n" : "old content that is longer than the new\r\n");
    // Holds for both outcomes: a write in place keeps the file, and a reported failure leaves it
    // alone.
    EXPECT_EQ(file_index(wide("requirements.txt")), before);
    EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
  }
}

// After this failure the name requirements.txt is gone and the temporary file holds the sole copy
// of the content. Removing it, as after the other failures, would lose the snapshot, so it has to
// be renamed to the free name.
TEST_F(TextFileWin32, AReplaceThatRemovedTheOldFileButKeptTheNewOneAsideRenamesItIntoPlace) {
  write("requirements.txt", "old==1\r\n");
  replace_calls = {};
  // As Windows leaves it with no backup named.
  replace_calls.instead = [](const wchar_t* replaced, const wchar_t*) -> DWORD {
    return DeleteFileW(replaced) ? ERROR_UNABLE_TO_MOVE_REPLACEMENT : GetLastError();
  };
  replace_existing(path("requirements.txt"), wide("requirements.txt"), "new==2\r\n",
                   recording_replace);
  EXPECT_EQ(read("requirements.txt"), "new==2\r\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

TEST_F(TextFileWin32, ATemporaryFileAnotherProgramHoldsIsRemovedOnceItLetsGo) {
  write("requirements.txt", "old==1\r\n");
  replace_calls = {};
  // A scanner opens our new file without sharing its deletion, and the replace fails for it.
  replace_calls.instead = [](const wchar_t*, const wchar_t* replacement) -> DWORD {
    // Sharing reads alone, this open succeeds only if the writer has already closed the new file,
    // and while it lasts the file cannot be deleted.
    const HANDLE held = CreateFileW(replacement, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return GetLastError();
    // Lets go after 300 ms on a thread of its own, since replace_existing must go on meanwhile;
    // that thread closes the handle.
    std::thread([held] {
      Sleep(300);
      CloseHandle(held);
    }).detach();
    return ERROR_UNABLE_TO_REMOVE_REPLACED;
  };
  replace_existing(path("requirements.txt"), wide("requirements.txt"), "new==2\r\n",
                   recording_replace);
  EXPECT_EQ(read("requirements.txt"), "new==2\r\n");
  // Looked at straight after the return, so replace_existing itself has to outlast the holder and
  // remove the file before it comes back.
  EXPECT_EQ(entries(), (std::vector<std::string>{"requirements.txt"}));
}

TEST_F(TextFileWin32, ADirectoryInTheWayOrAMissingDirectoryIsAnError) {
  fs::create_directory(dir_ / L"requirements.txt");
  EXPECT_THROW(replace_text_file(path("requirements.txt"), "new\n"), FileWriteError);
  // The directory is neither removed nor joined by a leftover temporary file.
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
