/*
 * Keeps a design size of its own for use without a window, and otherwise reads and writes the
 * window's.
 */
#include "engine/styles/CanvasScaler.h"

#include <cmath>

#include "engine/Window.h"

namespace zindle {

CanvasScaler::CanvasScaler(Window* window) : window_(window) {
  if (window_) resolution_ = window_->DesignSize();
}

Vec2 CanvasScaler::referenceResolution() const { return window_ ? window_->DesignSize() : resolution_; }

void CanvasScaler::SetReferenceResolution(Vec2 resolution) {
  // Written as a negation so that NaN, which fails both comparisons, is refused too.
  if (!(resolution.x >= 1 && resolution.y >= 1)) return;  // no area to lay panels out in
  resolution_ = resolution;
  if (window_)
    window_->SetDesignSize(static_cast<int>(std::lround(resolution.x)), static_cast<int>(std::lround(resolution.y)));
}

}  // namespace zindle
