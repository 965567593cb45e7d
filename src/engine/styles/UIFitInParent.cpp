/*
 * Reads the parent panel's size and the area around it on every late update, and writes one
 * uniform scale back to the panel.
 */
#include "engine/styles/UIFitInParent.h"

#include <algorithm>
#include <utility>

namespace zindle {

UIFitInParent::UIFitInParent(Vec2 m, std::string name) : Node(std::move(name)), margin(m) {
  SetRaycastTarget(false);
}

float UIFitInParent::Fit() {
  Node* panel = Parent();
  Node* area = panel ? panel->Parent() : nullptr;
  if (!area) return 1;
  const Vec2 room = area->Size() - margin * 2.0f;
  const Vec2 size = panel->Size();
  if (size.x <= 0 || size.y <= 0 || room.x <= 0 || room.y <= 0) return panel->Scale().x;
  // A 1000x500 panel in an 820x620 area with margin 10 has room 800x600: min(1, 0.8, 1.2) gives
  // 0.8.
  const float scale = std::min({1.0f, room.x / size.x, room.y / size.y});
  panel->SetScale(scale);
  return scale;
}

void UIFitInParent::LateUpdate(double /*dt*/) { Fit(); }

}  // namespace zindle
