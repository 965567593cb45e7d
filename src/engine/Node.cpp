/*
 * Implements the node tree: each parent owns its children, and layout, activity, delayed calls,
 * drawing and hit testing are worked out by walking that tree. Positions, sizes and transforms are
 * computed from the parent chain on request and not cached, so a change to a parent shows at once
 * in its descendants. Activity differs: enabledState_ remembers the last state announced, and
 * PropagateEnabled must run after a change so that OnEnable and OnDisable fire. Destroying a node
 * first shuts down the whole subtree and only then detaches and releases it. Hooks may alter the
 * tree during a walk, which is why the loops use indices and check destroyed_ again.
 */
#include "engine/Node.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/RenderContext.h"
#include "engine/Tween.h"
#include "platform/Check.h"

namespace zindle {

Node::Node(std::string name)
    : name_(std::move(name)),
      selfRef_(std::make_shared<Node*>(this)),
      enabled_(std::make_unique<CancellationSource>()),
      invokes_(std::make_shared<std::vector<PendingInvoke>>()) {}

// OnDisable and OnDestroy are not raised on this path; by now the derived parts of the object are
// already gone.
Node::~Node() {
  // A node freed without Destroy (its owner went away) still stops its own work.
  if (!destroyed_) {
    destroyed_ = true;
    *selfRef_ = nullptr;
    CancelInvoke();
    lifetime_.Cancel();
    enabled_->Cancel();
    if (Engine* e = Engine::CurrentOrNull()) e->Tweens().KillAll(this, false);
  }
  // Children go first, while this node is still whole.
  while (!children_.empty()) {
    // The link is cleared first, so a child's destructor cannot walk up into a parent that is
    // being torn down.
    children_.back()->parent_ = nullptr;
    children_.pop_back();
  }
}

std::vector<Node*> Node::Children() const {
  std::vector<Node*> out;
  out.reserve(children_.size());
  for (auto& c : children_) out.push_back(c.get());
  return out;
}

Node* Node::Adopt(std::unique_ptr<Node> child) {
  ZINDLE_CHECK(child != nullptr, "adopting a null node");
  ZINDLE_CHECK(child->parent_ == nullptr, "adopting a node that has a parent");
  Node* raw = child.get();
  children_.push_back(std::move(child));
  raw->parent_ = this;
  // The parent link must be set before this, since OnEnable may look upwards. A destroyed parent
  // enables nothing.
  if (!destroyed_) raw->PropagateEnabled(ActiveInHierarchy());
  OnChildrenChanged();
  return raw;
}

// Hands ownership to the caller and returns null for a root. No OnDisable is raised here;
// SetParent and Destroy deal with the activity themselves.
std::unique_ptr<Node> Node::DetachFromParent() {
  if (!parent_) return nullptr;
  auto& siblings = parent_->children_;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == this) {
      std::unique_ptr<Node> owned = std::move(*it);
      siblings.erase(it);
      Node* old = parent_;
      parent_ = nullptr;
      old->OnChildrenChanged();
      return owned;
    }
  }
  return nullptr;
}

bool Node::IsAncestorOf(const Node* other) const {
  for (const Node* n = other ? other->parent_ : nullptr; n; n = n->parent_) {
    if (n == this) return true;
  }
  return false;
}

bool Node::SetParent(Node* newParent, bool worldPositionStays) {
  // Moving a node under itself or a descendant would cut the subtree off in an ownership cycle.
  // Roots are refused because their ownership lies outside the tree.
  if (!newParent || newParent == this || IsAncestorOf(newParent) || !parent_ || destroyed_ ||
      newParent->destroyed_) {
    return false;
  }
  // The world values have to be read while the old parent is still linked.
  const Vec2 worldPos = WorldPosition();
  const float worldRot = WorldRotation();
  const Vec2 worldScale = WorldScale();
  const bool wasActive = ActiveInHierarchy();
  std::unique_ptr<Node> owned = DetachFromParent();
  newParent->children_.push_back(std::move(owned));
  parent_ = newParent;
  if (worldPositionStays) {
    rotation_ = worldRot - newParent->WorldRotation();
    const Vec2 ps = newParent->WorldScale();
    // Divides out the new parent's scale: a world scale of 2 under a parent scaled by 4 becomes
    // 0.5. An axis on which the parent has scale 0 keeps its local value.
    scale_ = {ps.x != 0 ? worldScale.x / ps.x : scale_.x, ps.y != 0 ? worldScale.y / ps.y : scale_.y};
    SetWorldPosition(worldPos);
  }
  // Enable hooks fire only when the move changed the effective activity.
  if (wasActive != ActiveInHierarchy()) PropagateEnabled(newParent->ActiveInHierarchy());
  newParent->OnChildrenChanged();
  return true;
}

