// Unzip and UnzipText on any bytes: never crash, never inflate past the bound, and what they
// accept survives another Zip.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "core/Compression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zindle;
  constexpr std::size_t kBound = 1u << 20;
  const ByteView input(data, size);

  auto value = Compression::Unzip(input, kBound);
  if (value) {
    auto again = Compression::Unzip(Compression::Zip(*value), kBound);
    FUZZ_REQUIRE(again.Ok());
    FUZZ_REQUIRE(*again == *value);
  } else {
    FUZZ_REQUIRE(!value.Error().empty());
  }

  auto text = Compression::UnzipText(input, kBound);
  if (text) {
    FUZZ_REQUIRE(text->size() <= kBound);
    auto again = Compression::UnzipText(Compression::ZipText(*text), kBound);
    FUZZ_REQUIRE(again.Ok() && *again == *text);
  }
  return 0;
}
