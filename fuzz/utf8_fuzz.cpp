// UTF-8 validation accepts exactly the well-formed UTF-8: at every offset the decoder agrees with
// the reference decoder, and the first invalid offset is the reference's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "text/utf8.h"

namespace {

// The one place that calls tollvane.
std::optional<fuzz::DecodedChar> decode_at(std::string_view text, std::size_t pos) {
  const auto c = tollvane::decode_utf8_at(text, pos);
  if (!c) return std::nullopt;
  return fuzz::DecodedChar{c->code_point, c->length};
}
std::size_t first_invalid(std::string_view text) { return tollvane::find_invalid_utf8(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::fuzz_text(data, size);

  FUZZ_REQUIRE(first_invalid(text) == fuzz::reference_first_invalid(text));

  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const auto ours = decode_at(text, pos);
    const auto expected = fuzz::reference_decode(text, pos);
    FUZZ_REQUIRE(ours.has_value() == expected.has_value());
    if (ours) {
      FUZZ_REQUIRE(ours->code_point == expected->code_point);
      FUZZ_REQUIRE(ours->length == expected->length);
    }
  }
  return 0;
}
