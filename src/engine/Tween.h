#pragma once
// Tweens of node properties over game time. A tween belongs to an owner node (the animated node
// unless given) and dies with it; KillTweens(owner) stops them all. Values are sampled every
// frame from the scheduler's clock, and each tween's end is a scheduler task, so the final value
// and the completion callback arrive exactly at the due time even between frames (virtual-time
// tests advance the clock and see completions in order with other delayed work).
//
//   Tweens::AnchoredPosition(card, {0, 0}, 0.1).SetEase(Ease::OutCirc).OnComplete([&] { ... });
//
// The start value is read when the tween starts (after its delay) unless From() gives one.
#include <functional>
#include <memory>
#include <vector>

#include "engine/Math.h"
#include "engine/Node.h"
#include "platform/Scheduler.h"

namespace zindle {

enum class Ease {
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InBack, OutBack, InOutBack,
  InElastic, OutElastic, InOutElastic,
  InBounce, OutBounce, InOutBounce,
};
// t in [0, 1] -> eased progress (0 -> 0, 1 -> 1; back and elastic overshoot in between).
float Evaluate(Ease ease, float t);

enum class LoopType { Restart, PingPong };

namespace detail {
struct TweenState;
}

// A handle on a running tween; setters return the handle for chaining. Harmless once the tween
// has ended.
class TweenHandle {
 public:
  TweenHandle() = default;
  explicit TweenHandle(std::shared_ptr<detail::TweenState> s) : state_(std::move(s)) {}

  TweenHandle& SetEase(Ease ease);
  TweenHandle& SetDelay(double seconds);
  // Loops after the first run: count repeats (-1 forever; a forever tween never completes).
  TweenHandle& SetLoops(int count, LoopType type = LoopType::Restart);
  // The completion callbacks of a tween killed with complete = false never run.
  TweenHandle& OnStart(std::function<void()> fn);
  TweenHandle& OnUpdate(std::function<void(float progress)> fn);
  TweenHandle& OnComplete(std::function<void()> fn);
  // Kill: stops at the current value, or with complete = true jumps to the end and completes.
  void Kill(bool complete = false);
  bool IsActive() const;
  double Duration() const;

 private:
  std::shared_ptr<detail::TweenState> state_;
};

// Starts tweens; every builder needs a live Engine (engine/Engine.h) on this thread.
namespace Tweens {
TweenHandle Position(Node* node, Vec2 worldTo, double seconds);
TweenHandle LocalPosition(Node* node, Vec2 to, double seconds);
TweenHandle AnchoredPosition(Node* node, Vec2 to, double seconds);
TweenHandle AnchoredPosition(Node* node, Vec2 from, Vec2 to, double seconds);
TweenHandle Scale(Node* node, Vec2 to, double seconds);
TweenHandle Scale(Node* node, Vec2 from, Vec2 to, double seconds);
TweenHandle Rotation(Node* node, float degreesTo, double seconds);
TweenHandle Alpha(Node* node, float to, double seconds);
TweenHandle Alpha(Node* node, float from, float to, double seconds);
TweenHandle Size(Node* node, Vec2 to, double seconds);
// The colour of an Image, Text or any node exposing SetColor via ColorTarget.
TweenHandle Color(Node* node, zindle::Color to, double seconds);
TweenHandle Color(Node* node, zindle::Color from, zindle::Color to, double seconds);
// A plain value over time, owned by `owner`.
TweenHandle Value(Node* owner, float from, float to, double seconds, std::function<void(float)> set);
TweenHandle Value(Node* owner, Vec2 from, Vec2 to, double seconds, std::function<void(Vec2)> set);
// A pause that completes after `seconds` (for chains of steps owned by a node).
TweenHandle Delay(Node* owner, double seconds);

void KillAll(Node* owner, bool complete = false);
bool IsTweening(const Node* owner);
}  // namespace Tweens

// Nodes with a tintable colour implement this so colour tweens can drive them.
class ColorTarget {
 public:
  virtual ~ColorTarget() = default;
  virtual zindle::Color GetColor() const = 0;
  virtual void SetColor(zindle::Color c) = 0;
};

// Runs the tweens of one engine. Engine owns one; the builders above use the current engine's.
class TweenManager {
 public:
  explicit TweenManager(Scheduler& scheduler);
  ~TweenManager();
  TweenManager(const TweenManager&) = delete;
  TweenManager& operator=(const TweenManager&) = delete;

  // Registers a tween of `owner`: apply(progress in [0,1], eased) is called every frame; capture
  // runs once at the start (after the delay) to read the start value.
  TweenHandle Start(Node* owner, double seconds, std::function<void()> capture,
                    std::function<void(float eased)> apply);
  // Samples every running tween at the scheduler's current time.
  void Update();
  void KillAll(const Node* owner, bool complete);
  bool IsTweening(const Node* owner) const;
  std::size_t Count() const { return tweens_.size(); }

  // Internal: called by a tween's scheduled end task and by handles.
  void Finish(const std::shared_ptr<detail::TweenState>& s, bool runCallbacks);
  void Reschedule(const std::shared_ptr<detail::TweenState>& s);
  Scheduler& GetScheduler() const { return scheduler_; }

 private:
  void Sample(detail::TweenState& s, double now);
  Scheduler& scheduler_;
  std::vector<std::shared_ptr<detail::TweenState>> tweens_;
  std::shared_ptr<TweenManager*> self_;
};

}  // namespace zindle
