#pragma once
// The width and height of a downloaded picture, read from its header (PNG, JPEG, GIF), so the
// picture rules can refuse placeholders before the engine decodes anything. No value for any
// other or damaged data.
#include <optional>
#include <string_view>

namespace zindle {

struct ImageSize {
  int width = 0;
  int height = 0;
};

std::optional<ImageSize> ImageDimensions(std::string_view bytes);

}  // namespace zindle
