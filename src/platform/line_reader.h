#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tollvane {

// Cuts console input into lines. "\n" or "\r\n" ends a line and is dropped; at the end of the
// input whatever is left, if anything, is the last line.
//
// Each byte is searched once and moved a bounded number of times, so a line of any length,
// however it arrives, costs time linear in its length.
class LineReader {
 public:
  void add(std::string_view bytes) {
    // Dropping the lines already returned moves no more bytes than they held.
    if (start_ > 0 && start_ >= pending_.size() - start_) {
      pending_.erase(0, start_);
      searched_ -= start_;
      start_ = 0;
    }
    pending_.append(bytes);
  }
  void end() { ended_ = true; }
  // Takes more input after an end, once what the end left has been taken.
  void resume() { ended_ = false; }
  bool exhausted() const { return ended_ && start_ == pending_.size(); }

  std::optional<std::string> next_line() {
    const std::size_t end = pending_.find('\n', searched_);
    if (end == std::string::npos) {
      searched_ = pending_.size();
      if (!ended_ || start_ == pending_.size()) return std::nullopt;
      std::string last = pending_.substr(start_);
      start_ = searched_;
      return last;
    }
    std::string line = pending_.substr(start_, end - start_);
    start_ = end + 1;
    searched_ = start_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  std::string pending_;       // bytes read; those before start_ are lines already returned
  std::size_t start_ = 0;     // where the next line begins
  std::size_t searched_ = 0;  // from start_ to here holds no line end
  bool ended_ = false;
};

}  // namespace tollvane
