/*
 * Makes a Button that stays a raycast target although Draw is empty, with pressedScale held at 1.
 */
#include "engine/styles/UITransparentButton.h"

#include <utility>

namespace zindle {

UITransparentButton::UITransparentButton(std::string name) : Button(std::move(name)) {
  SetRaycastTarget(true);
  pressedScale = 1;
}

void UITransparentButton::Draw(RenderContext& /*ctx*/, const DrawState& /*state*/) {}

}  // namespace zindle
