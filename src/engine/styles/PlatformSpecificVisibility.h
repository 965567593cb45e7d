#pragma once
// PlatformSpecificVisibility: shows or hides a picture by skin and platform, for art that only
// belongs to some builds. Applied once, when it is made: the current skin's row decides; a visible
// row with platform rows follows the row of the running platform (ANDROID), and with no such row
// the picture is left as it is.
#include <vector>

#include "engine/Image.h"

namespace zindle {

enum class Platform { UNKOWN = 0, IOS = 1, ANDROID = 2, MAC = 3, UWP = 4, WEBGL = 5 };

struct PlatformVisibility {
  Platform _platform = Platform::UNKOWN;
  bool _isVisible = true;
};

struct SkinVisibilityData {
  bool _isVisible = true;
  std::vector<PlatformVisibility> _platformData;
};

class PlatformSpecificVisibility {
 public:
  static constexpr Platform kRunningPlatform = Platform::ANDROID;

  PlatformSpecificVisibility(Image* image, std::vector<SkinVisibilityData> skinVisibilityData);

  // Applies the rule to the picture again (it is applied once when made).
  void Apply();

  std::vector<SkinVisibilityData> _skinVisibilityData;
  NodeHandle<Image> _image;
};

}  // namespace zindle
