/*
 * Compares the parent's width and height on each update and calls back only when the shape differs
 * from the stored one.
 */
#include "engine/styles/UIOrientationLayout.h"

#include <utility>

namespace zindle {

UIOrientationLayout::UIOrientationLayout(std::function<void(bool)> fn, std::string name)
    : Node(std::move(name)), onLayOut(std::move(fn)) {
  SetRaycastTarget(false);
}

void UIOrientationLayout::Refresh() {
  const Node* area = Parent();
  if (!area) return;
  const Vec2 size = area->Size();
  if (size.x <= 0 || size.y <= 0) return;
  const int tall = size.y > size.x ? 1 : 0;
  if (tall == state_) return;
  // Stored before the callback, so a Refresh made inside it does not call back again.
  state_ = tall;
  if (onLayOut) onLayOut(tall == 1);
}

}  // namespace zindle
