#pragma once
// A horizontal slider: a track, a fill up to the value and a handle. Pressing the track jumps
// the value there; dragging moves it.
#include "engine/Image.h"
#include "engine/Input.h"
#include "platform/Event.h"

namespace zindle {

class Slider : public Image, public PointerDownHandler, public DragHandler {
 public:
  explicit Slider(std::string name = {});

  float Value() const { return value_; }
  // Clamped to [min, max] (rounded when wholeNumbers); raises onValueChanged when it changed.
  void SetValue(float v, bool notify = true);
  void SetRange(float min, float max);
  float Min() const { return min_; }
  float Max() const { return max_; }
  void SetWholeNumbers(bool v);
  float NormalizedValue() const;
  bool IsInteractable() const { return interactableSelf_ && InteractableInHierarchy(); }
  void SetSliderInteractable(bool v) { interactableSelf_ = v; }

  Image* Fill() const { return fill_; }
  Image* HandleImage() const { return handle_; }

  Event<float> onValueChanged;

  void OnPointerDown(PointerEvent& e) override;
  void OnDrag(PointerEvent& e) override;

 protected:
  void Update(double dt) override;

 private:
  void SetFromWorld(Vec2 world);
  void Relayout();
  float min_ = 0, max_ = 1, value_ = 0;
  bool whole_ = false;
  bool interactableSelf_ = true;
  Image* fill_ = nullptr;
  Image* handle_ = nullptr;
};

}  // namespace zindle
