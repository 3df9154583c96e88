/*
 * Checks how a list of arguments is rendered as one bracketed text, each argument in the quotes
 * and escapes of a Python repr.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/quoting.h"

namespace tollvane {
namespace {

TEST(RenderArgs, QuotesEachArgumentAsPythonWould) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "''"},
      {"a b", "'a b'"},
      {"it's", "\"it's\""},
      {"both ' and \"", "'both \\' and \"'"},
      {"say \"hi\"", "'say \"hi\"'"},
      {"name\r", "'name\\r'"},
      {"tab\there\nnl", "'tab\\there\\nnl'"},
      {"back\\slash", "'back\\\\slash'"},
      {"bell\a del\x7f", "'bell\\x07 del\\x7f'"},
      {"caf\xC3\xA9", "'caf\xC3\xA9'"},
      {"nbsp\xC2\xA0"
       "ls\xE2\x80\xA8",
       "'nbsp\\xa0ls\\u2028'"},
      {"bad\xFF", "'bad\\xff'"},
  };
  // Each argument goes in alone, so its expected text needs only the brackets: one empty argument
  // gives `['']`, while no arguments give `[]`.
  for (const auto& [arg, rendered] : cases) {
    EXPECT_EQ(render_args({arg}), "[" + rendered + "]") << arg;
  }
  EXPECT_EQ(render_args({"pip", "install", "--upgrade", ""}),
            "['pip', 'install', '--upgrade', '']");
  EXPECT_EQ(render_args({}), "[]");
}

}  // namespace
}  // namespace tollvane
