#pragma once
// A clickable image. While pressed it shows its pressed look (a tint and an optional scale);
// when not interactable it shows its disabled colour and ignores presses. A click is a press and
// release on the button that did not turn into a drag.
#include <functional>
#include <string>

#include "engine/Image.h"
#include "engine/Input.h"
#include "platform/Event.h"

namespace zindle {

class Button : public Image, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler,
               public PointerEnterExitHandler {
 public:
  explicit Button(std::string name = {});

  // Colours multiplied into the image's colour per state.
  Color normalTint = Color::White();
  Color pressedTint = Color::RGBA8(200, 200, 200);
  Color disabledTint = Color::RGBA8(200, 200, 200, 128);
  // Scale factor applied while pressed (1 = none).
  float pressedScale = 1;

  bool IsInteractable() const { return interactableSelf_ && InteractableInHierarchy(); }
  void SetButtonInteractable(bool v) { interactableSelf_ = v; }
  bool IsPressed() const { return pressed_; }
  bool IsPointerInside() const { return inside_; }

  // Why the button cannot be used now, told as a toast when it is tapped while not interactable;
  // none or an empty text: the tap does nothing.
  std::function<std::string()> disabledReason;

  Event<> onClick;
  Event<> onPointerDownEvent;
  Event<> onPointerUpEvent;

  void OnPointerDown(PointerEvent& e) override;
  void OnPointerUp(PointerEvent& e) override;
  void OnPointerClick(PointerEvent& e) override;
  void OnPointerEnter(PointerEvent& e) override;
  void OnPointerExit(PointerEvent& e) override;

 protected:
  void Draw(RenderContext& ctx, const DrawState& state) override;
  void OnDisable() override;

 private:
  bool interactableSelf_ = true;
  bool pressed_ = false;
  bool inside_ = false;
};

}  // namespace zindle
