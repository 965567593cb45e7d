/*
 * Turns pointer positions into a value within a range and shows it through anchors, so the fill
 * and handle follow the track's size. Presses and drags go through SetFromWorld to SetValue, which
 * clamps, lays out and then raises the event.
 */
#include "engine/Slider.h"

#include <algorithm>
#include <cmath>

namespace zindle {

Slider::Slider(std::string name) : Image(std::move(name)) {
  SetSize({300, 16});
  SetCornerRadius(8);
  SetColor(Color::RGBA8(70, 70, 90));
  fill_ = AddChild<Image>("Fill");
  fill_->SetCornerRadius(8);
  fill_->SetColor(Color::RGBA8(90, 190, 110));
  fill_->SetRaycastTarget(false);
  handle_ = AddChild<Image>("Handle");
  handle_->SetCornerRadius(18);
  handle_->SetSize({36, 36});
  handle_->SetColor(Color::White());
  Relayout();
}

void Slider::SetRange(float mn, float mx) {
  min_ = std::min(mn, mx);
  max_ = std::max(mn, mx);
  // Fits the old value into the new range without telling listeners.
  SetValue(value_, false);
}

void Slider::SetWholeNumbers(bool v) {
  whole_ = v;
  SetValue(value_, false);
}

void Slider::SetValue(float v, bool notify) {
  // NaN would pass the clamp and, being unequal to itself, count as a change on each call.
  if (std::isnan(v)) return;
  v = std::clamp(v, min_, max_);
  if (whole_) v = std::round(v);
  if (v == value_) {
    // The same value can sit elsewhere after a range change: 1 is the end of 0..1 but the middle
    // of 0..2.
    Relayout();
    return;
  }
  value_ = v;
  Relayout();
  if (notify) onValueChanged.Raise(value_);
}

float Slider::NormalizedValue() const { return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0; }

void Slider::Relayout() {
  const float t = NormalizedValue();
  fill_->SetAnchors({0, 0}, {t, 1});
  fill_->SetOffsets({}, {});
  handle_->SetAnchor({t, 0.5f});
  handle_->SetAnchoredPosition({});
}

void Slider::SetFromWorld(Vec2 world) {
  const Vec2 local = WorldToLocal(world);
  const Rect r = LocalRect();
  if (r.w <= 0) return;
  const float t = std::clamp((local.x - r.x) / r.w, 0.0f, 1.0f);
  SetValue(min_ + t * (max_ - min_));
}

void Slider::OnPointerDown(PointerEvent& e) {
  if (IsInteractable()) SetFromWorld(e.position);
}

void Slider::OnDrag(PointerEvent& e) {
  if (IsInteractable()) SetFromWorld(e.position);
}

void Slider::Update(double) { Relayout(); }

}  // namespace zindle
