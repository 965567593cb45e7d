#pragma once
// UILayout reads the vectors that layouts are stored as: an optional pair of parentheses around
// two or three numbers separated by commas, "(12.5, -3)" or "1,2,3". An empty text is the zero
// vector; anything else that is not such a vector gives none. UILayoutSnapShot keeps the two
// stored layouts of a panel, one per orientation.
#include <optional>
#include <string>
#include <string_view>

namespace zindle {

struct Vec3f {
  float x = 0;
  float y = 0;
  float z = 0;
  bool operator==(const Vec3f&) const = default;
};

class UILayout {
 public:
  static std::optional<Vec3f> ParseVector(std::string_view text);
};

struct UILayoutSnapShot {
  std::string verticalLayout;
  std::string HorizontalLayout;
};

}  // namespace zindle