int Node::SiblingIndex() const {
  if (!parent_) return 0;
  const auto& s = parent_->children_;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i].get() == this) return static_cast<int>(i);
  }
  return 0;
}

void Node::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& s = parent_->children_;
  const int from = SiblingIndex();
  // The index is the final position, counted after removal: moving A to 2 in A B C D gives B C A
  // D. Values outside the list are clamped to its ends.
  const int to = std::clamp(index, 0, static_cast<int>(s.size()) - 1);
  if (from == to) return;
  std::unique_ptr<Node> owned = std::move(s[from]);
  s.erase(s.begin() + from);
  s.insert(s.begin() + to, std::move(owned));
  parent_->OnChildrenChanged();
}

void Node::SetAsLastSibling() {
  if (parent_) SetSiblingIndex(static_cast<int>(parent_->children_.size()) - 1);
}

// Walks one name per slash-separated part and takes the first child that matches at each level. An
// empty path gives null, not the node itself.
Node* Node::FindChild(std::string_view path) const {
  const Node* cur = this;
  while (!path.empty() && cur) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const Node* next = nullptr;
    for (auto& c : cur->children_) {
      if (c->name_ == part) {
        next = c.get();
        break;
      }
    }
    cur = next;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return cur == this ? nullptr : const_cast<Node*>(cur);
}

// Depth first, starting with this node, so a match deep in the first child wins over a match in a
// later sibling.
Node* Node::FindDescendant(std::string_view name) {
  if (name_ == name) return this;
  for (auto& c : children_) {
    if (Node* n = c->FindDescendant(name)) return n;
  }
  return nullptr;
}

// ---- active state

void Node::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  if (destroyed_) return;
  PropagateEnabled(parent_ ? parent_->ActiveInHierarchy() : true);
}

bool Node::ActiveInHierarchy() const {
  for (const Node* n = this; n; n = n->parent_) {
    if (!n->active_) return false;
  }
  return true;
}

void Node::PropagateEnabled(bool parentActive) {
  if (destroyed_) return;
  const bool now = parentActive && active_;
  if (now != enabledState_) {
    enabledState_ = now;
    if (now) {
      OnEnable();
    } else {
      // Cancels work tied to the enabled period, then installs a new source before OnDisable, so
      // the next period starts with a token that is not cancelled.
      enabled_->Cancel();
      enabled_ = std::make_unique<CancellationSource>();
      OnDisable();
    }
  }
  // OnEnable may have switched this node off again; reading enabledState_ once more keeps the
  // children from being enabled under it.
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->PropagateEnabled(now && enabledState_);
}

// ---- layout

Vec2 Node::ParentSize() const { return parent_ ? parent_->Size() : Vec2{}; }

Vec2 Node::Size() const { return (anchorMax_ - anchorMin_).Scaled(ParentSize()) + sizeDelta_; }

// Stores only the difference from the anchored span. With anchors 0 to 1 in a parent 400 wide, a
// size of 300 stores -100, and the node grows to 400 if the parent grows to 500.
void Node::SetSize(Vec2 size) { sizeDelta_ = size - (anchorMax_ - anchorMin_).Scaled(ParentSize()); }

void Node::Stretch(Vec2 insetMin, Vec2 insetMax) {
  SetAnchors({0, 0}, {1, 1});
  // The maximum inset is negated because offsets count from the anchor towards positive x and y.
  // Insets of 12 on both sides in a width of 400 give a sizeDelta_ of -24 and a size of 376.
  SetOffsets(insetMin, -insetMax);
}

