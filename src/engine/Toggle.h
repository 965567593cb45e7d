#pragma once
// An on/off switch: a box with a check mark shown while on. Clicking flips it; in a group,
// turning one on turns the others off (and the on one cannot be turned off by a click unless the
// group allows none).
#include <memory>
#include <vector>

#include "engine/Image.h"
#include "engine/Input.h"
#include "platform/Event.h"

namespace zindle {

class Toggle;

class ToggleGroup {
 public:
  bool allowSwitchOff = false;
  void Register(Toggle* t);
  void Unregister(Toggle* t);
  void NotifyOn(Toggle* t);
  Toggle* ActiveToggle() const;

 private:
  std::vector<Toggle*> toggles_;
};

class Toggle : public Image, public PointerClickHandler {
 public:
  explicit Toggle(std::string name = {});
  ~Toggle() override;

  bool IsOn() const { return isOn_; }
  // Sets the state; raises onValueChanged when notify and it changed.
  void SetIsOn(bool on, bool notify = true);
  void SetGroup(std::shared_ptr<ToggleGroup> group);
  Image* Checkmark() const { return checkmark_; }
  bool IsInteractable() const { return interactableSelf_ && InteractableInHierarchy(); }
  void SetToggleInteractable(bool v) { interactableSelf_ = v; }

  Event<bool> onValueChanged;
  void OnPointerClick(PointerEvent& e) override;

 private:
  bool isOn_ = false;
  bool interactableSelf_ = true;
  Image* checkmark_ = nullptr;
  std::shared_ptr<ToggleGroup> group_;
};

}  // namespace zindle
