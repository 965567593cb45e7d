#pragma once
// UIFlashAnimation: an effect clip on a panel whose clip comes from its flash style for the
// current skin. The style's clip holds sequences by key; the player plays the sequence
// `animationKey`. When disabled with jumpToEndFrameOnDisable it shows the clip's last frame
// until it plays again.
#include <string>

#include "engine/EffectPlayer.h"
#include "engine/styles/UIStyleAssets.h"

namespace zindle {

class UIFlashAnimation : public EffectPlayer {
 public:
  explicit UIFlashAnimation(std::string name = {}, StylePtr<UIFlashStyleEntry> style = {},
                            std::string animationKey = {}, LoopModes loop = LoopModes::Once);

  StylePtr<UIFlashStyleEntry> style;
  std::string animationKey;
  LoopModes loop = LoopModes::Once;
  bool jumpToEndFrameOnDisable = false;

  void SetStyle(StylePtr<UIFlashStyleEntry> newStyle);
  // Gives the player the entry's sequence and plays it; false without one.
  bool ApplyStyle();
  // The effect clip the style names for animationKey ("" without one).
  std::string StyledClipName() const;

 protected:
  void Start() override;
  void Update(double dt) override;
  void OnDisable() override;
  void Draw(RenderContext& ctx, const DrawState& state) override;

 private:
  bool showEndFrame_ = false;
};

}  // namespace zindle