Vec2 Node::OffsetMin() const { return anchoredPosition_ - sizeDelta_.Scaled(pivot_); }
Vec2 Node::OffsetMax() const { return anchoredPosition_ + sizeDelta_.Scaled(Vec2{1, 1} - pivot_); }

void Node::SetOffsets(Vec2 offsetMin, Vec2 offsetMax) {
  sizeDelta_ = offsetMax - offsetMin;
  anchoredPosition_ = offsetMin + sizeDelta_.Scaled(pivot_);
}

// The pivot is the local origin: width 100 with pivot 0.25 spans -25 to 75.
Rect Node::LocalRect() const {
  const Vec2 s = Size();
  return {-s.x * pivot_.x, -s.y * pivot_.y, s.x, s.y};
}

void Node::Place(Vec2 anchor, Vec2 anchoredPosition, Vec2 size, Vec2 pivot) {
  SetAnchor(anchor);
  SetPivot(pivot);
  // SetSize reads the anchors, so they must be set before it.
  SetSize(size);
  SetAnchoredPosition(anchoredPosition);
}

// The point in the parent's space from which anchoredPosition_ counts, taken between the anchors
// at the pivot's fraction. In a parent 400 wide with pivot 0.5, anchors 0 to 1 and pivot 0 give
// -200 + 0 = -200.
Vec2 Node::AnchorReference() const {
  if (!parent_) return {};
  const Vec2 ps = parent_->Size();
  const Vec2 parentMin = -ps.Scaled(parent_->pivot_);
  const Vec2 a{Lerp(anchorMin_.x, anchorMax_.x, pivot_.x), Lerp(anchorMin_.y, anchorMax_.y, pivot_.y)};
  return parentMin + a.Scaled(ps);
}

Vec2 Node::LocalPosition() const { return AnchorReference() + anchoredPosition_; }
void Node::SetLocalPosition(Vec2 p) { anchoredPosition_ = p - AnchorReference(); }

Vec2 Node::WorldPosition() const { return parent_ ? parent_->LocalToWorld(LocalPosition()) : LocalPosition(); }
void Node::SetWorldPosition(Vec2 p) { SetLocalPosition(parent_ ? parent_->WorldToLocal(p) : p); }

float Node::WorldRotation() const {
  float r = 0;
  for (const Node* n = this; n; n = n->parent_) r += n->rotation_;
  return r;
}

// A plain product of the scales along each axis; rotations in between are ignored, so it can
// differ from the factors in WorldTransform.
Vec2 Node::WorldScale() const {
  Vec2 s{1, 1};
  for (const Node* n = this; n; n = n->parent_) s = s.Scaled(n->scale_);
  return s;
}

Affine Node::LocalTransform() const { return Affine::TRS(LocalPosition(), rotation_, scale_); }

Affine Node::WorldTransform() const {
  return parent_ ? parent_->WorldTransform() * LocalTransform() : LocalTransform();
}

// All four corners are needed because rotation can make any of them the extreme one. The result
// encloses a rotated node and is larger than it.
Rect Node::WorldBounds() const {
  const Affine w = WorldTransform();
  const Rect r = LocalRect();
  const Vec2 c[4] = {w.Apply(r.Min()), w.Apply({r.x + r.w, r.y}), w.Apply(r.Max()), w.Apply({r.x, r.y + r.h})};
  Vec2 mn = c[0], mx = c[0];
  for (const Vec2& p : c) {
    mn = {std::min(mn.x, p.x), std::min(mn.y, p.y)};
    mx = {std::max(mx.x, p.x), std::max(mx.y, p.y)};
  }
  return Rect::FromMinMax(mn, mx);
}

bool Node::ContainsWorldPoint(Vec2 world) const { return HitsLocalPoint(WorldToLocal(world)); }

float Node::WorldAlpha() const {
  float a = 1;
  for (const Node* n = this; n; n = n->parent_) a *= n->alpha_;
  return a;
}

