// DecodeFrame on any bytes: never crashes, and whatever it accepts encodes back to the very same
// bytes (every frame has one byte form). Remote-call payloads are read the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "online/protocol/RoomProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zindle::online;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const DecodedFrame decoded = DecodeFrame(input);
  if (!decoded.Ok()) {
    FUZZ_REQUIRE(!decoded.error.empty());
  } else {
    const EncodedFrame again = EncodeFrame(*decoded.frame);
    FUZZ_REQUIRE(again.Ok());
    FUZZ_REQUIRE(again.bytes == input);
  }
  std::string error;
  if (auto call = DecodeRemoteCall(input, &error)) {
    const EncodedFrame again = EncodeRemoteCall(*call);
    FUZZ_REQUIRE(again.Ok() && again.bytes == input);
  } else {
    FUZZ_REQUIRE(!error.empty());
  }
  return 0;
}
