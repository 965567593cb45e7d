#pragma once
// A node of the retained UI tree: an anchored rectangle inside its parent's rectangle, with
// scale, rotation, group alpha, an active flag and ordered children (later children draw on top
// and are hit first). Subclasses draw (Image, Text...) or react to input by also deriving from
// the handler interfaces of engine/Input.h.
//
// Layout follows the usual anchored-rectangle rules: the node's rectangle size is
// (anchorMax - anchorMin) * parentSize + sizeDelta; its pivot sits at the parent's anchor
// reference point (the anchors' rectangle interpolated by the pivot) plus anchoredPosition.
// Local space is y-up with the pivot at (0, 0).
//
// Ownership: a parent owns its children. Destroy() takes a node out of the tree at once — its
// handles go null, its delayed calls and tweens stop, OnDestroy runs for it and its descendants
// — and frees it at the end of the frame, so a handler may destroy its own node safely.
// Delayed calls (Invoke) and tweens belong to the node and never outlive it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Math.h"
#include "platform/Cancellation.h"
#include "platform/Scheduler.h"

namespace zindle {

class Node;
class RenderContext;
class PoolBase;

// A weak reference to a node; null once the node is destroyed.
template <class T = Node>
class NodeHandle {
 public:
  NodeHandle() = default;
  explicit NodeHandle(std::shared_ptr<Node*> ref) : ref_(std::move(ref)) {}
  T* Get() const { return ref_ && *ref_ ? static_cast<T*>(*ref_) : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  void Reset() { ref_.reset(); }
  bool operator==(const NodeHandle& o) const { return Get() == o.Get(); }

 private:
  std::shared_ptr<Node*> ref_;
};

// What a node draws with: its world transform and the product of the group alphas above it.
struct DrawState {
  Affine world;
  float alpha = 1;
};

class Node {
 public:
  explicit Node(std::string name = {});
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // ---- identity
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  template <class T = Node>
  NodeHandle<T> Handle() const {
    return NodeHandle<T>(selfRef_);
  }
  bool IsDestroyed() const { return destroyed_; }

