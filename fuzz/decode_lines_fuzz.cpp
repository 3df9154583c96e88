// Cutting a listing at "\n": valid UTF-8 gives pieces that hold no "\n" and join back into the
// input; anything else is refused as an unreadable listing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "survey/listing.h"

namespace {

// The one place that calls tollvane: the pieces, or nothing when the listing is refused.
std::optional<std::vector<std::string>> cut_lines(std::string_view bytes) {
  try {
    tollvane::check_utf8(bytes, "pip freeze");
    std::vector<std::string> pieces;
    for (const std::string_view piece : tollvane::cut_lines(bytes)) pieces.emplace_back(piece);
    return pieces;
  } catch (const tollvane::UnreadableListing&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::fuzz_text(data, size);
  const auto pieces = cut_lines(text);

  FUZZ_REQUIRE(pieces.has_value() == fuzz::is_valid_utf8(text));
  if (!pieces) return 0;

  std::string joined;
  for (std::size_t i = 0; i < pieces->size(); ++i) {
    const std::string& piece = (*pieces)[i];
    FUZZ_REQUIRE(piece.find('\n') == std::string::npos);
    if (i > 0) joined += '\n';
    joined += piece;
  }
  FUZZ_REQUIRE(!pieces->empty());
  FUZZ_REQUIRE(joined == text);
  return 0;
}
