#pragma once
// A vertical scroll list: a clipping viewport over a content node whose children are stacked
// top to bottom (each keeps its own height; widths stretch to the list). Dragging scrolls, with
// a little inertia after release; the wheel scrolls too. The content never scrolls past its
// ends. Buttons inside stay clickable; a drag that starts on them scrolls instead.
#include "engine/Image.h"
#include "engine/Input.h"
#include "platform/Event.h"

namespace zindle {

class ScrollList : public Image, public DragHandler, public ScrollHandler, public PointerDownHandler {
 public:
  explicit ScrollList(std::string name = {});

  // Add items here.
  Node* Content() const { return content_; }
  float spacing = 8;
  float paddingTop = 8;
  float paddingBottom = 8;
  float paddingLeft = 8;
  float paddingRight = 8;
  // Lay the content's children out as a column (on by default; off to place them by hand).
  bool layoutChildren = true;
  float wheelStep = 60;

  // Scroll offset in design pixels from the top (0 = top).
  float ScrollOffset() const { return offset_; }
  void SetScrollOffset(float offset);
  // 1 = top, 0 = bottom.
  float VerticalNormalizedPosition() const;
  void SetVerticalNormalizedPosition(float v);
  float ContentHeight() const;
  float MaxOffset() const;
  // Lays the content out now (also done every frame).
  void RebuildLayout();

  Event<float> onScrollChanged;

  void OnBeginDrag(PointerEvent& e) override;
  void OnDrag(PointerEvent& e) override;
  void OnEndDrag(PointerEvent& e) override;
  void OnScroll(PointerEvent& e) override;
  void OnPointerDown(PointerEvent& e) override;

 protected:
  void Update(double dt) override;

 private:
  void ApplyOffset();
  Node* content_ = nullptr;
  float offset_ = 0;
  float velocity_ = 0;
  bool dragging_ = false;
  float contentHeight_ = 0;
};

}  // namespace zindle
