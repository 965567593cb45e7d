#pragma once
// UIOrientationLayout: tells a panel when its area turns from landscape to portrait or back, so
// that it can place its parts for the shape (a column of buttons instead of a row). It watches
// the rectangle of the node it is added to and calls `onLayOut(portrait)` once at the start and
// at every change; an area taller than wide is portrait.
#include <functional>

#include "engine/Node.h"

namespace zindle {

class UIOrientationLayout : public Node {
 public:
  explicit UIOrientationLayout(std::function<void(bool portrait)> onLayOut = {},
                               std::string name = "UIOrientationLayout");
  std::function<void(bool portrait)> onLayOut;
  // Checks the shape now and lays out if it changed (or was never laid out).
  void Refresh();
  bool portrait() const { return state_ == 1; }

 protected:
  void Start() override { Refresh(); }
  void Update(double /*dt*/) override { Refresh(); }

 private:
  int state_ = -1;
};

}  // namespace zindle
