/*
 * Looks up a clip name by style entry and key and hands it to the effect player. Construction,
 * SetStyle, Start and the live-edit Update all go through ApplyStyle. OnDisable and Draw share
 * showEndFrame_, which ApplyStyle clears before it plays again.
 */
#include "engine/styles/UIFlashAnimation.h"

#include <utility>

#include "core/Game.h"

namespace zindle {

UIFlashAnimation::UIFlashAnimation(std::string name, StylePtr<UIFlashStyleEntry> flashStyle, std::string key,
                                   LoopModes loopMode)
    : EffectPlayer(std::move(name)), style(std::move(flashStyle)), animationKey(std::move(key)), loop(loopMode) {
  ApplyStyle();
}

void UIFlashAnimation::SetStyle(StylePtr<UIFlashStyleEntry> newStyle) {
  style = std::move(newStyle);
  ApplyStyle();
}

std::string UIFlashAnimation::StyledClipName() const {
  const UIFlashStyleEntry* entry = style ? style->GetEntry() : nullptr;
  if (!entry) return {};
  auto it = entry->clip.find(animationKey);
  return it == entry->clip.end() ? std::string{} : it->second;
}

bool UIFlashAnimation::ApplyStyle() {
  const std::string clip = StyledClipName();
  if (clip.empty()) return false;
  // Repeated calls from Start and Update leave a running clip alone; without this each of them
  // would call Play again.
  if (clip == Clip() && IsPlaying() && LoopMode() == loop) return true;  // already showing it
  showEndFrame_ = false;
  return Play(clip, loop);
}

void UIFlashAnimation::Start() { ApplyStyle(); }

void UIFlashAnimation::Update(double /*dt*/) {
  if (Game::modifyUIWhilePlaying) ApplyStyle();
}

void UIFlashAnimation::OnDisable() {
  // Read before the base call, which may change the playing state.
  const bool wasPlaying = IsPlaying();
  EffectPlayer::OnDisable();
  if (jumpToEndFrameOnDisable && (wasPlaying || showEndFrame_)) {
    Stop();
    showEndFrame_ = true;
  }
}

void UIFlashAnimation::Draw(RenderContext& ctx, const DrawState& state) {
  if (showEndFrame_ && !IsPlaying()) {
    // Drawing at the clip's full duration gives its last frame; a clip the library lacks draws
    // nothing.
    if (const EffectClip* clip = EffectLibrary::Find(Clip()); clip && clip->draw)
      clip->draw(ctx, state, LocalRect(), clip->duration, 1);
    return;
  }
  EffectPlayer::Draw(ctx, state);
}

}  // namespace zindle
