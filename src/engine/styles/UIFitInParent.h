#pragma once
// UIFitInParent: keeps the panel it is added to (its parent) inside the area of the panel's own
// parent: the panel is scaled down, never up, until it fits with `margin` to spare on each side.
// A window authored for a wide screen so stays whole, with its texts in proportion, on a narrow
// one, and grows back when the area does.
#include "engine/Math.h"
#include "engine/Node.h"

namespace zindle {

class UIFitInParent : public Node {
 public:
  explicit UIFitInParent(Vec2 margin = {10, 10}, std::string name = "UIFitInParent");
  Vec2 margin;
  // Scales the panel for its area now; the scale it took.
  float Fit();

 protected:
  void LateUpdate(double dt) override;
};

}  // namespace zindle
