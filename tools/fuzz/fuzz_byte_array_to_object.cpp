// ByteArrayToObject on any bytes: never crashes, and whatever it accepts it writes back to the
// very same bytes (the encoding has one form per value).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "core/Compression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zindle;
  const ByteView input(data, size);
  auto value = Compression::ByteArrayToObject(input);
  if (!value) {
    FUZZ_REQUIRE(!value.Error().empty());
    return 0;
  }
  const Bytes again = Compression::ObjectToByteArray(*value);
  FUZZ_REQUIRE(again.size() == size);
  FUZZ_REQUIRE(std::equal(again.begin(), again.end(), data));
  FUZZ_REQUIRE(Compression::GetObjectSize(*value) == size);
  (void)value->ToText();
  return 0;
}
