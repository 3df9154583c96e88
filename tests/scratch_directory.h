#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// A fresh directory of a test's own in the system's temporary directory, removed with all it
// holds when it goes. A death test's process that ends without unwinding leaves its own behind
// unless it calls remove() first.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix = "tollvane-") {
    std::random_device random;
    for (unsigned attempt = 0;; ++attempt) {
      path_ = std::filesystem::temp_directory_path() /
              (prefix + std::to_string(random()) + "-" + std::to_string(attempt));
      if (std::filesystem::create_directory(path_)) return;  // false: the name is taken
    }
  }
  ~ScratchDirectory() { remove(); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void remove() const {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};
