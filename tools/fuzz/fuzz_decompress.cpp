// Decompress on any text: never crashes, never inflates past the bound, and what it accepts
// survives another Compress.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "core/Compression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zindle;
  constexpr std::size_t kBound = 1u << 20;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto text = Compression::Decompress(input, kBound);
  if (!text) {
    FUZZ_REQUIRE(!text.Error().empty());
    return 0;
  }
  FUZZ_REQUIRE(text->size() <= kBound);
  auto again = Compression::Decompress(Compression::Compress(*text), kBound);
  FUZZ_REQUIRE(again.Ok() && *again == *text);
  return 0;
}