bool Node::InteractableInHierarchy() const {
  for (const Node* n = this; n; n = n->parent_) {
    if (!n->interactable_) return false;
  }
  return true;
}

// ---- delayed calls

Scheduler& Node::SchedulerForInvoke() const {
  if (Scheduler* s = Scheduler::CurrentOrNull()) return *s;
  Engine* e = Engine::CurrentOrNull();
  ZINDLE_CHECK(e != nullptr, "a delayed call needs a scheduler or an engine on this thread");
  return e->GetScheduler();
}

void Node::ScheduleInvoke(std::string name, double seconds, double repeat, std::function<void()> fn) {
  if (destroyed_ || !fn) return;
  Scheduler& scheduler = SchedulerForInvoke();
  // The task holds the list, the timer id and the callback by shared pointer, so it can still
  // touch them after the node is gone. The id is filled in once After returns.
  auto list = invokes_;
  auto timerId = std::make_shared<TimerId>(0);
  auto shared = std::make_shared<std::function<void()>>(std::move(fn));
  NodeHandle<> self = Handle();
  auto task = [list, timerId, shared, self, name, repeat] {
    std::erase_if(*list, [&](const PendingInvoke& p) { return p.timer == *timerId; });
    Node* node = self.Get();
    if (!node) return;
    // The next round is booked before the callback runs, so the callback can stop the repetition
    // with CancelInvoke. That round gets its own copy of the callable, so state meant to last
    // between rounds must live outside it.
    if (repeat > 0) node->ScheduleInvoke(name, repeat, repeat, *shared);
    (*shared)();
  };
  *timerId = scheduler.After(seconds, std::move(task), lifetime_.Token());
  if (*timerId != 0) list->push_back(PendingInvoke{std::move(name), *timerId, &scheduler});
}

void Node::Invoke(std::string name, double seconds, std::function<void()> fn) {
  ScheduleInvoke(std::move(name), seconds, 0, std::move(fn));
}

void Node::InvokeRepeating(std::string name, double first, double interval, std::function<void()> fn) {
  // An interval of zero or less becomes one millisecond, since ScheduleInvoke takes a repeat of 0
  // as a single call.
  ScheduleInvoke(std::move(name), first, interval > 0 ? interval : 1e-3, std::move(fn));
}

void Node::CancelInvoke(const std::string& name) {
  // Works on a copy, so the list no longer holds the matching entries when the timers are
  // cancelled.
  auto pending = *invokes_;
  std::erase_if(*invokes_, [&](const PendingInvoke& p) { return p.name == name; });
  for (auto& p : pending) {
    if (p.name == name) p.scheduler->Cancel(p.timer);
  }
}

void Node::CancelInvoke() {
  auto pending = std::move(*invokes_);
  invokes_->clear();
  for (auto& p : pending) p.scheduler->Cancel(p.timer);
}

bool Node::IsInvoking(const std::string& name) const {
  return std::any_of(invokes_->begin(), invokes_->end(), [&](const PendingInvoke& p) { return p.name == name; });
}

bool Node::IsInvoking() const { return !invokes_->empty(); }

// ---- tweens

void Node::KillTweens(bool complete) {
  if (Engine* e = Engine::CurrentOrNull()) e->Tweens().KillAll(this, complete);
}

bool Node::IsTweening() const {
  Engine* e = Engine::CurrentOrNull();
  return e && e->Tweens().IsTweening(this);
}

// ---- lifetime

void Node::DestroyRecursive() {
  if (destroyed_) return;
  // OnDisable runs while the node still counts as alive. The flag is cleared first, so a nested
  // activity change does not raise it twice.
  if (enabledState_) {
    enabledState_ = false;
    OnDisable();
  }
  // From here on the node refuses new delayed calls, reparenting and activity changes, so nothing
  // can start again while its timers, tokens and tweens are stopped. Children follow after this
  // node's OnDestroy.
  destroyed_ = true;
  *selfRef_ = nullptr;
  CancelInvoke();
  lifetime_.Cancel();
  enabled_->Cancel();
  if (Engine* e = Engine::CurrentOrNull()) e->Tweens().KillAll(this, false);
  OnDestroy();
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->DestroyRecursive();
}