  // ---- tree
  Node* Parent() const { return parent_; }
  std::size_t ChildCount() const { return children_.size(); }
  Node* Child(std::size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
  std::vector<Node*> Children() const;

  template <class T, class... Args>
  T* AddChild(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    Adopt(std::move(owned));
    return raw;
  }
  // Takes ownership and appends as the last child (drawn on top); returns the node.
  Node* Adopt(std::unique_ptr<Node> child);

  // Moves this node under newParent, appended as the last child. With worldPositionStays the
  // node keeps its world position, rotation and scale (its local values are recomputed); without
  // it, it keeps its local values. A null parent, this node or a descendant is refused (false).
  bool SetParent(Node* newParent, bool worldPositionStays = true);
  bool IsAncestorOf(const Node* other) const;

  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();

  // First child with this name (direct children), or a "/"-separated path of names.
  Node* FindChild(std::string_view nameOrPath) const;
  // Depth-first search of the whole subtree (this node included).
  Node* FindDescendant(std::string_view name);
  template <class T>
  T* FindDescendantOfType() {
    if (auto* t = dynamic_cast<T*>(this)) return t;
    for (auto& c : children_) {
      if (auto* t = c->FindDescendantOfType<T>()) return t;
    }
    return nullptr;
  }
  template <class T>
  void ForEachDescendantOfType(const std::function<void(T&)>& fn) {
    for (Node* c : Children()) {
      if (auto* t = dynamic_cast<T*>(c)) fn(*t);
      c->ForEachDescendantOfType<T>(fn);
    }
  }

  // ---- active state
  void SetActive(bool active);
  bool ActiveSelf() const { return active_; }
  bool ActiveInHierarchy() const;

  // ---- anchored rectangle
  Vec2 AnchorMin() const { return anchorMin_; }
  Vec2 AnchorMax() const { return anchorMax_; }
  void SetAnchorMin(Vec2 a) { anchorMin_ = a; }
  void SetAnchorMax(Vec2 a) { anchorMax_ = a; }
  void SetAnchors(Vec2 min, Vec2 max) {
    anchorMin_ = min;
    anchorMax_ = max;
  }
  // Both anchors at one point (the common case: a fixed-size node placed in its parent).
  void SetAnchor(Vec2 point) { SetAnchors(point, point); }
  Vec2 Pivot() const { return pivot_; }
  void SetPivot(Vec2 p) { pivot_ = p; }
  Vec2 AnchoredPosition() const { return anchoredPosition_; }
  void SetAnchoredPosition(Vec2 p) { anchoredPosition_ = p; }
  Vec2 SizeDelta() const { return sizeDelta_; }
  void SetSizeDelta(Vec2 s) { sizeDelta_ = s; }
  // The resolved size of the rectangle.
  Vec2 Size() const;
  // Sets sizeDelta so that the resolved size becomes `size` under the current anchors.
  void SetSize(Vec2 size);
  // Stretch to fill the parent, inset by the given margins (left, bottom) and (right, top).
  void Stretch(Vec2 insetMin = {}, Vec2 insetMax = {});
  // Offsets of the rectangle's corners from the anchor corners.
  Vec2 OffsetMin() const;
  Vec2 OffsetMax() const;
  void SetOffsets(Vec2 offsetMin, Vec2 offsetMax);
  // The rectangle in local space (pivot at the origin).
  Rect LocalRect() const;

  // One call for the common fixed-size placement.
  void Place(Vec2 anchor, Vec2 anchoredPosition, Vec2 size, Vec2 pivot = {0.5f, 0.5f});

  // ---- transform
  Vec2 Scale() const { return scale_; }
  void SetScale(Vec2 s) { scale_ = s; }
  void SetScale(float s) { scale_ = {s, s}; }
  float Rotation() const { return rotation_; }  // degrees, counter-clockwise
  void SetRotation(float degrees) { rotation_ = degrees; }

  // The pivot's position in the parent's local space; setting it moves anchoredPosition.
  Vec2 LocalPosition() const;
  void SetLocalPosition(Vec2 p);
  // The pivot's position in world space; setting it moves anchoredPosition.
  Vec2 WorldPosition() const;
  void SetWorldPosition(Vec2 p);
  float WorldRotation() const;
  Vec2 WorldScale() const;  // lossy: the scale factors of the world transform

  Affine LocalTransform() const;  // local -> parent-local
  Affine WorldTransform() const;  // local -> world
  Vec2 LocalToWorld(Vec2 p) const { return WorldTransform().Apply(p); }
  Vec2 WorldToLocal(Vec2 p) const { return WorldTransform().Inverse().Apply(p); }
  // Screen positions are world positions (see engine/Math.h); kept for readability at call sites.
  Vec2 ScreenToLocal(Vec2 screen) const { return WorldToLocal(screen); }
  // World-space bounding box of the rectangle.
  Rect WorldBounds() const;
  bool ContainsWorldPoint(Vec2 world) const;

  // ---- group: alpha multiplies into every descendant; raycast flags
  float Alpha() const { return alpha_; }
  void SetAlpha(float a) { alpha_ = a; }
  float WorldAlpha() const;
  // This node's own rectangle takes hits (Image, Text and controls turn it on).
  bool RaycastTarget() const { return raycastTarget_; }
  void SetRaycastTarget(bool v) { raycastTarget_ = v; }
  // False: neither this node nor any descendant takes hits (drops fall through).
  bool BlocksRaycasts() const { return blocksRaycasts_; }
  void SetBlocksRaycasts(bool v) { blocksRaycasts_ = v; }
  // False: controls in this subtree ignore input (they still block hits).
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool v) { interactable_ = v; }
  bool InteractableInHierarchy() const;
  // Clip the drawing of and hits on descendants to this rectangle (axis-aligned world bounds).
  bool ClipsChildren() const { return clipChildren_; }
  void SetClipsChildren(bool v) { clipChildren_ = v; }

