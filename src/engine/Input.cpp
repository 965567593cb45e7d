/*
 * Turns SDL events, or calls from tests, into calls on the handler interfaces that nodes
 * implement. Each pointer event hit-tests the tree and walks from the node found towards the root
 * to the nearest handler. A press fixes the nodes for click, drag and release; moves and the
 * release work with those until InjectPointerUp or CancelPointer clears them. Handlers can change
 * the tree or cancel the pointer, so handles are read again between callbacks. Keys and text go to
 * the focused node instead.
 */
#include "engine/Input.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Window.h"

namespace zindle {

InputSystem::InputSystem(Node& root, Window* window) : root_(root), window_(window) {}

// The search includes the starting node and accepts null, which finds nothing. It ends at a
// destroyed node, so handlers above that one are not reached.
template <class H>
H* InputSystem::FindHandler(Node* from, Node** owner) {
  for (Node* n = from; n; n = n->Parent()) {
    if (n->IsDestroyed()) break;
    if (auto* h = dynamic_cast<H*>(n)) {
      if (owner) *owner = n;
      return h;
    }
  }
  if (owner) *owner = nullptr;
  return nullptr;
}

PointerEvent InputSystem::MakeEvent(Vec2 position) const {
  PointerEvent e;
  // No pointer is active while the mouse merely hovers; the event then carries 0, the mouse's id.
  e.pointerId = activePointer_ < 0 ? 0 : activePointer_;
  e.position = position;
  e.pressPosition = pressPosition_;
  e.pressTime = pressTime_;
  e.pointerPress = press_.Get();
  e.pointerDrag = drag_.Get();
  e.dragging = dragging_;
  e.eligibleForClick = eligibleForClick_;
  return e;
}

// Hover covers the whole chain of ancestors, not just the node hit. Moving between two buttons in
// one panel sends an exit to the first and an enter to the second, while the panel, being in both
// chains, hears nothing. Exits come before enters.
void InputSystem::UpdateHover(Node* hit, PointerEvent& e) {
  std::vector<Node*> now;
  for (Node* n = hit; n; n = n->Parent()) {
    if (dynamic_cast<PointerEnterExitHandler*>(n)) now.push_back(n);
  }
  std::vector<NodeHandle<>> old = std::move(hovered_);
  hovered_.clear();
  for (auto& h : old) {
    Node* n = h.Get();
    // The cast needs no check: hovered_ is filled only from nodes that passed the same cast.
    if (n && std::find(now.begin(), now.end(), n) == now.end()) dynamic_cast<PointerEnterExitHandler*>(n)->OnPointerExit(e);
  }
  for (Node* n : now) {
    // A callback earlier in this pass may have destroyed the node.
    if (n->IsDestroyed()) continue;
    const bool was = std::any_of(old.begin(), old.end(), [n](const NodeHandle<>& h) { return h.Get() == n; });
    hovered_.push_back(n->Handle());
    if (!was) dynamic_cast<PointerEnterExitHandler*>(n)->OnPointerEnter(e);
  }
}

void InputSystem::InjectPointerDown(Vec2 position, int pointerId) {
  if (pressed_) return;  // one pointer at a time; a second finger is ignored
  // The press state is set before MakeEvent, which copies it into the event.
  pressed_ = true;
  activePointer_ = pointerId;
  pressPosition_ = lastPosition_ = position;
  pressTime_ = Engine::CurrentOrNull() ? Engine::CurrentOrNull()->Time() : 0;
  dragging_ = false;
  eligibleForClick_ = true;

  Node* hit = root_.HitTest(position);
  PointerEvent e = MakeEvent(position);
  e.target = hit;
  UpdateHover(hit, e);

  Node* textOwner = nullptr;
  FindHandler<TextInputHandler>(hit, &textOwner);
  // A press away from any text field finds no owner, so it takes the focus from the field that had
  // it.
  if (textOwner != focus_.Get()) SetFocus(textOwner);

  Node* clickOwner = nullptr;
  FindHandler<PointerClickHandler>(hit, &clickOwner);
  clickTarget_ = clickOwner ? clickOwner->Handle() : NodeHandle<>();
  Node* dragOwner = nullptr;
  FindHandler<DragHandler>(hit, &dragOwner);
  drag_ = dragOwner ? dragOwner->Handle() : NodeHandle<>();

  Node* downOwner = nullptr;
  if (auto* h = FindHandler<PointerDownHandler>(hit, &downOwner)) {
    // The event was made before press_ was known, so its pointerPress is filled in by hand. With
    // no down handler the click target counts as the pressed node.
    press_ = downOwner->Handle();
    e.pointerPress = downOwner;
    h->OnPointerDown(e);
  } else {
    press_ = clickTarget_;
  }
}

void InputSystem::InjectPointerMove(Vec2 position, int pointerId) {
  if (pressed_ && pointerId != activePointer_) return;
  if (!pressed_ && pointerId != 0) return;  // fingers only move while pressed
  PointerEvent e = MakeEvent(position);
  e.pointerId = pointerId;
  // Must be worked out before lastPosition_ is overwritten, or it would be zero.
  e.delta = position - lastPosition_;
  lastPosition_ = position;
  Node* hit = root_.HitTest(position);
  e.target = hit;
  UpdateHover(hit, e);
  if (!pressed_) return;

  Node* drag = drag_.Get();
  if (!drag) return;
  // Measured straight from the press point, so wandering near it does not add up to a drag. Once
  // begun, a drag goes on even if the pointer returns. The move that crosses the threshold brings
  // both OnBeginDrag and OnDrag.
  if (!dragging_ && (position - pressPosition_).Length() >= dragThreshold) {
    dragging_ = true;
    e.dragging = true;
    e.pointerDrag = drag;
    // A drag is not a click: the pressed control lets go without clicking.
    eligibleForClick_ = false;
    e.eligibleForClick = false;
    // A node that is both pressed and dragged keeps its press, and gets OnPointerUp at the
    // release.
    if (Node* press = press_.Get(); press && press != drag) {
      if (auto* up = dynamic_cast<PointerUpHandler*>(press)) up->OnPointerUp(e);
      press_.Reset();
      e.pointerPress = nullptr;
    }
    if (auto* h = dynamic_cast<DragHandler*>(drag)) h->OnBeginDrag(e);
  }
  // OnPointerUp or OnBeginDrag may have destroyed the node or cancelled the pointer, so both
  // conditions are looked at afresh.
  drag = drag_.Get();
  if (dragging_ && drag) {
    if (auto* h = dynamic_cast<DragHandler*>(drag)) h->OnDrag(e);
  }
}

// Handlers are called in the order up, click, drop, end of drag, and the press state is cleared
// only after them.
void InputSystem::InjectPointerUp(Vec2 position, int pointerId) {
  if (!pressed_ || pointerId != activePointer_) return;
  PointerEvent e = MakeEvent(position);
  e.delta = position - lastPosition_;
  lastPosition_ = position;
  Node* hit = root_.HitTest(position);
  e.target = hit;

  if (Node* press = press_.Get()) {
    if (auto* up = dynamic_cast<PointerUpHandler*>(press)) up->OnPointerUp(e);
  }
  Node* clickOwner = nullptr;
  auto* click = FindHandler<PointerClickHandler>(root_.HitTest(position), &clickOwner);
  // The release must find the same click handler as the press did: pressing one button and letting
  // go over another clicks neither. The tree is hit-tested again, since OnPointerUp may have
  // changed it.
  if (click && eligibleForClick_ && clickOwner == clickTarget_.Get()) click->OnPointerClick(e);

  if (dragging_) {
    if (Node* dragged = drag_.Get()) {
      e.pointerDrag = dragged;
      if (auto* drop = FindHandler<DropTarget>(root_.HitTest(position))) drop->OnDrop(e);
    }
    if (Node* dragged = drag_.Get()) {
      if (auto* h = dynamic_cast<DragHandler*>(dragged)) h->OnEndDrag(e);
    }
  }
  pressed_ = false;
  dragging_ = false;
  eligibleForClick_ = false;
  press_.Reset();
  clickTarget_.Reset();
  drag_.Reset();
  // Kept aside because the id is reset before the hover is dealt with. The mouse, id 0, still
  // points somewhere after the release and keeps its hover.
  const int finished = activePointer_;
  activePointer_ = -1;
  if (finished != 0) {
    // A finger leaves the screen: nothing is hovered any more.
    PointerEvent leave = MakeEvent(position);
    UpdateHover(nullptr, leave);
  }
}

// Ends the press without a click or a drop, though a drag under way still gets its OnEndDrag. The
// real release that may follow is ignored, as pressed_ is already false.
void InputSystem::CancelPointer() {
  if (!pressed_) return;
  PointerEvent e = MakeEvent(lastPosition_);
  if (dragging_) {
    if (Node* dragged = drag_.Get()) {
      if (auto* h = dynamic_cast<DragHandler*>(dragged)) h->OnEndDrag(e);
    }
  }
  pressed_ = false;
  dragging_ = false;
  eligibleForClick_ = false;
  press_.Reset();
  clickTarget_.Reset();
  drag_.Reset();
  activePointer_ = -1;
}

void InputSystem::InjectClick(Vec2 position, int pointerId) {
  InjectPointerDown(position, pointerId);
  InjectPointerUp(position, pointerId);
}

void InputSystem::InjectDrag(Vec2 from, Vec2 to, int steps, int pointerId) {
  InjectPointerDown(from, pointerId);
  steps = std::max(1, steps);
  // From 0 to 100 in 4 steps the moves land on 25, 50, 75 and 100, so the last one is at the
  // release point. A drag begins only if a move gets as far as dragThreshold.
  for (int i = 1; i <= steps; ++i) InjectPointerMove(Lerp(from, to, static_cast<float>(i) / steps), pointerId);
  InjectPointerUp(to, pointerId);
}

void InputSystem::InjectScroll(Vec2 position, Vec2 delta) {
  Node* hit = root_.HitTest(position);
  PointerEvent e = MakeEvent(position);
  e.target = hit;
  e.scrollDelta = delta;
  if (auto* h = FindHandler<ScrollHandler>(hit)) h->OnScroll(e);
}

void InputSystem::InjectKeyDown(SDL_Keycode key) {
  onKeyDownEvent.Raise(key);
  // Read after the event is raised, so a subscriber that moves the focus also decides which node
  // gets this key.
  if (Node* f = focus_.Get()) {
    if (auto* h = dynamic_cast<TextInputHandler*>(f)) h->OnKeyDown(key);
  }
}

void InputSystem::InjectKeyUp(SDL_Keycode key) {
  onKeyUpEvent.Raise(key);
  if (key == SDLK_ESCAPE || key == SDLK_AC_BACK) onBackKeyEvent.Raise();
}

void InputSystem::InjectTextInput(const std::string& utf8) {
  if (Node* f = focus_.Get()) {
    if (auto* h = dynamic_cast<TextInputHandler*>(f)) h->OnTextInput(utf8);
  }
}

void InputSystem::SetFocus(Node* node) {
  Node* old = focus_.Get();
  if (old == node) return;
  // Changed before the callbacks, so a handler that sets the focus again starts from the new
  // state. The test of focus_ further down, instead of node, then follows whatever they left.
  focus_ = node ? node->Handle() : NodeHandle<>();
  if (old) {
    if (auto* h = dynamic_cast<TextInputHandler*>(old)) h->OnFocusChanged(false);
  }
  if (node) {
    if (auto* h = dynamic_cast<TextInputHandler*>(node)) h->OnFocusChanged(true);
  }
  if (window_ && !window_->IsHeadless() && SDL_WasInit(SDL_INIT_VIDEO)) {
    if (focus_) {
      SDL_StartTextInput();
    } else {
      SDL_StopTextInput();
    }
  }
}

// Mouse positions come in window units, which on high-density screens differ from output pixels:
// with a window 800 wide and an output of 1600, x = 100 becomes 200 before it is mapped to the
// design area.
Vec2 InputSystem::WindowToWorld(float x, float y) const {
  if (!window_) return {x, y};
  float fx = 1, fy = 1;
  if (SDL_Window* w = window_->SdlWindow()) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    if (ww > 0 && wh > 0) {
      fx = static_cast<float>(window_->OutputWidth()) / ww;
      fy = static_cast<float>(window_->OutputHeight()) / wh;
    }
  }
  return window_->OutputToDesign({x * fx, y * fy});
}

