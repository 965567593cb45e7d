#pragma once
// UISpriteRenderer: a picture placed in the scene itself (behind the panels), styled like UIImage
// from its sprite-renderer style: the picture unless overrideSprite, and the colour (white when
// the entry gives none).
#include "engine/Image.h"
#include "engine/styles/UIStyleAssets.h"

namespace zindle {

class UISpriteRenderer : public Image {
 public:
  explicit UISpriteRenderer(std::string name = {}, StylePtr<UISpriteRendererStyleEntry> style = {},
                            bool overrideSprite = false);

  StylePtr<UISpriteRendererStyleEntry> style;
  bool overrideSprite = false;

  void SetStyle(StylePtr<UISpriteRendererStyleEntry> newStyle);
  void ApplyStyle();

 protected:
  void Start() override;
  void Update(double dt) override;
};

}  // namespace zindle
