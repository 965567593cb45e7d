/*
 * Animates node properties and plain values over time. The builders at the end wrap a getter and
 * setter into capture and apply functions and hand them to TweenManager::Start, which returns a
 * handle sharing the tween's state. Update samples running tweens by the scheduler's clock:
 * elapsed time becomes cycle progress, then an eased factor, then a call to apply. Ending is
 * separate: a scheduler timer, a kill or the owner's disappearance leads to Finish. Capture has to
 * run before the first apply, since it stores the start value.
 */
#include "engine/Tween.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/Engine.h"
#include "platform/Check.h"

namespace zindle {

namespace {
constexpr float kPi = 3.14159265358979323846f;

// Four parabolas of the same steepness, each shifted to its own centre and raised so that
// neighbours meet. For t = 0.5 the second one applies: t becomes 0.5 - 0.5455 = -0.0455, and
// 7.5625 * t * t + 0.75 gives about 0.766.
float OutBounce(float t) {
  const float n1 = 7.5625f, d1 = 2.75f;
  if (t < 1 / d1) return n1 * t * t;
  if (t < 2 / d1) {
    t -= 1.5f / d1;
    return n1 * t * t + 0.75f;
  }
  if (t < 2.5f / d1) {
    t -= 2.25f / d1;
    return n1 * t * t + 0.9375f;
  }
  t -= 2.625f / d1;
  return n1 * t * t + 0.984375f;
}
}  // namespace

// Maps progress, clamped to 0..1, to an interpolation factor. The Back and Elastic curves leave
// 0..1 on the way, so setters can receive values beyond either end.
float Evaluate(Ease ease, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  const float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1;
  const float c4 = 2 * kPi / 3, c5 = 2 * kPi / 4.5f;
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine: return std::sin(t * kPi / 2);
    case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: return 1 - std::pow(1 - t, 3.0f);
    case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: return 1 - std::pow(1 - t, 4.0f);
    case Ease::InOutQuart: return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.0f) / 2;
    case Ease::InQuint: return t * t * t * t * t;
    case Ease::OutQuint: return 1 - std::pow(1 - t, 5.0f);
    case Ease::InOutQuint: return t < 0.5f ? 16 * t * t * t * t * t : 1 - std::pow(-2 * t + 2, 5.0f) / 2;
    // The power alone would give 2^-10, about 0.001, at t = 0, so the end is returned exactly; the
    // other exponential and elastic cases treat their ends likewise.
    case Ease::InExpo: return t == 0 ? 0 : std::pow(2.0f, 10 * t - 10);
    case Ease::OutExpo: return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo:
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc: return std::sqrt(1 - (t - 1) * (t - 1));
    case Ease::InOutCirc:
      return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - std::pow(-2 * t + 2, 2.0f)) + 1) / 2;
    case Ease::InBack: return c3 * t * t * t - c1 * t * t;
    case Ease::OutBack: return 1 + c3 * std::pow(t - 1, 3.0f) + c1 * std::pow(t - 1, 2.0f);
    case Ease::InOutBack:
      return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((c2 + 1) * 2 * t - c2)) / 2
                      : (std::pow(2 * t - 2, 2.0f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
    case Ease::InElastic:
      if (t == 0 || t == 1) return t;
      return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * c4);
    case Ease::OutElastic:
      if (t == 0 || t == 1) return t;
      return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * c4) + 1;
    case Ease::InOutElastic:
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c5)) / 2
                      : (std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c5)) / 2 + 1;
    // The in and in-out bounces reuse OutBounce by mirroring time and value; InOutBounce squeezes
    // one copy into each half.
    case Ease::InBounce: return 1 - OutBounce(1 - t);
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InOutBounce: return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
  }
  return t;
}

