// The rendering of an argument list: one line of well-formed UTF-8 with no control character
// (C0, DEL, C1) and no line or paragraph separator; it reads back as a Python list of str, each
// in the quote Python picks, and undoing the escapes gives back every argument that is UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "text/quoting.h"

namespace {

// The one place that calls tollvane.
std::string render(const std::vector<std::string>& args) { return tollvane::render_args(args); }

// The quote is kept beside the decoded text so that the choice of quote can be checked apart from
// the content.
struct Item {
  char quote;
  std::u32string text;
};

// A reader of what Python's repr() writes for a list of str; nothing more is accepted.
class PythonListReader {
 public:
  explicit PythonListReader(std::string_view text) : text_(text) {}

  std::optional<std::vector<Item>> read() {
    std::vector<Item> items;
    if (!take('[')) return std::nullopt;
    // An empty list closes at once; past this point at least one item must follow.
    if (!take(']')) {
      do {
        auto item = read_item();
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
      } while (take(',') && take(' '));
      if (!take(']')) return std::nullopt;
    }
    // Text left over after the closing bracket makes the whole reading fail.
    if (pos_ != text_.size()) return std::nullopt;
    return items;
  }

 private:
  // Moves on only when the character matches, so a failed try leaves the position for the next
  // alternative.
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Takes exactly the given number of digits: for \x85, hex(2) goes from 8 to 0x85. Eight digits
  // just fill the 32 bits, so no shift loses a digit before the range check.
  std::optional<char32_t> hex(std::size_t digits) {
    if (text_.size() - pos_ < digits) return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    if (value > 0x10FFFF) return std::nullopt;
    return value;
  }

  // Entered with the backslash already taken; an escape not listed here fails the reading.
  std::optional<char32_t> escape() {
    if (pos_ == text_.size()) return std::nullopt;
    switch (text_[pos_++]) {
      case '\\':
        return U'\\';
      case '\'':
        return U'\'';
      case '"':
        return U'"';
      case 't':
        return U'\t';
      case 'n':
        return U'\n';
      case 'r':
        return U'\r';
      case 'x':
        return hex(2);
      case 'u':
        return hex(4);
      case 'U':
        return hex(8);
      default:
        return std::nullopt;
    }
  }

  std::optional<Item> read_item() {
    if (pos_ == text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"')) return std::nullopt;
    Item item{text_[pos_++], {}};
    for (;;) {
      if (pos_ == text_.size()) return std::nullopt;
      // Only the quote that opened the item closes it. In "it's" the apostrophe falls through to
      // the decoder as plain text.
      if (take(item.quote)) return item;
      if (take('\\')) {
        const auto c = escape();
        if (!c) return std::nullopt;
        item.text += *c;
        continue;
      }
      // The end check above matters here too, since reference_decode reads its first byte without
      // a bounds check.
      const auto c = fuzz::reference_decode(text_, pos_);
      if (!c) return std::nullopt;
      item.text += c->code_point;
      pos_ += c->length;
    }
  }

  // A view only: the rendered string must outlive the reader.
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_control_or_line_break(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args = fuzz::fuzz_args(data, size);
  const std::string rendered = render(args);

  // Must come first, because reference_code_points dereferences each decoding unchecked.
  FUZZ_REQUIRE(fuzz::is_valid_utf8(rendered));
  for (const char32_t c : fuzz::reference_code_points(rendered)) {
    FUZZ_REQUIRE(!is_control_or_line_break(c));
  }

  const auto items = PythonListReader(rendered).read();
  FUZZ_REQUIRE(items.has_value());
  // Guards the indexing of items below. Empty data gives no arguments, a lone separator byte one
  // empty argument.
  FUZZ_REQUIRE(items->size() == args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Item& item = (*items)[i];
    // it's takes double quotes; an argument holding both kinds, or neither, takes single ones.
    const bool double_quoted =
        arg.find('\'') != std::string::npos && arg.find('"') == std::string::npos;
    FUZZ_REQUIRE(item.quote == (double_quoted ? '"' : '\''));
    // Raw bytes, or a separator such as 0xA9 cutting C3 A9 in two, can leave an argument that is
    // not UTF-8; for those only the quote is compared.
    if (fuzz::is_valid_utf8(arg)) FUZZ_REQUIRE(item.text == fuzz::reference_code_points(arg));
  }
  return 0;
}
