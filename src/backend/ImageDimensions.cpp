/*
 * Finds a picture's pixel size from its leading bytes without decoding it. ImageDimensions picks
 * the format by signature, then reads two numbers at fixed offsets for PNG and GIF or walks the
 * segments for JPEG, and Checked judges the pair. The byte readers index without a bounds test, so
 * the size has to be compared before each call.
 */
#include "backend/ImageDimensions.h"

#include <cstdint>

namespace zindle {
namespace {

std::uint32_t Be16(std::string_view b, std::size_t at) {
  return (static_cast<std::uint8_t>(b[at]) << 8) | static_cast<std::uint8_t>(b[at + 1]);
}
std::uint32_t Be32(std::string_view b, std::size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }
std::uint32_t Le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// Zero on either side, or more than 65536, gives no value; the limit also keeps both casts within
// int.
std::optional<ImageSize> Checked(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0 || w > 1u << 16 || h > 1u << 16) return std::nullopt;
  return ImageSize{static_cast<int>(w), static_cast<int>(h)};
}

std::optional<ImageSize> Jpeg(std::string_view b) {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (static_cast<std::uint8_t>(b[i]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<std::uint8_t>(b[i + 1]);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      i += 2;
      continue;
    }
    const std::size_t length = Be16(b, i + 2);
    if (length < 2) return std::nullopt;
    // Start-of-frame markers (all but DHT C4, JPG C8 and DAC CC) carry the size.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      // The height lies at i + 5 and the width at i + 7, so the last byte needed is i + 8.
      if (i + 9 > b.size()) return std::nullopt;
      return Checked(Be16(b, i + 7), Be16(b, i + 5));
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data before any frame header
    // The length counts its own two bytes but not the marker's two: a length of 16 moves on by 18.
    i += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageSize> ImageDimensions(std::string_view b) {
  static constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
  if (b.size() >= 24 && b.substr(0, 8) == kPng && b.substr(12, 4) == "IHDR") return Checked(Be32(b, 16), Be32(b, 20));
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return Checked(Le16(b, 6), Le16(b, 8));
  if (b.size() >= 4 && static_cast<std::uint8_t>(b[0]) == 0xFF && static_cast<std::uint8_t>(b[1]) == 0xD8) return Jpeg(b);
  return std::nullopt;
}

}  // namespace zindle
