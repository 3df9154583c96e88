// The manual page is the reference for what the dialogue says: it must carry every text the
// program writes, word for word, so that a text changed in the source and its tests alone fails
// here instead of leaving the page stale.
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "texts.h"

namespace {

// The words of a text with every run of blanks as one space, as the page rendered with a
// paragraph to a line reads them.
std::string words(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      out += c;
    }
  }
  return out;
}

TEST(ManualPage, CarriesEveryTextOfTheDialogue) {
#ifndef TOLLVANE_MANUAL_WORDS
  GTEST_SKIP() << "no groff or col when this was configured: the page is not rendered";
#else
  std::ifstream file(TOLLVANE_MANUAL_WORDS, std::ios::binary);
  ASSERT_TRUE(file) << "cannot read " << TOLLVANE_MANUAL_WORDS;
  std::ostringstream rendered;
  rendered << file.rdbuf();
  const std::string page = words(rendered.str());
  ASSERT_FALSE(page.empty()) << TOLLVANE_MANUAL_WORDS << " is empty";
  for (const std::string& text : tollvane::texts::kEveryText) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const std::string wanted = words(line);
      if (wanted.empty()) continue;
      EXPECT_NE(page.find(wanted), std::string::npos)
          << "doc/tollvane.1 lacks \"" << wanted << "\"";
    }
  }
#endif
}

}  // namespace
