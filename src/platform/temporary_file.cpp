/*
 * Builds temporary names from strings and random bytes alone and never looks at the file system,
 * so a name may already be taken and creating the file has to detect that.
 */
#include "platform/temporary_file.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tollvane {

NativePath temporary_name_beside(const NativePath& path, std::string_view letters) {
  const NativePath tail(letters.begin(), letters.end());  // ASCII, the same in UTF-16
#ifdef _WIN32
  const std::size_t slash = path.find_last_of(L"\\/");
  const NativePath directory = slash == NativePath::npos ? L"." : path.substr(0, slash);
  const NativePath separator = L"\\.";
  const NativePath mark = L".tollvane-";
#else
  const std::size_t slash = path.rfind('/');
  // A bare "a.txt" gives "./.a.txt.tollvane-" plus the letters; for a file in the root, substr
  // would leave an empty directory, hence "/".
  const NativePath directory = slash == NativePath::npos ? "."
                               : slash == 0              ? "/"
                                                         : path.substr(0, slash);
  const NativePath separator = "/.";
  const NativePath mark = ".tollvane-";
#endif
  const NativePath base = slash == NativePath::npos ? path : path.substr(slash + 1);
  return directory + separator + base + mark + tail;
}

std::string random_letters(std::size_t count) {
  unsigned char bytes[16] = {};
  // Keeps both loops inside the buffer: a request for 20 yields 16 letters.
  if (count > sizeof bytes) count = sizeof bytes;
  if (!system_random(bytes, count)) {
    // The clock, and where this process keeps its stack, which differs from one to the next.
    std::uint64_t mix =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&bytes)) << 20);
    for (std::size_t at = 0; at < count; ++at) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      // The top byte is used because the low bits of this generator repeat quickly; the lowest
      // merely alternates.
      bytes[at] = static_cast<unsigned char>(mix >> 56);
    }
  }
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  // The subtraction leaves out the terminating NUL, so 62 characters remain: byte 255 gives index
  // 7, "H".
  for (std::size_t at = 0; at < count; ++at) out += letters[bytes[at] % (sizeof letters - 1)];
  return out;
}

}  // namespace tollvane
