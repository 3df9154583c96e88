#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tollvane {

class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the file at `path` with `text`, whose line ends are "\n", written in the platform's
// encoding and line ends for text files. The new content appears whole or not at all: a failure
// leaves any old file as it was and no temporary file behind.
void replace_text_file(const std::string& path, std::string_view text);

// The seam the snapshot stage writes through, so tests can watch or break the write.
class TextFileWriter {
 public:
  virtual ~TextFileWriter() = default;
  virtual void replace(const std::string& path, std::string_view text) = 0;
};

class SystemTextFiles final : public TextFileWriter {
 public:
  void replace(const std::string& path, std::string_view text) override {
    replace_text_file(path, text);
  }
};

}  // namespace tollvane
