#pragma once
// UITransform: a node whose placement (position, rotation and scale) comes from its transform
// style for the current skin, so a skin can move a panel without a layout of its own. The entry
// is text: {"position": [x, y], "rotation": degrees, "scale": [x, y]} (each part optional). A
// skin without an entry is reported in the log, and the node keeps its placement.
#include <optional>
#include <string>
#include <string_view>

#include "engine/Node.h"
#include "engine/styles/UIStyleAssets.h"

namespace zindle {

struct TransformValues {
  std::optional<Vec2> position;
  std::optional<float> rotation;
  std::optional<Vec2> scale;
};

class UITransform : public Node {
 public:
  explicit UITransform(std::string name = {}, StylePtr<UITransformStyleEntry> style = {});

  StylePtr<UITransformStyleEntry> style;

  void SetStyle(StylePtr<UITransformStyleEntry> newStyle);
  // False (placement unchanged) without an entry or with text that is not a placement.
  bool ApplyStyle();
  // Reads the entry's text; none when it is not a placement.
  static std::optional<TransformValues> ParseTransformJson(std::string_view text);
  // The log line of an asset that lacks the current skin's entry.
  static std::string MissingEntryMessage(const std::string& assetName);

 protected:
  void Start() override;
  void Update(double dt) override;
};

}  // namespace zindle