Vec2 InputSystem::TouchToWorld(float nx, float ny) const {
  if (!window_) return {nx, ny};
  // SDL gives touches as fractions of the window, so 0.5 on an output 1080 wide is pixel 540.
  return window_->OutputToDesign({nx * window_->OutputWidth(), ny * window_->OutputHeight()});
}

bool InputSystem::HandleSdlEvent(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_MOUSEBUTTONDOWN:
      // SDL also reports touches as mouse events under this id. They are dropped, as the finger
      // events below already handle them; true still marks the event as dealt with.
      if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) return true;
      InjectPointerDown(WindowToWorld(static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)), 0);
      return true;
    case SDL_MOUSEBUTTONUP:
      if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) return true;
      InjectPointerUp(WindowToWorld(static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)), 0);
      return true;
    case SDL_MOUSEMOTION:
      if (ev.motion.which == SDL_TOUCH_MOUSEID) return true;
      InjectPointerMove(WindowToWorld(static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)), 0);
      return true;
    case SDL_MOUSEWHEEL:
      // The wheel event's x and y are scroll amounts, so the last known pointer position says
      // where to scroll.
      InjectScroll(lastPosition_, {ev.wheel.preciseX, ev.wheel.preciseY});
      return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // The mask keeps the id within a positive int, and adding 1 keeps fingers apart from the
      // mouse: finger 0 becomes pointer 1.
      const int id = 1 + static_cast<int>(ev.tfinger.fingerId & 0x3fffffff);
      const Vec2 p = TouchToWorld(ev.tfinger.x, ev.tfinger.y);
      if (ev.type == SDL_FINGERDOWN) InjectPointerDown(p, id);
      if (ev.type == SDL_FINGERMOTION) InjectPointerMove(p, id);
      if (ev.type == SDL_FINGERUP) InjectPointerUp(p, id);
      return true;
    }
    case SDL_KEYDOWN:
      InjectKeyDown(ev.key.keysym.sym);
      return true;
    case SDL_KEYUP:
      InjectKeyUp(ev.key.keysym.sym);
      return true;
    case SDL_TEXTINPUT:
      InjectTextInput(ev.text.text);
      return true;
    default:
      return false;
  }
}

}  // namespace zindle