void Node::Destroy() {
  if (destroyed_) return;
  DestroyRecursive();
  std::unique_ptr<Node> owned = DetachFromParent();
  if (!owned) return;  // a root: its owner frees it
  // With an engine the memory is handed to its queue and not freed inside this call, so code still
  // running in the node can return.
  if (Engine* e = Engine::CurrentOrNull()) {
    e->QueueDestroyed(std::move(owned));
  }
  // Without an engine there is no frame to wait for: freed here.
}

// ---- per frame

void Node::UpdateTree(double dt) {
  if (!active_ || destroyed_) return;
  // Start waits for the first update in which the node is reached, and runs once. It may destroy
  // or deactivate the node, hence the second check.
  if (!started_) {
    started_ = true;
    Start();
    if (destroyed_ || !active_) return;
  }
  Update(dt);
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Node* c = children_[i].get();
    c->UpdateTree(dt);
    if (destroyed_) return;
  }
}

void Node::LateUpdateTree(double dt) {
  if (!active_ || destroyed_) return;
  LateUpdate(dt);
  for (std::size_t i = 0; i < children_.size(); ++i) {
    children_[i]->LateUpdateTree(dt);
    if (destroyed_) return;
  }
}

void Node::DrawTree(RenderContext& ctx, const DrawState& parentState) {
  if (!active_ || destroyed_) return;
  DrawState state{parentState.world * LocalTransform(), parentState.alpha * alpha_};
  // Alpha multiplies down the tree, so a nearly invisible node hides its whole subtree: 0.5 above
  // and 0.002 here give 0.001, and nothing is drawn.
  if (state.alpha <= 0.002f) return;
  Draw(ctx, state);
  if (children_.empty()) return;
  if (clipChildren_) {
    const Rect r = LocalRect();
    const Affine& w = state.world;
    const Vec2 c[4] = {w.Apply(r.Min()), w.Apply({r.x + r.w, r.y}), w.Apply(r.Max()), w.Apply({r.x, r.y + r.h})};
    Vec2 mn = c[0], mx = c[0];
    for (const Vec2& p : c) {
      mn = {std::min(mn.x, p.x), std::min(mn.y, p.y)};
      mx = {std::max(mx.x, p.x), std::max(mx.y, p.y)};
    }
    // The clip is the upright box around the four corners, so under rotation it lets through more
    // than the node's exact shape, while hit testing uses the exact local rectangle.
    ctx.PushClip(Rect::FromMinMax(mn, mx));
  }
  // Later siblings are drawn over earlier ones. clipChildren_ must not change during this loop, or
  // the push and pop no longer match.
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->DrawTree(ctx, state);
  if (clipChildren_) ctx.PopClip();
}

// Ancestors supply only their transform; their activity, clipping and raycast blocking are not
// consulted when the test starts below the root.
Node* Node::HitTest(Vec2 world) {
  return HitTestRecursive(world, parent_ ? parent_->WorldTransform() : Affine::Identity());
}

Node* Node::HitTestRecursive(Vec2 world, const Affine& parentWorld) {
  if (!active_ || destroyed_ || !blocksRaycasts_) return nullptr;
  const Affine w = parentWorld * LocalTransform();
  const Vec2 local = w.Inverse().Apply(world);
  if (clipChildren_ && !LocalRect().Contains(local)) return nullptr;
  // Runs in reverse drawing order, children before the node itself, so the topmost hit wins.
  for (std::size_t i = children_.size(); i-- > 0;) {
    if (Node* hit = children_[i]->HitTestRecursive(world, w)) return hit;
  }
  // Inverse returns the identity for a singular map, which would make a node scaled to zero seem
  // hit at unrelated points; the determinant test rules that out.
  if (raycastTarget_ && std::fabs(w.Determinant()) > 1e-9f && HitsLocalPoint(local)) return this;
  return nullptr;
}

}  // namespace zindle