  // ---- delayed calls owned by the node
  // Runs fn after `seconds` of game time unless cancelled by name or the node is destroyed.
  // Several calls may share a name; CancelInvoke(name) cancels them all.
  void Invoke(std::string name, double seconds, std::function<void()> fn);
  // Unnamed delayed call; cancelled only by CancelInvoke() or destruction.
  void Invoke(double seconds, std::function<void()> fn) { Invoke(std::string(), seconds, std::move(fn)); }
  // Every `interval` seconds after `first`, until cancelled.
  void InvokeRepeating(std::string name, double first, double interval, std::function<void()> fn);
  void CancelInvoke(const std::string& name);
  void CancelInvoke();  // all of this node's delayed calls
  bool IsInvoking(const std::string& name) const;
  bool IsInvoking() const;
  // Cancelled when the node is destroyed: for coroutines, co_await Wait(s, node.LifetimeToken()).
  CancellationToken LifetimeToken() const { return lifetime_.Token(); }
  // Cancelled whenever the node stops being active in the hierarchy (and on destruction).
  CancellationToken EnabledToken() const { return enabled_->Token(); }

  // ---- tweens owned by the node (see engine/Tween.h for the builders)
  void KillTweens(bool complete = false);
  bool IsTweening() const;

  // ---- lifetime
  // Takes the node out of the tree now and frees it at the end of the frame (see above).
  void Destroy();
  static void Destroy(Node* node) {
    if (node) node->Destroy();
  }

  // The pool this node was spawned from, if any (engine/ObjectPool.h).
  PoolBase* OwningPool() const { return pool_; }

  // ---- per-frame (called by the engine for nodes active in the hierarchy)
  void UpdateTree(double dt);
  void LateUpdateTree(double dt);
  void DrawTree(RenderContext& ctx, const DrawState& parentState);
  // Deepest-last hit test: the topmost node under `world` that takes hits, or null.
  Node* HitTest(Vec2 world);

 protected:
  virtual void Start() {}
  virtual void Update(double /*dt*/) {}
  virtual void LateUpdate(double /*dt*/) {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // Draws this node only; children are drawn by DrawTree afterwards.
  virtual void Draw(RenderContext& /*ctx*/, const DrawState& /*state*/) {}
  // Hit shape in local space; the rectangle by default.
  virtual bool HitsLocalPoint(Vec2 local) const { return LocalRect().Contains(local); }
  // Called when the parent's size may have changed or a child was added (layouts override).
  virtual void OnChildrenChanged() {}

 private:
  friend class PoolBase;
  friend class Engine;
  void SetParentInternal(Node* parent);
  void PropagateEnabled(bool nowActive);
  void DestroyRecursive();
  Vec2 ParentSize() const;
  Vec2 AnchorReference() const;  // the anchor reference point in parent-local space
  std::unique_ptr<Node> DetachFromParent();
  Node* HitTestRecursive(Vec2 world, const Affine& parentWorld);
  Scheduler& SchedulerForInvoke() const;
  void ScheduleInvoke(std::string name, double seconds, double repeat, std::function<void()> fn);

  std::string name_;
  Node* parent_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  std::shared_ptr<Node*> selfRef_;

  Vec2 anchorMin_{0.5f, 0.5f};
  Vec2 anchorMax_{0.5f, 0.5f};
  Vec2 pivot_{0.5f, 0.5f};
  Vec2 anchoredPosition_{};
  Vec2 sizeDelta_{100, 100};
  Vec2 scale_{1, 1};
  float rotation_ = 0;
  float alpha_ = 1;

  bool active_ = true;
  bool enabledState_ = false;  // OnEnable ran and OnDisable has not
  bool started_ = false;
  bool destroyed_ = false;
  bool raycastTarget_ = false;
  bool blocksRaycasts_ = true;
  bool interactable_ = true;
  bool clipChildren_ = false;

  CancellationSource lifetime_;
  std::unique_ptr<CancellationSource> enabled_;
  struct PendingInvoke {
    std::string name;
    TimerId timer;
    Scheduler* scheduler;
  };
  std::shared_ptr<std::vector<PendingInvoke>> invokes_;

  PoolBase* pool_ = nullptr;
};

}  // namespace zindle
