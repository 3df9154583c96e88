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
// encoding and line ends for text files. It never does what writing the file would not: a file
// we may not write is a failure that leaves it untouched. Where renaming a new file into place is
// the same as rewriting the old one, the content appears whole or not at all and a failure leaves
// no temporary file behind; elsewhere (POSIX: a device, a FIFO, a file with other links, an owner
// or group the new file could not keep, a directory we may not add to; Windows: a file with other
// links, a reparse point, an attribute the new file would lack, a file another program holds
// open) it is written in place.
void replace_text_file(const std::string& path, std::string_view text);

// The seam the snapshot stage writes through, so tests can watch or break the write.
class TextFiles {
 public:
  virtual ~TextFiles() = default;
  virtual void replace(const std::string& path, std::string_view text) = 0;
};

class SystemTextFiles final : public TextFiles {
 public:
  void replace(const std::string& path, std::string_view text) override {
    replace_text_file(path, text);
  }
};

}  // namespace tollvane
