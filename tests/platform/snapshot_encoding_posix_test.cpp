/*
 * Checks how a requirements snapshot gets the bytes that Python would read back under the user's
 * locale. The tests follow the steps in order: finding the charset from environment variables,
 * encoding text in a given charset, then both together through the real environment. The first two
 * steps use a fake environment and explicit charsets, so their results don't depend on the
 * machine. In the encoding calls, `std::nullopt` means that the text can be written as it is, and
 * a character the charset cannot hold raises `FileWriteError`.
 */
#include "platform/snapshot_encoding_posix.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_file.h"

namespace tollvane {
namespace {

using Variables = std::map<std::string, std::string>;

// The locales of a machine that has these three besides C and POSIX.
std::optional<std::string> machine_codeset(const std::string& name) {
  static const std::map<std::string, std::string> locales{
      {"fr_FR.ISO-8859-1", "ISO-8859-1"}, {"C.UTF-8", "UTF-8"}, {"ja_JP.EUC-JP", "EUC-JP"}};
  const auto found = locales.find(name);
  // No value stands for a locale that the machine lacks, as "xx_YY.NOSUCH" in the table below.
  if (found == locales.end()) return std::nullopt;
  return found->second;
}

std::string charset_for(const Variables& variables,
                        const CodesetLookup& codeset = machine_codeset) {
  return snapshot_charset(
      [&](const char* name) {
        const auto found = variables.find(name);
        // An unset variable gives a null pointer, as `getenv` does, which keeps it distinct from
        // one set to "". The pointer otherwise refers into `variables`, which outlives the call.
        return found == variables.end() ? nullptr : found->second.c_str();
      },
      codeset);
}

TEST(SnapshotCharset, AsPythonFindsItFromTheEnvironment) {
  const std::string latin1 = "fr_FR.ISO-8859-1";
  // LC_ALL goes before LC_CTYPE and that before LANG, with empty values passed over: if the first
  // two are "", LANG decides. PYTHONUTF8=1 overrides the locale, and "0" turns UTF-8 mode off, so
  // that LANG=C ends in UTF-8 only through coercion.
  const struct {
    Variables variables;
    std::string charset;
  } cases[] = {
      {{}, "UTF-8"},  // the C locale: UTF-8 mode
      {{{"LANG", latin1}}, "ISO-8859-1"},
      {{{"LANG", "ja_JP.EUC-JP"}}, "EUC-JP"},
      {{{"LANG", "C.UTF-8"}}, "UTF-8"},
      {{{"LC_CTYPE", latin1}, {"LANG", "C.UTF-8"}}, "ISO-8859-1"},
      {{{"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", latin1}}, "UTF-8"},
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", latin1}}, "ISO-8859-1"},
      {{{"LC_MESSAGES", latin1}}, "UTF-8"},  // not the character set's category
      {{{"LANG", "POSIX"}}, "UTF-8"},
      {{{"LANG", "xx_YY.NOSUCH"}}, "UTF-8"},  // setlocale fails and Python stays in C
      {{{"PYTHONUTF8", "1"}, {"LANG", latin1}}, "UTF-8"},
      {{{"PYTHONUTF8", "0"}, {"LANG", latin1}}, "ISO-8859-1"},
      {{{"PYTHONUTF8", ""}, {"LANG", latin1}}, "ISO-8859-1"},
      {{{"PYTHONUTF8", "0"}, {"LC_ALL", "C"}}, "ANSI_X3.4-1968"},  // LC_ALL: no coercion
      {{{"PYTHONUTF8", "0"}, {"LANG", "C"}}, "UTF-8"},             // coerced to C.UTF-8
      {{{"PYTHONUTF8", "0"}, {"LANG", "C"}, {"PYTHONCOERCECLOCALE", "0"}}, "ANSI_X3.4-1968"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& [name, value] : c.variables) shown += name + "=" + value + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(charset_for(c.variables), c.charset);
  }
}

TEST(SnapshotCharset, NoCoercionWhereThereIsNoUtf8Locale) {
  // Every locale is reported missing, C.UTF-8 included, so coercion has no target. The second
  // expectation still gives UTF-8, since UTF-8 mode needs no locale.
  const auto only_c = [](const std::string&) { return std::optional<std::string>(); };
  EXPECT_EQ(charset_for({{"PYTHONUTF8", "0"}, {"LANG", "C"}}, only_c), "ANSI_X3.4-1968");
  EXPECT_EQ(charset_for({{"LANG", "C"}}, only_c), "UTF-8");
}

std::string encoded(std::string_view text, std::string_view charset) {
  const std::optional<std::string> bytes = encode_snapshot("requirements.txt", text, charset);
  EXPECT_TRUE(bytes.has_value());
  // A missing result is already recorded as a failure above; the fallback lets the caller's
  // comparison go on instead of reading an empty optional.
  return bytes.value_or("");
}

TEST(EncodeSnapshot, Utf8StaysAsItIs) {
  EXPECT_EQ(encode_snapshot("requirements.txt", "-e /Jos\xc3\xa9\n", "UTF-8"), std::nullopt);
  // The charset's name is matched in this spelling too, without the hyphen and in lower case.
  EXPECT_EQ(encode_snapshot("requirements.txt", "-e /Jos\xc3\xa9\n", "utf8"), std::nullopt);
}

// Bytes known from each character set's own chart, not from our tables.
TEST(EncodeSnapshot, EachCharacterAsItsCharsetWritesIt) {
  // The euro sign, three bytes in UTF-8, shows that the charset decides: it becomes A4 in
  // ISO-8859-15 but 80 in CP1252.
  const struct {
    std::string charset;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"ISO-8859-1", "a==1\n-e /Jos\xc3\xa9\r\n\n", "a==1\n-e /Jos\xe9\r\n\n"},
      {"ISO-8859-15", "\xe2\x82\xac", "\xa4"},
      {"ISO-8859-5", "\xd0\x96", "\xb6"},
      {"KOI8-R", "\xd0\xb4", "\xc4"},
      {"CP1252", "\xe2\x82\xac", "\x80"},
      {"TIS-620", "\xe0\xb8\x81", "\xa1"},
      {"ANSI_X3.4-1968", "six==1.16.0\n", "six==1.16.0\n"},
      {"EUC-JP", "six==1.16.0\n", "six==1.16.0\n"},  // ASCII is ASCII there too
      {"iso-8859-1", "\xc3\xbf", "\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    EXPECT_EQ(encoded(c.text, c.charset), c.bytes);
  }
}

// The message that `text` in `charset` fails with.
std::string failure(std::string_view text, std::string_view charset) {
  try {
    encode_snapshot("requirements.txt", text, charset);
  } catch (const FileWriteError& e) {
    return e.what();
  }
  // This text equals no expected message, so a call that does not throw fails its test.
  return "no failure";
}

TEST(EncodeSnapshot, AnEntryTheCharsetCannotHoldIsNamed) {
  // The entry named is the second line alone, without its LF but with its CR, shown as a visible
  // \r. Its apostrophe makes the message quote it with double quotes; the entries below have none
  // and get single ones.
  const std::string text = "a==1\n-e /Jos\xc3\xa9's\r\nb==2\n";
  EXPECT_EQ(failure(text, "ANSI_X3.4-1968"),
            "cannot write requirements.txt: the entry \"-e /Jos\xc3\xa9's\\r\" cannot be written "
            "in ANSI_X3.4-1968");
  EXPECT_EQ(failure("x @ file:///\xe2\x82\xac\n", "ISO-8859-1"),
            "cannot write requirements.txt: the entry 'x @ file:///\xe2\x82\xac' cannot be "
            "written in ISO-8859-1");
  // C2 A4 is the currency sign, whose place in ISO-8859-15 the euro sign took. The entry is also
  // the last line and has no line end.
  EXPECT_EQ(failure("a==1\n\xc2\xa4", "ISO-8859-15"),
            "cannot write requirements.txt: the entry '\xc2\xa4' cannot be written in "
            "ISO-8859-15");
}

TEST(EncodeSnapshot, NonAsciiInACharsetWithoutATableIsRefused) {
  // The same charset accepts pure ASCII in the table above, so the refusal depends on the text and
  // the message gives the reason.
  EXPECT_EQ(failure("a==1\n-e /Jos\xc3\xa9\n", "EUC-JP"),
            "cannot write requirements.txt: the entry '-e /Jos\xc3\xa9' cannot be written in "
            "EUC-JP, of which tollvane writes only ASCII");
}

// The real lookup, through this process's environment and the system's locales.
class SnapshotBytes : public ::testing::Test {
 protected:
  // Clears the locale and Python variables so that each test starts from the same environment,
  // whatever the developer's shell has set.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = ::getenv(name);
      // The value is copied because the pointer from `getenv` may not survive the `unsetenv` that
      // follows.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    // A variable that was unset before is removed again rather than set to "", so later tests in
    // this process see the original environment.
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  static constexpr const char* kNames[] = {"PYTHONUTF8", "PYTHONCOERCECLOCALE", "LC_ALL",
                                           "LC_CTYPE", "LANG"};
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(SnapshotBytes, TheCLocaleWithoutUtf8ModeTakesOnlyAscii) {
  ::setenv("PYTHONUTF8", "0", 1);
  ::setenv("LC_ALL", "C", 1);
  // ASCII text still comes back as bytes here, not as `std::nullopt`, because the charset is not
  // UTF-8.
  EXPECT_EQ(snapshot_bytes("requirements.txt", "a==1\n"), "a==1\n");
  EXPECT_THROW(snapshot_bytes("requirements.txt", "-e /Jos\xc3\xa9\n"), FileWriteError);
}

TEST_F(SnapshotBytes, AUtf8LocaleAndUtf8ModeLeaveTheTextAsItIs) {
  ::setenv("PYTHONUTF8", "0", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);  // a locale glibc has built in since 2.35, Debian before
  EXPECT_EQ(snapshot_bytes("requirements.txt", "-e /Jos\xc3\xa9\n"), std::nullopt);
  ::setenv("PYTHONUTF8", "1", 1);
  ::setenv("LC_ALL", "C", 1);
  // PYTHONUTF8=1 outweighs LC_ALL=C, the setting under which the same text is refused in the test
  // above.
  EXPECT_EQ(snapshot_bytes("requirements.txt", "-e /Jos\xc3\xa9\n"), std::nullopt);
}

// The write fails before anything is opened: the old file stays, and nothing is left beside it.
TEST_F(SnapshotBytes, AnEntryTheLocaleCannotHoldKeepsTheOldFile) {
  // An array rather than a pointer to a literal, since `mkdtemp` writes the name it picks over the
  // X's.
  char dir_template[] = "/tmp/tollvane-encoding-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string path = dir + "/requirements.txt";
  // The temporary stream closes at the end of this statement, so the old content is in the file
  // before the replacement is tried.
  std::ofstream(path, std::ios::binary) << "old==1\n";
  ::setenv("PYTHONUTF8", "0", 1);
  ::setenv("LC_ALL", "C", 1);
  EXPECT_THROW(replace_text_file(path, "a==1\n-e /Jos\xc3\xa9\n"), FileWriteError);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "old==1\n");
  std::vector<std::string> names;
  DIR* listing = ::opendir(dir.c_str());
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  // A temporary file left by the failed write would appear as a fourth name.
  EXPECT_EQ(names.size(), 3u);  // ".", ".." and the file
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace tollvane
