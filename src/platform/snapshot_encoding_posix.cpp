/*
 * Re-encodes a UTF-8 requirements snapshot into the character set that pip's Python will read it
 * in. The character set is worked out first, from the environment variables and the locale's
 * codeset; both lookups are passed in, and snapshot_bytes supplies the real ones. The text is then
 * converted one character at a time through a single-byte table or as plain ASCII. The first
 * character that does not fit stops the conversion with an error quoting its line, so no partial
 * result is returned.
 */
#include "platform/snapshot_encoding_posix.h"

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "platform/charset_tables.h"
#include "platform/text_file.h"
#include "text/quoting.h"
#include "text/utf8.h"

namespace tollvane {

namespace {

constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kAscii = "ANSI_X3.4-1968";  // glibc's name for it

// An empty variable counts as unset, as it does for setlocale, so LC_ALL="" lets LC_CTYPE or LANG
// decide.
bool set(const char* value) { return value != nullptr && *value != '\0'; }

bool equals(const char* value, std::string_view text) { return value != nullptr && value == text; }

// The locale whose LC_CTYPE setlocale(LC_CTYPE, "") takes: the first of these that is set.
std::string ctype_locale_name(const EnvironmentLookup& environment) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = environment(name);
    if (set(value)) return value;
  }
  return "C";
}

// "ISO-8859-1", "iso88591" and "ISO_8859-1" alike, as Python's codec lookup takes them.
std::string normalized(std::string_view charset) {
  std::string out;
  for (const char c : charset) {
    // The cast matters: isalnum and toupper are undefined for a negative char other than EOF.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

const SingleByteCharset* single_byte_charset(std::string_view charset) {
  const std::string name = normalized(charset);
  for (const SingleByteCharset& known : kSingleByteCharsets) {
    if (normalized(known.name) == name) return &known;
  }
  return nullptr;
}

bool is_ascii(std::string_view charset) {
  const std::string name = normalized(charset);
  return name == "ANSIX341968" || name == "ASCII" || name == "USASCII";
}

// The byte that `charset` (null: ASCII only) writes `code_point` as, or nothing.
std::optional<char> byte_for(const SingleByteCharset* charset, char32_t code_point) {
  if (code_point < 0x80) return static_cast<char>(code_point);
  if (charset == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < charset->upper.size(); ++i) {
    // The table starts at byte 0x80, so a match at index 0x69 is written as byte 0xE9.
    if (charset->upper[i] == code_point) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

[[noreturn]] void cannot_hold(const std::string& path, std::string_view text, std::size_t at,
                              std::string_view charset, bool known) {
  // Cuts out the line around `at`. In "a\nbcd\n" with `at` 3, the newline before is at 1 and the
  // one after at 5, so the entry is "bcd". Without a newline on one side, the line reaches to that
  // end of the text.
  const std::size_t begin =
      text.rfind('\n', at) == std::string_view::npos ? 0 : text.rfind('\n', at) + 1;
  const std::size_t end = text.find('\n', at);
  const std::string_view entry =
      text.substr(begin, end == std::string_view::npos ? end : end - begin);
  std::string what = "the entry " + repr(entry) + " cannot be written in " + std::string(charset);
  if (!known) what += ", of which tollvane writes only ASCII";
  throw FileWriteError("cannot write " + path + ": " + what);
}

// The codeset of the locale `name`, read through the thread's own locale for this one call:
// the process's locale stays as it is, and nl_langinfo_l answers for the C locale in a static
// glibc.
std::optional<std::string> system_codeset(const std::string& name) {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return std::nullopt;
  const locale_t previous = ::uselocale(locale);
  // The string belongs to the C library and may go with the locale, so it is copied before
  // freelocale. The previous locale is put back first, since a locale still in use must not be
  // freed.
  std::optional<std::string> codeset(::nl_langinfo(CODESET));
  ::uselocale(previous);
  ::freelocale(locale);
  return codeset;
}

}  // namespace

std::string snapshot_charset(const EnvironmentLookup& environment, const CodesetLookup& codeset) {
  const char* utf8_mode = environment("PYTHONUTF8");
  if (equals(utf8_mode, "1")) return std::string(kUtf8);
  std::string name = ctype_locale_name(environment);
  std::optional<std::string> found;
  // The C and POSIX locales are not looked up, so they leave `found` empty just as an unknown
  // locale does, and all three take the path below.
  if (name != "C" && name != "POSIX") found = codeset(name);
  if (found) return *found;
  // The C locale, asked for or left by a name that names no locale.
  if (!equals(utf8_mode, "0")) return std::string(kUtf8);
  // Reached only with PYTHONUTF8=0. With LANG=C alone the result is UTF-8 if the system has
  // C.UTF-8; with LC_ALL=C coercion is off and the result is ASCII.
  const bool coerced = !set(environment("LC_ALL")) &&
                       !equals(environment("PYTHONCOERCECLOCALE"), "0") &&
                       codeset("C.UTF-8").has_value();
  return std::string(coerced ? kUtf8 : kAscii);
}

std::optional<std::string> encode_snapshot(const std::string& path, std::string_view text,
                                           std::string_view charset) {
  const std::string name = normalized(charset);
  // Nothing is returned, and the text is not checked for valid UTF-8 here.
  if (name == "UTF8") return std::nullopt;
  const SingleByteCharset* table = single_byte_charset(charset);
  // This affects only the wording of the error. In a character set without a table, plain ASCII
  // text is still written, and the first other character is refused.
  const bool known = table != nullptr || is_ascii(charset);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<Utf8Char> next = decode_utf8_at(text, at);
    // Bytes that do not decode as UTF-8 give no byte either, so they end in the same error as a
    // character that does not fit.
    const std::optional<char> byte = next ? byte_for(table, next->code_point) : std::nullopt;
    if (!byte) cannot_hold(path, text, at, charset, known);
    out += *byte;
    at += next->length;
  }
  return out;
}

std::optional<std::string> snapshot_bytes(const std::string& path, std::string_view text) {
  const std::string charset =
      snapshot_charset([](const char* name) { return ::getenv(name); }, system_codeset);
  return encode_snapshot(path, text, charset);
}

}  // namespace tollvane