namespace detail {
// Shared by the handles, the manager's list and, weakly, the end timer. Once finished is set it
// stays set, and handle calls no longer change anything.
struct TweenState {
  // Used for comparing addresses only; whether the node still exists is asked of owner.
  const Node* ownerKey = nullptr;
  NodeHandle<> owner;
  // Points to a cell holding the manager's address. The manager's destructor clears the cell, so a
  // handle that outlives the manager gets null from Manager().
  std::weak_ptr<TweenManager*> manager;
  double created = 0;
  double duration = 0;
  double delay = 0;
  Ease ease = Ease::Linear;
  // Extra cycles after the first: 0 plays once, 2 plays three times, -1 repeats until killed.
  int loops = 0;
  LoopType loopType = LoopType::Restart;
  bool started = false;
  bool finished = false;
  TimerId endTimer = 0;
  std::function<void()> capture;
  std::function<void(float)> apply;
  std::function<void()> onStart;
  std::function<void(float)> onUpdate;
  std::function<void()> onComplete;

  TweenManager* Manager() const {
    auto m = manager.lock();
    return m ? *m : nullptr;
  }
  // Meaningful only for loops >= 0; endless tweens are filtered out before this is used.
  double Total() const { return duration * (loops + 1); }
  // Progress of the current cycle at `elapsed` seconds after the delay.
  float ProgressAt(double elapsed) const {
    // A zero duration counts as complete at once, which also avoids dividing by zero below.
    if (duration <= 0) return 1;
    if (loops == 0) return static_cast<float>(std::min(1.0, elapsed / duration));
    double cycles = elapsed / duration;
    // Stays just under the end so that floor still yields the last cycle's index, which decides
    // the ping-pong direction. With duration 2 and loops 1, elapsed 4 gives whole = 1 rather than
    // 2.
    if (loops > 0 && cycles >= loops + 1) cycles = loops + 1 - 1e-9;
    const double whole = std::floor(cycles);
    float p = static_cast<float>(cycles - whole);
    if (loops > 0 && elapsed >= Total()) p = 1;
    // Odd cycles run backwards. With duration 2, elapsed 2.5 is 1.25 cycles, so p = 0.25 turns
    // into 0.75.
    if (loopType == LoopType::PingPong && static_cast<long long>(whole) % 2 == 1) p = 1 - p;
    return p;
  }
  // The progress to snap to at the end. A ping-pong with an odd number of extra cycles finishes on
  // a backward one, hence at its start value.
  float FinalProgress() const {
    if (loopType == LoopType::PingPong && loops > 0 && loops % 2 == 1) return 0;
    return 1;
  }
};
}  // namespace detail

using detail::TweenState;

// ---- handle

TweenHandle& TweenHandle::SetEase(Ease ease) {
  // Works in mid-flight too; the value then jumps to the new curve at the next sample.
  if (state_ && !state_->finished) state_->ease = ease;
  return *this;
}

TweenHandle& TweenHandle::SetDelay(double seconds) {
  // Ignored once the tween has started, as its start value has been captured by then. The end
  // timer depends on the delay and is set anew.
  if (state_ && !state_->finished && !state_->started) {
    state_->delay = std::max(0.0, seconds);
    if (auto* m = state_->Manager()) m->Reschedule(state_);
  }
  return *this;
}

TweenHandle& TweenHandle::SetLoops(int count, LoopType type) {
  if (state_ && !state_->finished) {
    // Any negative count means endless. Rescheduling counts from the creation time, so cycles
    // already played are included in the new total.
    state_->loops = count < 0 ? -1 : count;
    state_->loopType = type;
    if (auto* m = state_->Manager()) m->Reschedule(state_);
  }
  return *this;
}

// Has no effect once the tween has started, because the callback runs a single time, right after
// capture.
TweenHandle& TweenHandle::OnStart(std::function<void()> fn) {
  if (state_ && !state_->finished) state_->onStart = std::move(fn);
  return *this;
}

// The callback receives the cycle's progress before easing, not the eased factor.
TweenHandle& TweenHandle::OnUpdate(std::function<void(float)> fn) {
  if (state_ && !state_->finished) state_->onUpdate = std::move(fn);
  return *this;
}

TweenHandle& TweenHandle::OnComplete(std::function<void()> fn) {
  if (state_ && !state_->finished) state_->onComplete = std::move(fn);
  return *this;
}

