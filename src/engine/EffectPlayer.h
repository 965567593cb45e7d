#pragma once
// Short effect clips chosen by name, drawn by code (particles and shapes over a fixed duration)
// in the player node's rectangle: "right_card", "zindle", "wrong_card", "complete", "you_win",
// "you_lost", "win_once", "win_loop", "com_coin_add", "com_coin_deduct", "dialog_open" and
// "loading_spinner". A clip played once ends (and raises onCompleteEvent) after its duration; a
// looping clip plays until stopped. Separately, NodeAnimations plays the named transform
// animations of panels ("DialogPanelAnimation", "DialogPanelAnimationExit", "LoadingWheel").
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Node.h"
#include "engine/RenderContext.h"
#include "engine/Tween.h"
#include "platform/Event.h"

namespace zindle {

enum class LoopModes { Once, Loop };

struct EffectClip {
  std::string name;
  double duration = 1;
  // Draws the clip at time t in [0, duration] into the local rectangle `area` (y-up).
  std::function<void(RenderContext& ctx, const DrawState& state, Rect area, double t, std::uint32_t seed)> draw;
};

namespace EffectLibrary {
// The built-in clip of that name, or a registered one; null when unknown.
const EffectClip* Find(const std::string& name);
void Register(EffectClip clip);
std::vector<std::string> Names();
}  // namespace EffectLibrary

class EffectPlayer : public Node {
 public:
  explicit EffectPlayer(std::string name = {});

  void SetClip(std::string clipName) { clip_ = std::move(clipName); }
  const std::string& Clip() const { return clip_; }
  void SetLoopMode(LoopModes mode) { loop_ = mode; }
  LoopModes LoopMode() const { return loop_; }
  // Starts the current clip from its beginning; false (nothing plays) for an unknown name.
  bool Play();
  bool Play(const std::string& clipName, LoopModes mode = LoopModes::Once);
  void Stop();
  bool IsPlaying() const { return playing_; }
  // Seconds into the clip (within the current loop).
  double ClipTime() const;

  Event<> onCompleteEvent;

 protected:
  void Draw(RenderContext& ctx, const DrawState& state) override;
  void OnDisable() override;

 private:
  double Now() const;
  std::string clip_;
  LoopModes loop_ = LoopModes::Once;
  bool playing_ = false;
  double startTime_ = 0;
  std::uint32_t seed_ = 1;
};

namespace NodeAnimations {
// Plays a named transform animation on `target` (tweens owned by it); false when unknown.
// "DialogPanelAnimation": drops in from above with a bounce; "DialogPanelAnimationExit": shrinks
// and falls away; "LoadingWheel": spins forever (until the node's tweens are killed).
bool Play(Node* target, const std::string& name, std::function<void()> onComplete = {});
}  // namespace NodeAnimations

}  // namespace zindle
