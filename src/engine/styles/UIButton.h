#pragma once
// UIButton: the styled button of every panel. Its look (picture, height, vertical pivot and the
// normal, pressed and disabled colours) comes from its button style for the current skin. A press
// shrinks it and flashes the pressed colour, with the style's tap sound; the click fires `duration`
// seconds after a release inside the button, designer-bound handlers first. A disabled button
// ignores presses and shows its disabled colour with half-transparent text. Each time it is
// enabled it pops in (height from 0, after 0.1 s, over 0.2-0.4 s).
#include <functional>
#include <string>
#include <vector>

#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Text.h"
#include "engine/styles/UIStyleAssets.h"
#include "platform/Event.h"

namespace zindle {

enum class ButtonState { Enabled = 0, Disabled = 1 };

class UIButton : public Image, public PointerDownHandler, public PointerUpHandler, public PointerEnterExitHandler {
 public:
  explicit UIButton(std::string name = {}, StylePtr<UIButtonStyleEntry> style = {});

  StylePtr<UIButtonStyleEntry> style;
  Vec2 SCALETO{0.9f, 0.9f};
  Vec2 defaultScale{1, 1};
  double duration = 0.2;
  Color defaultColor = Color::White();
  Color buttonPressedColor = Color::White();
  Color tweenColor = Color::White();
  bool pointerInsideTheButton = false;

  Event<> onButtonPress;        // designer-bound
  Event<> onButtonPressAction;  // code-bound
  // Why the button is disabled, told as a toast when a disabled button is tapped; empty text or
  // none: the tap does nothing.
  std::function<std::string()> disabledReason;

  ButtonState state() const { return state_; }
  void ChangeButtonState(ButtonState state);
  // Uses another style and applies it (selected and unselected choices).
  void SwapStyle(StylePtr<UIButtonStyleEntry> newStyle);
  // Applies the current skin's entry of the style (nothing without one).
  void UpdateGraphic();
  void UpdateButtonState();

  // Children that keep their own look (tagged NonButtonChild).
  void TagNonButtonChild(Node* child);
  bool IsNonButtonChild(const Node* node) const;

  // The label (first text below the button) and the second picture of the button's own images.
  Text* ButtonText() const;
  Image* SecondImage() const;

  void OnPointerDown(PointerEvent& e) override;
  void OnPointerUp(PointerEvent& e) override;
  void OnPointerEnter(PointerEvent& e) override;
  void OnPointerExit(PointerEvent& e) override;

  static constexpr const char* kClickInvoke = "ButtonClick";
  static constexpr double kPopInDelay = 0.1;

 protected:
  void OnEnable() override;

 private:
  ButtonState state_ = ButtonState::Enabled;
  std::vector<NodeHandle<>> nonButtonChildren_;
};

}  // namespace zindle