// With complete, the final value is applied and onComplete runs, even if the delay is not over;
// without it the property stays where it is and no callback runs.
void TweenHandle::Kill(bool complete) {
  if (!state_ || state_->finished) return;
  if (auto* m = state_->Manager()) m->Finish(state_, complete);
}

bool TweenHandle::IsActive() const { return state_ && !state_->finished; }
double TweenHandle::Duration() const { return state_ ? state_->duration : 0; }

// ---- manager

TweenManager::TweenManager(Scheduler& scheduler)
    : scheduler_(scheduler), self_(std::make_shared<TweenManager*>(this)) {}

// Drops the tweens without running callbacks. Marking them finished makes surviving handles report
// inactive.
TweenManager::~TweenManager() {
  for (auto& s : tweens_) {
    if (s->endTimer) scheduler_.Cancel(s->endTimer);
    s->finished = true;
  }
  *self_ = nullptr;
}

TweenHandle TweenManager::Start(Node* owner, double seconds, std::function<void()> capture,
                                std::function<void(float)> apply) {
  // The empty handle returned here accepts the whole chain of setters and does nothing.
  if (!owner || owner->IsDestroyed()) return {};
  auto s = std::make_shared<TweenState>();
  s->ownerKey = owner;
  s->owner = owner->Handle();
  s->manager = self_;
  s->created = scheduler_.Now();
  s->duration = std::max(0.0, seconds);
  s->capture = std::move(capture);
  s->apply = std::move(apply);
  tweens_.push_back(s);
  Reschedule(s);
  return TweenHandle(s);
}

// Replaces the end timer after a change of delay or loops. Created at 10 with delay 1, duration 2
// and loops 1, a tween ends at 15; called at 10.5, this sets a timer of 4.5 seconds.
void TweenManager::Reschedule(const std::shared_ptr<TweenState>& s) {
  if (s->finished) return;
  if (s->endTimer) scheduler_.Cancel(s->endTimer);
  s->endTimer = 0;
  if (s->loops < 0) return;  // forever: ends only when killed
  const double end = s->created + s->delay + s->Total();
  // Weak references keep a pending timer from prolonging the tween's life or reaching a manager
  // that is gone.
  std::weak_ptr<TweenState> weak = s;
  std::weak_ptr<TweenManager*> mgr = self_;
  s->endTimer = scheduler_.After(end - scheduler_.Now(), [weak, mgr] {
    auto st = weak.lock();
    auto m = mgr.lock();
    if (!st || !m || !*m) return;
    // The timer has fired, so its id is cleared before Finish would try to cancel it.
    st->endTimer = 0;
    (*m)->Finish(st, true);
  });
}

// Applies the value for the given time but never ends the tween; at full progress it holds the
// last value until the end timer fires.
void TweenManager::Sample(TweenState& s, double now) {
  const double elapsed = now - s.created - s.delay;
  if (elapsed < 0) return;
  if (!s.started) {
    s.started = true;
    // The start value is read here, after the delay, so changes made to the node while waiting are
    // taken into account.
    if (s.capture) s.capture();
    if (s.onStart) s.onStart();
    // onStart may have killed this tween, in which case nothing more is applied.
    if (s.finished) return;
  }
  const float p = s.ProgressAt(elapsed);
  if (s.apply) s.apply(Evaluate(s.ease, p));
  if (s.onUpdate) s.onUpdate(p);
}

