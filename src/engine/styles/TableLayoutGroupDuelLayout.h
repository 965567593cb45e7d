#pragma once
// TableLayoutGroupDuelLayout: a table of rows (the children) of cells (their children) with fixed
// column widths, laid out top to bottom. It holds one setting for portrait and one for landscape
// and takes the one of the current orientation each time it is enabled.
#include <vector>

#include "engine/Node.h"

namespace zindle {

struct TableLayoutSetting {
  std::vector<int> columnSizes;
  int columnSpace = 0;
  int rowSpace = 0;
  int rowHeight = 0;
};

class TableLayoutGroupDuelLayout : public Node {
 public:
  explicit TableLayoutGroupDuelLayout(std::string name = {});

  TableLayoutSetting portraitSetting;
  TableLayoutSetting landscapeSetting;

  // What the layout uses now (taken from a setting when enabled).
  std::vector<int> columnWidths;
  int columnSpacing = 0;
  int rowSpacing = 0;
  int minimumRowHeight = 0;

  // Takes the setting of the current orientation (done each time it is enabled; a panel whose
  // screen turns while it shows calls it again).
  void TakeSettingOfOrientation();
  void MarkForRebuild() { dirty_ = true; }
  // Lays the rows and cells out now.
  void Rebuild();

 protected:
  void OnEnable() override;
  void LateUpdate(double dt) override;
  void OnChildrenChanged() override { dirty_ = true; }

 private:
  bool dirty_ = true;
};

}  // namespace zindle
