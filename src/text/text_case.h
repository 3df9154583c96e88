#pragma once

#include <string>
#include <string_view>

namespace tollvane {

// Every word an answer is compared with is lower-case ASCII, and no non-ASCII character folds
// to one of those letters, so folding ASCII alone decides every comparison exactly as a full
// Unicode lower-casing would.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tollvane
