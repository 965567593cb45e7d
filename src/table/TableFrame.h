#pragma once
// TableFrame: a node of another scene (the HUD) that lies exactly over the table: each frame it
// takes the table's rectangle and scale, so parts placed in it in canvas pixels (TableLayout)
// stay where they belong beside the piles, on any window shape. `onLayOut` runs when the table
// changes between its portrait and landscape canvases.
#include <functional>

#include "engine/Node.h"

namespace zindle {

class TableFrame : public Node {
 public:
  explicit TableFrame(std::string name = "TableFrame");
  std::function<void(bool portrait)> onLayOut;
  bool portrait() const { return portrait_ == 1; }

 protected:
  void Update(double dt) override;

 private:
  int portrait_ = -1;
};

}  // namespace zindle
