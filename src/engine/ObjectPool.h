#pragma once
// A pool of nodes of one kind. Spawn hands out an inactive pooled node (or makes a new one),
// moves it under the given parent at the parent's origin with no rotation and activates it;
// Despawn stops the node's tweens and delayed calls, deactivates it and keeps it under the
// pool's own hidden container for the next Spawn. Nodes destroyed elsewhere (a scene change)
// simply drop out of the pool.
#include <functional>
#include <memory>
#include <vector>

#include "engine/Node.h"

namespace zindle {

class PoolBase {
 public:
  virtual ~PoolBase() = default;
  virtual void DespawnNode(Node* node) = 0;

 protected:
  static void Claim(Node* node, PoolBase* pool) { node->pool_ = pool; }
};

// Returns the node to the pool it came from, or destroys it when it belongs to no pool.
void DespawnOrDestroy(Node* node);

namespace detail {
// Shared by every pool: reset on despawn and placement on spawn.
void PrepareDespawn(Node* node, Node* container);
void PrepareSpawn(Node* node, Node* parent, bool resetTransform);
}  // namespace detail

template <class T>
class ObjectPool final : public PoolBase {
 public:
  using Factory = std::function<std::unique_ptr<T>()>;

  // The container is a new inactive child of `containerParent`; the pool must not outlive it
  // (put both in the same scene). `prewarm` nodes are made at once.
  ObjectPool(Node& containerParent, Factory factory, std::size_t prewarm = 0, std::string name = "Pool")
      : factory_(std::move(factory)) {
    Node* c = containerParent.AddChild<Node>(std::move(name));
    c->SetActive(false);
    container_ = c->Handle();
    for (std::size_t i = 0; i < prewarm; ++i) {
      T* t = Make();
      if (t) {
        free_.push_back(t->template Handle<T>());
      }
    }
  }
  ~ObjectPool() override {
    for (auto& h : all_) {
      if (T* t = h.Get()) Claim(t, nullptr);
    }
  }
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  // Null only when the container is gone or the factory made nothing.
  T* Spawn(Node* parent, bool resetTransform = true) {
    T* t = nullptr;
    while (!free_.empty() && !t) {
      t = free_.back().Get();
      free_.pop_back();
    }
    if (!t) t = Make();
    if (!t) return nullptr;
    detail::PrepareSpawn(t, parent, resetTransform);
    return t;
  }

  void Despawn(T* node) { DespawnNode(node); }
  void DespawnNode(Node* node) override {
    Node* c = container_.Get();
    if (!node || node->IsDestroyed() || node->OwningPool() != this) return;
    if (!c) {
      node->Destroy();
      return;
    }
    for (auto& h : free_) {
      if (h.Get() == node) return;  // already in the pool
    }
    detail::PrepareDespawn(node, c);
    free_.push_back(static_cast<T*>(node)->template Handle<T>());
  }
  // Despawns every node this pool handed out.
  void DespawnAll() {
    for (auto h : std::vector<NodeHandle<T>>(all_)) {
      if (T* t = h.Get()) DespawnNode(t);
    }
  }

  std::size_t CountAll() {
    Prune();
    return all_.size();
  }
  std::size_t CountFree() {
    Prune();
    return free_.size();
  }
  std::size_t CountSpawned() { return CountAll() - CountFree(); }
  Node* Container() const { return container_.Get(); }

 private:
  T* Make() {
    Node* c = container_.Get();
    if (!c || !factory_) return nullptr;
    std::unique_ptr<T> made = factory_();
    if (!made) return nullptr;
    T* t = made.get();
    c->Adopt(std::move(made));
    Claim(t, this);
    all_.push_back(t->template Handle<T>());
    return t;
  }
  void Prune() {
    std::erase_if(all_, [](const NodeHandle<T>& h) { return !h; });
    std::erase_if(free_, [](const NodeHandle<T>& h) { return !h; });
  }

  Factory factory_;
  NodeHandle<> container_;
  std::vector<NodeHandle<T>> all_;
  std::vector<NodeHandle<T>> free_;
};

}  // namespace zindle
