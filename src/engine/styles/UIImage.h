#pragma once
// UIImage: a picture of a panel that takes its picture and colour from its image style for the
// current skin (the picture is kept when overrideSprite is set). The style is applied when the
// image is made and when it starts, and again every frame only while Game::modifyUIWhilePlaying.
#include "engine/Image.h"
#include "engine/styles/UIStyleAssets.h"

namespace zindle {

class UIImage : public Image {
 public:
  explicit UIImage(std::string name = {}, StylePtr<UIImageStyleEntry> style = {}, bool overrideSprite = false);

  StylePtr<UIImageStyleEntry> style;
  bool overrideSprite = false;

  void SetStyle(StylePtr<UIImageStyleEntry> newStyle);
  void ApplyStyle();

 protected:
  void Start() override;
  void Update(double dt) override;
};

}  // namespace zindle
