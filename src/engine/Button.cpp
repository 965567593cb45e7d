/*
 * Turns pointer events into button state and button events, and draws the image to match. Press
 * and release set the flags that Draw reads for tint and scale, while a click goes separately to
 * onClick or, on a greyed button, to a toast.
 */
#include "engine/Button.h"

#include "engine/screens/DialogBox.h"

namespace zindle {

Button::Button(std::string name) : Image(std::move(name)) {}

void Button::OnPointerDown(PointerEvent&) {
  if (!IsInteractable()) return;
  pressed_ = true;
  inside_ = true;
  onPointerDownEvent.Raise();
}

void Button::OnPointerUp(PointerEvent&) {
  if (!pressed_) return;
  pressed_ = false;
  onPointerUpEvent.Raise();
}

void Button::OnPointerClick(PointerEvent&) {
  if (!ActiveInHierarchy()) return;
  if (IsInteractable()) {
    onClick.Raise();
  } else if (disabledReason) {
    // A greyed control says why rather than doing nothing.
    if (const std::string why = disabledReason(); !why.empty()) DialogBox::ShowToastMessage(why, 2.0f);
  }
}

void Button::OnPointerEnter(PointerEvent&) { inside_ = true; }
void Button::OnPointerExit(PointerEvent&) { inside_ = false; }

// A release that arrives after this raises no up event, because pressed_ is already false.
void Button::OnDisable() {
  pressed_ = false;
  inside_ = false;
}

void Button::Draw(RenderContext& ctx, const DrawState& state) {
  const Color base = GetColor();
  const Color tint = !IsInteractable() ? disabledTint : (pressed_ && inside_) ? pressedTint : normalTint;
  DrawState s = state;
  if (pressed_ && inside_ && pressedScale != 1 && IsInteractable()) {
    // Shrink the button's own picture about its pivot while held.
    s.world = s.world * Affine::TRS({}, 0, {pressedScale, pressedScale});
  }
  // The base colour is put back after drawing, so tints do not pile up frame after frame.
  SetColor(base * tint);
  Image::Draw(ctx, s);
  SetColor(base);
}

}  // namespace zindle
