#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tollvane {

// Cuts console input into lines. "\n" or "\r\n" ends a line and is dropped; at the end of the
// input whatever is left, if anything, is the last line.
class LineReader {
 public:
  void add(std::string_view bytes) { pending_.append(bytes); }
  void end() { ended_ = true; }
  bool exhausted() const { return ended_ && pending_.empty(); }

  std::optional<std::string> next_line() {
    const std::size_t end = pending_.find('\n');
    if (end == std::string::npos) {
      if (!ended_ || pending_.empty()) return std::nullopt;
      std::string last;
      last.swap(pending_);
      return last;
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  std::string pending_;  // bytes read past the last line returned
  bool ended_ = false;
};

}  // namespace tollvane
