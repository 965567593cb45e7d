/*
 * Draws a button from its style entry and turns pointer events into a press animation, a tap sound
 * and a delayed click. Pointer down only animates and plays the sound; the click is scheduled by a
 * release inside the button. The state gates both paths and also picks the colours, while the
 * style may be absent, in which case the picture keeps its look.
 */
#include "engine/styles/UIButton.h"

#include <utility>

#include "core/SoundManager.h"
#include "engine/screens/DialogBox.h"
#include "engine/Tween.h"
#include "engine/styles/UISprites.h"
#include "platform/Random.h"

namespace zindle {

UIButton::UIButton(std::string name, StylePtr<UIButtonStyleEntry> buttonStyle)
    : Image(std::move(name)), style(std::move(buttonStyle)) {
  SetRaycastTarget(true);
  UpdateGraphic();
  // Taken before OnEnable flattens the button, so the press animation returns to the full size.
  defaultScale = Scale();
}

void UIButton::UpdateGraphic() {
  tweenColor = GetColor();
  const UIButtonStyleEntry* entry = style ? style->GetEntry() : nullptr;
  if (!entry) return;
  SetPivot({0.5f, entry->verticalPivot});
  buttonPressedColor = entry->pressedColor;
  defaultColor = GetColor();
  SetSize({Size().x, entry->buttonHeight});
  if (ArtPtr art = UISprites::Find(entry->sprite)) SetArt(std::move(art));
  UpdateButtonState();
}

void UIButton::UpdateButtonState() {
  const UIButtonStyleEntry* entry = style ? style->GetEntry() : nullptr;
  const bool enabled = state_ == ButtonState::Enabled;
  if (entry) SetColor(enabled ? entry->normalColor : entry->disabledColor);
  const float alpha = enabled ? 1.0f : 0.5f;
  // The label and second image dim to half alpha even when there is no style.
  if (Text* label = ButtonText()) label->SetColor(label->GetColor().WithAlpha(alpha));
  if (Image* second = SecondImage()) second->SetColor(second->GetColor().WithAlpha(alpha));
}

void UIButton::ChangeButtonState(ButtonState newState) {
  state_ = newState;
  UpdateButtonState();
}

void UIButton::SwapStyle(StylePtr<UIButtonStyleEntry> newStyle) {
  style = std::move(newStyle);
  UpdateGraphic();
}

void UIButton::TagNonButtonChild(Node* child) {
  if (child) nonButtonChildren_.push_back(child->Handle());
}

bool UIButton::IsNonButtonChild(const Node* node) const {
  // Tagged children are left out of the label and image searches, so their colours stay untouched
  // by state changes.
  for (const auto& h : nonButtonChildren_)
    if (h.Get() == node) return true;
  return false;
}

Text* UIButton::ButtonText() const {
  Text* found = nullptr;
  const_cast<UIButton*>(this)->ForEachDescendantOfType<Text>([&](Text& t) {
    // The walk visits every descendant, but the first untagged match is kept; with none the result
    // is null.
    if (!found && !IsNonButtonChild(&t)) found = &t;
  });
  return found;
}

// The button's own picture comes first among its images; the second is the first one below it.
Image* UIButton::SecondImage() const {
  Image* found = nullptr;
  const_cast<UIButton*>(this)->ForEachDescendantOfType<Image>([&](Image& image) {
    if (!found && !IsNonButtonChild(&image)) found = &image;
  });
  return found;
}

void UIButton::OnEnable() {
  Image::OnEnable();
  // Starts at zero height and grows after a delay; the random length lets buttons enabled together
  // finish at different moments.
  SetScale({1, 0});
  const double growSeconds = Random::Instance().Range(0.2f, 0.4f);
  Invoke(kPopInDelay, [this, growSeconds] { Tweens::Scale(this, {1, 1}, growSeconds).SetEase(Ease::OutCirc); });
}

void UIButton::OnPointerDown(PointerEvent& /*e*/) {
  if (state_ != ButtonState::Enabled) return;
  // Stops an unfinished pop-in or earlier press, which would otherwise go on writing the same
  // scale and colour.
  KillTweens();
  Tweens::Scale(this, defaultScale, SCALETO, duration).SetEase(Ease::InCirc).OnComplete([this] {
    Tweens::Scale(this, SCALETO, defaultScale, duration).SetEase(Ease::InCirc);
  });
  const Color from = tweenColor;
  Tweens::Color(this, from, buttonPressedColor, duration).OnComplete([this, from] {
    // Reapplying the style last leaves the colour of the current state, even if the state changed
    // during the flash.
    Tweens::Color(this, from, defaultColor, duration).OnComplete([this] { UpdateGraphic(); });
  });
  if (const UIButtonStyleEntry* entry = style ? style->GetEntry() : nullptr)
    SoundManager::PlayOneShot(entry->buttonTapAudioClip, 1.0f);
}

void UIButton::OnPointerUp(PointerEvent& e) {
  // Tested again at the release point, so dragging off the button before letting go gives no
  // click.
  pointerInsideTheButton = ContainsWorldPoint(e.position);
  if (!pointerInsideTheButton) return;
  if (state_ != ButtonState::Enabled) {
    // A greyed control says why rather than doing nothing.
    if (disabledReason) {
      const std::string why = disabledReason();
      if (!why.empty()) DialogBox::ShowToastMessage(why, 2.0f);
    }
    return;
  }
  // Replacing the pending click means two releases within the delay raise the events once.
  CancelInvoke(kClickInvoke);
  Invoke(kClickInvoke, duration, [this] {
    onButtonPress.Raise();
    onButtonPressAction.Raise();
  });
}

void UIButton::OnPointerEnter(PointerEvent& /*e*/) { pointerInsideTheButton = true; }
void UIButton::OnPointerExit(PointerEvent& /*e*/) { pointerInsideTheButton = false; }

}  // namespace zindle