// The common exit for timer, kill and lost owner; a second call returns at once. Callers pass a
// shared_ptr of their own, not an element of tweens_, because the erase below shifts that list
// while s is still in use.
void TweenManager::Finish(const std::shared_ptr<TweenState>& s, bool runCallbacks) {
  if (s->finished) return;
  if (runCallbacks && !s->owner) runCallbacks = false;  // the owner is gone: nothing to finish
  if (runCallbacks) {
    // The end can come before any sample, as with a zero duration or a kill during the delay.
    // Capture must still run, or apply would interpolate from an unset start.
    if (!s->started) {
      s->started = true;
      if (s->capture) s->capture();
      if (s->onStart) s->onStart();
    }
    if (!s->finished && s->apply) s->apply(Evaluate(s->ease, s->FinalProgress()));
    if (!s->finished && s->onUpdate) s->onUpdate(s->FinalProgress());
  }
  if (s->finished) return;  // a callback above killed it
  s->finished = true;
  if (s->endTimer) scheduler_.Cancel(s->endTimer);
  s->endTimer = 0;
  std::erase(tweens_, s);
  // onComplete is taken out and run last, when the tween is already off the list and inactive, so
  // it can start a successor on the same node. Clearing the others releases what they captured
  // even if a handle keeps the state.
  auto done = std::move(s->onComplete);
  s->capture = nullptr;
  s->apply = nullptr;
  s->onStart = nullptr;
  s->onUpdate = nullptr;
  if (runCallbacks && done) done();
}

void TweenManager::Update() {
  const double now = scheduler_.Now();
  // Callbacks may start or end tweens, which would upset a loop over tweens_ itself. Those ended
  // during the pass are skipped by the finished check; those started wait for the next Update.
  auto snapshot = tweens_;
  for (auto& s : snapshot) {
    if (s->finished) continue;
    if (!s->owner) {
      Finish(s, false);
      continue;
    }
    Sample(*s, now);
  }
}

void TweenManager::KillAll(const Node* owner, bool complete) {
  if (!owner) return;
  // Collected first because Finish erases from tweens_. If a callback ends one of the others
  // meanwhile, Finish ignores it.
  std::vector<std::shared_ptr<TweenState>> mine;
  for (auto& s : tweens_) {
    if (s->ownerKey == owner) mine.push_back(s);
  }
  for (auto& s : mine) Finish(s, complete);
}

// Tweens still waiting out their delay count as well.
bool TweenManager::IsTweening(const Node* owner) const {
  return std::any_of(tweens_.begin(), tweens_.end(),
                     [owner](const auto& s) { return s->ownerKey == owner && !s->finished; });
}

// ---- builders

