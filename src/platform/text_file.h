#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tollvane {

class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the file at `path` with the bytes of `text`, whose line ends are "\n", written with
// the platform's line ends for text files and nothing else changed. It never does what writing the
// file would not: a file we may not write is a failure that leaves it untouched. Where renaming a
// new file into place is the same as rewriting the old one, the content appears whole or not at all
// and a failure leaves no temporary file behind; elsewhere it is written in place. On POSIX that is
// a symbolic link (opened by its name, so the kernel follows it and applies its protections), a
// device, a FIFO, a file with other links, an owner, group or extended attribute the new file could
// not keep, a directory we may not add to, and a name that cannot be renamed over (a bind mount);
// on Windows, a file with other links, a reparse point, an attribute the new file would lack, and a
// file another program holds open. In place, the room is reserved first and the file cut to its new
// length last, so a full disk leaves the old content; an I/O error halfway can still leave a mix
// of both.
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
