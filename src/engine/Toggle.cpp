/*
 * Keeps check marks, on/off states and groups in step. Clicks and code both end in SetIsOn, which
 * updates the mark, lets the group turn its other members off and raises the change event last.
 * The group holds plain pointers, so a toggle leaves it on destruction or when moved.
 */
#include "engine/Toggle.h"

#include <algorithm>

#include "engine/DrawnArt.h"

namespace zindle {

void ToggleGroup::Register(Toggle* t) {
  if (std::find(toggles_.begin(), toggles_.end(), t) == toggles_.end()) toggles_.push_back(t);
}
void ToggleGroup::Unregister(Toggle* t) { std::erase(toggles_, t); }
void ToggleGroup::NotifyOn(Toggle* on) {
  // Walks a copy, because listeners raised by SetIsOn may add or remove members.
  for (Toggle* t : std::vector<Toggle*>(toggles_)) {
    if (t != on && t->IsOn()) t->SetIsOn(false);
  }
}
Toggle* ToggleGroup::ActiveToggle() const {
  for (Toggle* t : toggles_) {
    if (t->IsOn()) return t;
  }
  return nullptr;
}

Toggle::Toggle(std::string name) : Image(std::move(name)) {
  SetCornerRadius(8);
  SetColor(Color::RGBA8(240, 240, 240));
  SetSize({48, 48});
  checkmark_ = AddChild<Image>("Checkmark");
  checkmark_->Stretch({6, 6}, {6, 6});
  checkmark_->SetArt(DrawnArt::Checkmark());
  checkmark_->SetColor(Color::RGBA8(40, 160, 60));
  checkmark_->SetRaycastTarget(false);
  checkmark_->SetActive(false);
}

Toggle::~Toggle() {
  if (group_) group_->Unregister(this);
}

void Toggle::SetIsOn(bool on, bool notify) {
  if (on == isOn_) return;
  isOn_ = on;
  checkmark_->SetActive(on);
  // Goes no deeper than one level: the others are set to false, which never calls the group. They
  // raise their events even when notify is false here.
  if (on && group_) group_->NotifyOn(this);
  if (notify) onValueChanged.Raise(on);
}

void Toggle::SetGroup(std::shared_ptr<ToggleGroup> group) {
  if (group_) group_->Unregister(this);
  group_ = std::move(group);
  if (group_) {
    group_->Register(this);
    if (isOn_) group_->NotifyOn(this);
  }
}

void Toggle::OnPointerClick(PointerEvent&) {
  if (!IsInteractable()) return;
  if (isOn_ && group_ && !group_->allowSwitchOff) return;
  SetIsOn(!isOn_);
}

}  // namespace zindle
