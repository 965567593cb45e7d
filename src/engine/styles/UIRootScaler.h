#pragma once
// UIRootScaler: fits the UI, authored at a few reference heights, to the device. Each time it is
// enabled it measures the camera's aspect ratio, truncates it to two decimals and looks it up in
// the aspect table of its orientation; the chosen height (plus 200 for the safe area when asked)
// becomes the UI root's reference height, its width kept. Nothing happens without a camera.
//
// The table lists some ratios with two decimals ("2.00", "1.60", "0.60") that the shortest
// written form of a ratio never has; a ratio is therefore looked up in its shortest form first and
// then with two decimals, so an exact 2:1 or 16:10 screen finds its row.
//
// With `followWindow` set (the app's scenes) the scaler also takes its orientation from the
// window (taller than wide is portrait, with the portrait heights), keeps the design area at
// least `minimumLandscape` / `minimumPortrait` large, and gives it the window's own shape: the
// width follows the height times the aspect, so panels fill the window instead of sitting in a
// letterbox. It measures again whenever the window's shape changes (a resize, fullscreen).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Math.h"
#include "engine/Node.h"
#include "engine/styles/CanvasScaler.h"

namespace zindle {

class Window;

enum class Orientation { Landscape = 0, portrait = 1 };

class UIRootScaler : public Node {
 public:
  explicit UIRootScaler(std::string name = "UIRootScaler");

  // The camera: gives the aspect ratio (width / height) it sees; none = no camera.
  std::function<std::optional<float>()> uiCam;
  Orientation orientation = Orientation::Landscape;
  int Eighteen_X_Nine = 720;
  int Sixteen_X_Nine = 720;
  int Sixteen_X_Ten = 800;
  int Four_X_Three = 960;
  int Three_X_Two = 854;
  CanvasScaler* canvasScaler = nullptr;
  bool addSafeAreaMultiplier = false;

  bool followWindow = false;
  struct Heights {
    int Eighteen_X_Nine, Sixteen_X_Nine, Sixteen_X_Ten, Four_X_Three, Three_X_Two;
  };
  Heights landscapeHeights{720, 720, 800, 960, 854};
  Heights portraitHeights{1440, 1280, 1152, 960, 1080};
  Vec2 minimumLandscape{1280, 720};
  Vec2 minimumPortrait{720, 1280};
  // The design area for a window of this aspect when following the window.
  Vec2 DesignSizeFor(float aspect);

  // A camera that looks at the window's output.
  static std::function<std::optional<float>()> WindowCamera(const Window& window);

  // The aspect ratio truncated to two decimals in its shortest written form ("0.46", "2").
  static std::string AspectText(float aspect);
  // The reference height the table gives for this ratio.
  int ChooseReferenceHeight(float aspect) const;
  // Measures and applies; false when there is no camera or no scaling component.
  bool Apply();

 protected:
  void OnEnable() override;
  void Update(double dt) override;

 private:
  int HeightFor(std::string_view aspectText, bool& found) const;
  void UseHeights(const Heights& h);
  float appliedAspect_ = -1;
};

}  // namespace zindle
