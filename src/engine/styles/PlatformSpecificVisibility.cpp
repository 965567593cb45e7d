/*
 * Picks one row by skin index, then at most one platform entry in it, and sets the picture's
 * active flag from that.
 */
#include "engine/styles/PlatformSpecificVisibility.h"

#include <utility>

#include "engine/styles/UIStyleAssets.h"

namespace zindle {

PlatformSpecificVisibility::PlatformSpecificVisibility(Image* image, std::vector<SkinVisibilityData> data)
    : _skinVisibilityData(std::move(data)), _image(image ? image->Handle<Image>() : NodeHandle<Image>{}) {
  Apply();
}

void PlatformSpecificVisibility::Apply() {
  Image* image = _image.Get();
  const int skin = CurrentSkinIndex();
  // A missing picture, or a skin with no row, changes nothing.
  if (!image || skin < 0 || static_cast<std::size_t>(skin) >= _skinVisibilityData.size()) return;
  const SkinVisibilityData& row = _skinVisibilityData[static_cast<std::size_t>(skin)];
  if (!row._isVisible) {
    image->SetActive(false);
    return;
  }
  if (row._platformData.empty()) {
    image->SetActive(true);
    return;
  }
  // The first entry for the running platform wins; later duplicates are not reached.
  for (const PlatformVisibility& p : row._platformData) {
    if (p._platform == kRunningPlatform) {
      image->SetActive(p._isVisible);
      return;
    }
  }
}

}  // namespace zindle
