/*
 * Scrolls a column of children by sliding one content node up and down behind a clipping image.
 * Pointer handlers change offset_ and velocity_, and ApplyOffset clamps the offset and moves the
 * node. Update adds the inertia and lays out again, so changed children or sizes show up without a
 * call.
 */
#include "engine/ScrollList.h"

#include <algorithm>
#include <cmath>

namespace zindle {

ScrollList::ScrollList(std::string name) : Image(std::move(name)) {
  SetColor(Color::Clear());
  SetClipsChildren(true);
  content_ = AddChild<Node>("Content");
  content_->SetAnchors({0, 1}, {1, 1});
  content_->SetPivot({0.5f, 1});
  content_->SetSizeDelta({0, 0});
}

float ScrollList::ContentHeight() const { return contentHeight_; }

float ScrollList::MaxOffset() const { return std::max(0.0f, contentHeight_ - Size().y); }

void ScrollList::RebuildLayout() {
  if (layoutChildren) {
    float y = -paddingTop;
    bool any = false;
    for (Node* c : content_->Children()) {
      if (!c->ActiveSelf()) continue;
      const float h = c->Size().y;
      c->SetAnchors({0, 1}, {1, 1});
      c->SetPivot({0.5f, 1});
      c->SetSizeDelta({-(paddingLeft + paddingRight), h});
      // The pivot is centred, so unequal paddings shift the child by half their difference: left
      // 20 and right 8 narrow it by 28 and move it 6 to the right.
      c->SetAnchoredPosition({(paddingLeft - paddingRight) / 2, y});
      y -= h + spacing;
      any = true;
    }
    // y has gone one spacing too far. Two children of height 40 with the default 8s end at y =
    // -104, which gives 104 - 8 + 8 = 104.
    contentHeight_ = (any ? -y - spacing : paddingTop) + paddingBottom;
  } else {
    // Placed by hand: the content spans its lowest child.
    float lowest = 0;
    for (Node* c : content_->Children()) {
      if (!c->ActiveSelf()) continue;
      const Rect r = c->LocalRect();
      lowest = std::min(lowest, c->LocalPosition().y + r.y);
    }
    contentHeight_ = -lowest + paddingBottom;
  }
  content_->SetSizeDelta({0, contentHeight_});
  ApplyOffset();
}

void ScrollList::ApplyOffset() {
  const float clamped = std::clamp(offset_, 0.0f, MaxOffset());
  // Reaching an end stops the inertia.
  if (clamped != offset_) velocity_ = 0;
  const bool changed = content_->AnchoredPosition().y != clamped;
  offset_ = clamped;
  content_->SetAnchoredPosition({0, offset_});
  if (changed) onScrollChanged.Raise(offset_);
}

void ScrollList::SetScrollOffset(float offset) {
  offset_ = offset;
  velocity_ = 0;
  RebuildLayout();
}

float ScrollList::VerticalNormalizedPosition() const {
  const float m = MaxOffset();
  return m > 0 ? 1 - offset_ / m : 1;
}

void ScrollList::SetVerticalNormalizedPosition(float v) {
  // MaxOffset below is read before SetScrollOffset lays out, so the height must be current
  // already.
  RebuildLayout();
  SetScrollOffset((1 - std::clamp(v, 0.0f, 1.0f)) * MaxOffset());
}

void ScrollList::OnPointerDown(PointerEvent&) { velocity_ = 0; }

void ScrollList::OnBeginDrag(PointerEvent&) {
  dragging_ = true;
  velocity_ = 0;
}

void ScrollList::OnDrag(PointerEvent& e) {
  // Screen y grows upwards: pulling the content up reveals what is below.
  const Vec2 s = WorldScale();
  const float dy = s.y != 0 ? e.delta.y / s.y : e.delta.y;
  offset_ += dy;
  // Averages the old speed with this step taken as 1/30 s: steady steps of 10 settle at 300 per
  // second.
  velocity_ = velocity_ * 0.5f + dy * 30 * 0.5f;
  ApplyOffset();
}

void ScrollList::OnEndDrag(PointerEvent&) { dragging_ = false; }

void ScrollList::OnScroll(PointerEvent& e) {
  offset_ -= e.scrollDelta.y * wheelStep;
  velocity_ = 0;
  ApplyOffset();
}

void ScrollList::Update(double dt) {
  if (!dragging_ && std::fabs(velocity_) > 1 && dt > 0) {
    offset_ += velocity_ * static_cast<float>(dt);
    // Leaves 13.5% of the speed after one second, whatever the frame rate.
    velocity_ *= static_cast<float>(std::pow(0.135, dt));
  } else if (!dragging_) {
    velocity_ = 0;
  }
  RebuildLayout();
}

}  // namespace zindle
