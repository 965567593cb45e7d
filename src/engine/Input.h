#pragma once
// Pointer and key input for the node tree. A press hits the topmost node that takes hits
// (respecting BlocksRaycasts, clipping and activity); each event then goes to the nearest node at
// or above the hit that implements the matching handler interface. Moving a pressed pointer past
// the drag threshold begins a drag on the nearest DragHandler; on release the node under the
// pointer gets OnDrop (nearest DropTarget) before the dragged node gets OnEndDrag, so a drop
// target has judged the drop before the dragged node decides whether to fly back.
//
// One pointer at a time: while a pointer is pressed, other pointers (fingers) are ignored.
// Positions are in world/screen space (design pixels, y-up; see engine/Math.h). Tests inject
// events with the Inject* calls; the real window's SDL events come through HandleSdlEvent.
#include <SDL.h>

#include <string>

#include "engine/Math.h"
#include "engine/Node.h"
#include "platform/Event.h"

namespace zindle {

class Window;

struct PointerEvent {
  int pointerId = 0;
  Vec2 position;       // current position
  Vec2 delta;          // movement since the previous event of this pointer
  Vec2 pressPosition;  // where the press began
  double pressTime = 0;
  Node* target = nullptr;       // the node hit at `position` (may be null)
  Node* pointerPress = nullptr; // the node that received the press
  Node* pointerDrag = nullptr;  // the node being dragged (OnDrop: the dragged node)
  bool dragging = false;
  bool eligibleForClick = false;
  Vec2 scrollDelta;             // wheel events
  bool used = false;            // a handler may mark the event used
};

class PointerDownHandler {
 public:
  virtual ~PointerDownHandler() = default;
  virtual void OnPointerDown(PointerEvent& e) = 0;
};
class PointerUpHandler {
 public:
  virtual ~PointerUpHandler() = default;
  virtual void OnPointerUp(PointerEvent& e) = 0;
};
class PointerClickHandler {
 public:
  virtual ~PointerClickHandler() = default;
  virtual void OnPointerClick(PointerEvent& e) = 0;
};
class PointerEnterExitHandler {
 public:
  virtual ~PointerEnterExitHandler() = default;
  virtual void OnPointerEnter(PointerEvent& e) = 0;
  virtual void OnPointerExit(PointerEvent& e) = 0;
};
class DragHandler {
 public:
  virtual ~DragHandler() = default;
  virtual void OnBeginDrag(PointerEvent& /*e*/) {}
  virtual void OnDrag(PointerEvent& e) = 0;
  virtual void OnEndDrag(PointerEvent& /*e*/) {}
};
// A place a dragged node can be dropped on; e.pointerDrag is the dragged node.
class DropTarget {
 public:
  virtual ~DropTarget() = default;
  virtual void OnDrop(PointerEvent& e) = 0;
};
class ScrollHandler {
 public:
  virtual ~ScrollHandler() = default;
  virtual void OnScroll(PointerEvent& e) = 0;
};
// The node with keyboard focus (an input field) receives typed text and keys.
class TextInputHandler {
 public:
  virtual ~TextInputHandler() = default;
  virtual void OnTextInput(const std::string& utf8) = 0;
  virtual void OnKeyDown(SDL_Keycode key) = 0;
  virtual void OnFocusChanged(bool /*focused*/) {}
};

class InputSystem {
 public:
  InputSystem(Node& root, Window* window);

  // ---- injection (tests and tools); positions in world/screen space
  void InjectPointerDown(Vec2 position, int pointerId = 0);
  void InjectPointerMove(Vec2 position, int pointerId = 0);
  void InjectPointerUp(Vec2 position, int pointerId = 0);
  void InjectPointerDown(float x, float y, int pointerId = 0) { InjectPointerDown(Vec2{x, y}, pointerId); }
  void InjectPointerMove(float x, float y, int pointerId = 0) { InjectPointerMove(Vec2{x, y}, pointerId); }
  void InjectPointerUp(float x, float y, int pointerId = 0) { InjectPointerUp(Vec2{x, y}, pointerId); }
  // Down and up at one place.
  void InjectClick(Vec2 position, int pointerId = 0);
  // Down at `from`, `steps` moves along the line to `to`, up at `to`.
  void InjectDrag(Vec2 from, Vec2 to, int steps = 8, int pointerId = 0);
  void InjectScroll(Vec2 position, Vec2 delta);
  void InjectKeyDown(SDL_Keycode key);
  void InjectKeyUp(SDL_Keycode key);
  void InjectTextInput(const std::string& utf8);

  // Translates one SDL event (mouse, touch, keys, text); true when it was an input event.
  bool HandleSdlEvent(const SDL_Event& event);

  // ---- state
  bool IsPointerHeld() const { return pressed_; }
  Vec2 PointerPosition() const { return lastPosition_; }
  Node* DraggedNode() const { return drag_.Get(); }
  bool IsDragging() const { return pressed_ && dragging_; }
  // Ends a press as if the pointer were released where it is (used when a drag must stop).
  void CancelPointer();

  // Keyboard focus for text input; null clears it.
  void SetFocus(Node* node);
  Node* Focused() const { return focus_.Get(); }

  float dragThreshold = 8;  // design pixels

  // Raised on the release of the back key (Escape, or Android's AC_BACK).
  Event<> onBackKeyEvent;
  Event<SDL_Keycode> onKeyDownEvent;
  Event<SDL_Keycode> onKeyUpEvent;

 private:
  template <class H>
  static H* FindHandler(Node* from, Node** owner = nullptr);
  void UpdateHover(Node* hit, PointerEvent& e);
  PointerEvent MakeEvent(Vec2 position) const;
  Vec2 WindowToWorld(float x, float y) const;
  Vec2 TouchToWorld(float nx, float ny) const;

  Node& root_;
  Window* window_;
  bool pressed_ = false;
  bool dragging_ = false;
  bool eligibleForClick_ = false;
  int activePointer_ = -1;
  Vec2 pressPosition_;
  Vec2 lastPosition_;
  double pressTime_ = 0;
  NodeHandle<> press_;
  NodeHandle<> clickTarget_;
  NodeHandle<> drag_;
  std::vector<NodeHandle<>> hovered_;
  NodeHandle<> focus_;
};

}  // namespace zindle
