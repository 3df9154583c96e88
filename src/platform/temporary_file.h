#pragma once

// The temporary file that a replaced file's new content is written to, the same on every
// platform: named here, owned here, made and removed by each platform's text_file file.

#include <cstddef>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "platform/interrupt_win32.h"
#else
#include "platform/interrupt_posix.h"
#endif
#include "platform/native.h"

namespace tollvane {

// The name of a temporary file beside the file at `path`: in the same directory, "." and that
// file's name, ".tollvane-" and `letters` (ASCII).
NativePath temporary_name_beside(const NativePath& path, std::string_view letters);

// `count` (16 at most) letters and digits from the system's random source or, where it fails,
// from the clock: the exclusive creation of the file is what keeps us safe, the name only keeps
// others guessing.
std::string random_letters(std::size_t count);

// The system's random source, one file per platform; false when it gives nothing.
bool system_random(unsigned char* bytes, std::size_t count) noexcept;

// A temporary file of ours. A second interrupt, which ends the run without unwinding, removes it
// first; it is removed when this goes, unless it was kept.
class TemporaryFile {
 public:
  // Takes charge of the file just made as `name`, in the hold of interrupts that it was made in,
  // so that a second interrupt comes before the file or after the note.
  TemporaryFile(const InterruptsHeld& held, NativePath name) noexcept;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const NativePath& name() const { return name_; }
  // Once it was renamed into place, it is no longer ours to remove.
  void keep() noexcept;

 private:
  NativePath name_;
  bool kept_ = false;
};

}  // namespace tollvane
