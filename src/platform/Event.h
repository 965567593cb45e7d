#pragma once
// A small multicast event. Raising with no subscribers does nothing; a handler may unsubscribe
// itself, or others, while the event is being raised (removed handlers are not called again).
// Subscribing returns a Subscription that unsubscribes when it is destroyed, so a closed view is
// never called back; the event may die first.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/FramePool.h"

namespace zindle {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
  // Calls remove(owner, id) when it goes, if the owner still lives; what events hand out (no
  // std::function to build for each subscription).
  Subscription(std::weak_ptr<void> owner, void (*remove)(void* owner, std::uint64_t id), std::uint64_t id)
      : owner_(std::move(owner)), remove_(remove), id_(id) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& other) noexcept
      : unsubscribe_(std::exchange(other.unsubscribe_, {})),
        owner_(std::move(other.owner_)),
        remove_(std::exchange(other.remove_, nullptr)),
        id_(other.id_) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Reset();
      unsubscribe_ = std::exchange(other.unsubscribe_, {});
      owner_ = std::move(other.owner_);
      remove_ = std::exchange(other.remove_, nullptr);
      id_ = other.id_;
    }
    return *this;
  }
  ~Subscription() { Reset(); }

  void Reset() {
    if (auto remove = std::exchange(remove_, nullptr)) {
      const std::weak_ptr<void> owner = std::move(owner_);
      if (auto alive = owner.lock()) remove(alive.get(), id_);
    }
    if (auto f = std::exchange(unsubscribe_, {})) f();
  }
  // Keeps the handler subscribed for the event's whole life.
  void Release() {
    unsubscribe_ = {};
    remove_ = nullptr;
    owner_.reset();
  }
  explicit operator bool() const { return static_cast<bool>(unsubscribe_) || remove_ != nullptr; }

 private:
  std::function<void()> unsubscribe_;
  std::weak_ptr<void> owner_;
  void (*remove_)(void*, std::uint64_t) = nullptr;
  std::uint64_t id_ = 0;
};

// Holds many subscriptions; clearing or destroying it unsubscribes them all.
class SubscriptionBag {
 public:
  void Add(Subscription s) { subs_.push_back(std::move(s)); }
  SubscriptionBag& operator+=(Subscription s) {
    Add(std::move(s));
    return *this;
  }
  void Clear() { subs_.clear(); }
  bool Empty() const { return subs_.empty(); }

 private:
  std::vector<Subscription> subs_;
};

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  // The list and its slots come from the frame pool: seats subscribe and leave every turn.
  Event() : state_(std::allocate_shared<State>(FramePoolAllocator<State>())) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  [[nodiscard]] Subscription Subscribe(Handler handler) {
    const std::uint64_t id = state_->nextId++;
    state_->slots.push_back(std::allocate_shared<Slot>(FramePoolAllocator<Slot>(), Slot{id, std::move(handler), true}));
    ++state_->live;
    return Subscription(std::weak_ptr<State>(state_), &State::RemoveFrom, id);
  }

  void Raise(Args... args) const {
    if (state_->live == 0) return;
    // The handlers run from the list itself, by index: a handler that subscribes appends (and is
    // not called this time), one that unsubscribes only marks its slot, and the list is compacted
    // once the outermost raise is over. The state is held so the event may die while raising.
    const std::shared_ptr<State> state = state_;
    const std::size_t count = state->slots.size();
    ++state->raising;
    struct Done {
      State& s;
      ~Done() {
        if (--s.raising == 0 && s.dead > 0) s.Compact();
      }
    } done{*state};
    for (std::size_t i = 0; i < count; ++i) {
      Slot* slot = state->slots[i].get();
      if (slot->alive) slot->fn(args...);
    }
  }
  void operator()(Args... args) const { Raise(std::forward<Args>(args)...); }

  bool HasSubscribers() const { return state_->live > 0; }
  std::size_t SubscriberCount() const { return state_->live; }
  // Drops every subscriber; their Subscription objects become harmless.
  void Clear() {
    for (auto& slot : state_->slots) state_->Kill(*slot);
    if (state_->raising == 0) state_->Compact();
  }

 private:
  struct Slot {
    std::uint64_t id;
    Handler fn;
    bool alive;
  };
  struct State {
    std::vector<std::shared_ptr<Slot>> slots;
    std::uint64_t nextId = 1;
    std::size_t live = 0;  // slots still subscribed
    std::size_t dead = 0;  // slots unsubscribed while raising, still in the list
    int raising = 0;       // nested raises in progress
    void Kill(Slot& slot) {
      if (!slot.alive) return;
      slot.alive = false;
      --live;
      ++dead;
    }
    void Compact() {
      std::erase_if(slots, [](const std::shared_ptr<Slot>& s) { return !s->alive; });
      dead = 0;
    }
    static void RemoveFrom(void* state, std::uint64_t id) { static_cast<State*>(state)->Remove(id); }
    void Remove(std::uint64_t id) {
      for (auto& slot : slots) {
        if (slot->id == id) {
          Kill(*slot);
          if (raising == 0) Compact();
          return;
        }
      }
    }
  };
  std::shared_ptr<State> state_;
};

}  // namespace zindle