namespace Tweens {
namespace {
TweenManager& Mgr() { return Engine::Current().Tweens(); }

// Builds a property tween from a getter and a setter. Both closures share start: capture fills it
// with from or, without one, the current value, and apply reads it on each sample. They use the
// bare node pointer, relying on the manager's check that the owner still exists.
template <class V, class Get, class Set>
TweenHandle Prop(Node* node, std::optional<V> from, V to, double seconds, Get get, Set set) {
  if (!node) return {};
  auto start = std::make_shared<V>();
  return Mgr().Start(
      node, seconds, [node, start, from, get] { *start = from ? *from : get(node); },
      [node, start, to, set](float e) { set(node, Lerp(*start, to, e)); });
}
}  // namespace

TweenHandle Position(Node* node, Vec2 worldTo, double seconds) {
  return Prop<Vec2>(node, std::nullopt, worldTo, seconds, [](Node* n) { return n->WorldPosition(); },
                    [](Node* n, Vec2 v) { n->SetWorldPosition(v); });
}
TweenHandle LocalPosition(Node* node, Vec2 to, double seconds) {
  return Prop<Vec2>(node, std::nullopt, to, seconds, [](Node* n) { return n->LocalPosition(); },
                    [](Node* n, Vec2 v) { n->SetLocalPosition(v); });
}
TweenHandle AnchoredPosition(Node* node, Vec2 to, double seconds) {
  return Prop<Vec2>(node, std::nullopt, to, seconds, [](Node* n) { return n->AnchoredPosition(); },
                    [](Node* n, Vec2 v) { n->SetAnchoredPosition(v); });
}
// The from value is not written until the first sample, so during a delay the node keeps its
// present position. The other overloads with from behave the same.
TweenHandle AnchoredPosition(Node* node, Vec2 from, Vec2 to, double seconds) {
  return Prop<Vec2>(node, from, to, seconds, [](Node* n) { return n->AnchoredPosition(); },
                    [](Node* n, Vec2 v) { n->SetAnchoredPosition(v); });
}
TweenHandle Scale(Node* node, Vec2 to, double seconds) {
  return Prop<Vec2>(node, std::nullopt, to, seconds, [](Node* n) { return n->Scale(); },
                    [](Node* n, Vec2 v) { n->SetScale(v); });
}
TweenHandle Scale(Node* node, Vec2 from, Vec2 to, double seconds) {
  return Prop<Vec2>(node, from, to, seconds, [](Node* n) { return n->Scale(); },
                    [](Node* n, Vec2 v) { n->SetScale(v); });
}
TweenHandle Rotation(Node* node, float degreesTo, double seconds) {
  return Prop<float>(node, std::nullopt, degreesTo, seconds, [](Node* n) { return n->Rotation(); },
                     [](Node* n, float v) { n->SetRotation(v); });
}
TweenHandle Alpha(Node* node, float to, double seconds) {
  return Prop<float>(node, std::nullopt, to, seconds, [](Node* n) { return n->Alpha(); },
                     [](Node* n, float v) { n->SetAlpha(v); });
}
TweenHandle Alpha(Node* node, float from, float to, double seconds) {
  return Prop<float>(node, from, to, seconds, [](Node* n) { return n->Alpha(); },
                     [](Node* n, float v) { n->SetAlpha(v); });
}
TweenHandle Size(Node* node, Vec2 to, double seconds) {
  return Prop<Vec2>(node, std::nullopt, to, seconds, [](Node* n) { return n->Size(); },
                    [](Node* n, Vec2 v) { n->SetSize(v); });
}
TweenHandle Color(Node* node, zindle::Color to, double seconds) {
  // Rejects nodes without a colour, and null as well since the cast of null is null; the closures
  // can then use the cast result unchecked.
  if (!dynamic_cast<ColorTarget*>(node)) return {};
  return Prop<zindle::Color>(node, std::nullopt, to, seconds,
                             [](Node* n) { return dynamic_cast<ColorTarget*>(n)->GetColor(); },
                             [](Node* n, zindle::Color c) { dynamic_cast<ColorTarget*>(n)->SetColor(c); });
}
TweenHandle Color(Node* node, zindle::Color from, zindle::Color to, double seconds) {
  if (!dynamic_cast<ColorTarget*>(node)) return {};
  return Prop<zindle::Color>(node, from, to, seconds,
                             [](Node* n) { return dynamic_cast<ColorTarget*>(n)->GetColor(); },
                             [](Node* n, zindle::Color c) { dynamic_cast<ColorTarget*>(n)->SetColor(c); });
}
// Both ends are known, so there is nothing to capture. The owner only bounds the lifetime and
// serves as the key for KillAll; a null owner means set is never called.
TweenHandle Value(Node* owner, float from, float to, double seconds, std::function<void(float)> set) {
  return Mgr().Start(owner, seconds, nullptr, [from, to, set = std::move(set)](float e) {
    if (set) set(Lerp(from, to, e));
  });
}
TweenHandle Value(Node* owner, Vec2 from, Vec2 to, double seconds, std::function<void(Vec2)> set) {
  return Mgr().Start(owner, seconds, nullptr, [from, to, set = std::move(set)](float e) {
    if (set) set(Lerp(from, to, e));
  });
}
// Has nothing to apply; it exists for its callbacks, with onComplete run by the end timer.
TweenHandle Delay(Node* owner, double seconds) { return Mgr().Start(owner, seconds, nullptr, nullptr); }

void KillAll(Node* owner, bool complete) {
  // Does nothing without a current engine, unlike the builders, which go through
  // Engine::Current().
  if (Engine* e = Engine::CurrentOrNull()) e->Tweens().KillAll(owner, complete);
}
bool IsTweening(const Node* owner) {
  Engine* e = Engine::CurrentOrNull();
  return e && e->Tweens().IsTweening(owner);
}
}  // namespace Tweens

}  // namespace zindle
