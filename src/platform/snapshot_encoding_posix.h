#pragma once

// The character set pip reads the snapshot in, and the snapshot in it (POSIX builds only).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tollvane {

// The environment variable `name`, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;
// The character set of the locale `name` as glibc names it ("ISO-8859-1"), or nothing when
// there is no such locale.
using CodesetLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The character set in which a pip started with `environment` reads a requirements file, as its
// Python finds it: UTF-8 in UTF-8 mode (PYTHONUTF8=1, or the C or POSIX locale unless
// PYTHONUTF8=0), else that of the LC_CTYPE locale, which a C locale left so is coerced to
// C.UTF-8 from.
std::string snapshot_charset(const EnvironmentLookup& environment, const CodesetLookup& codeset);

// `text`, which is UTF-8, in `charset`, or nothing when it is already that (UTF-8). A character
// that `charset` cannot hold, or that we cannot write in it, is a FileWriteError naming `path`
// and the line that holds it.
std::optional<std::string> encode_snapshot(const std::string& path, std::string_view text,
                                           std::string_view charset);

// encode_snapshot in the character set of this process's environment and locales.
std::optional<std::string> snapshot_bytes(const std::string& path, std::string_view text);

}  // namespace tollvane
