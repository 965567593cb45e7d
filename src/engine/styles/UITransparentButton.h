#pragma once
// UITransparentButton: an invisible hit area — it draws nothing and takes every touch inside its
// rectangle, with the clicks and events of a Button.
#include "engine/Button.h"

namespace zindle {

class UITransparentButton : public Button {
 public:
  explicit UITransparentButton(std::string name = {});

 protected:
  void Draw(RenderContext& ctx, const DrawState& state) override;
};

}  // namespace zindle
