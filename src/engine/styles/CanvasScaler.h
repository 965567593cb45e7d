#pragma once
// CanvasScaler: the UI root's scaling. Its reference resolution is the design area the panels
// are laid out in; the window shows that area scaled to fit. Setting it resizes the window's
// design area, so a taller reference gives the panels more room on a taller device.
#include "engine/Math.h"

namespace zindle {

class Window;

class CanvasScaler {
 public:
  explicit CanvasScaler(Window* window = nullptr);

  Vec2 referenceResolution() const;
  void SetReferenceResolution(Vec2 resolution);

 private:
  Window* window_;
  Vec2 resolution_{1280, 720};
};

}  // namespace zindle
