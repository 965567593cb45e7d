/*
 * Positions rows and their cells from one set of column widths, spacings and a minimum row height.
 * Taking an orientation's setting copies it into the working fields and marks the table dirty.
 * LateUpdate then rebuilds, so several changes before it cost a single pass.
 */
#include "engine/styles/TableLayoutGroupDuelLayout.h"

#include <algorithm>
#include <utility>

#include "core/Game.h"

namespace zindle {

TableLayoutGroupDuelLayout::TableLayoutGroupDuelLayout(std::string name) : Node(std::move(name)) {}

void TableLayoutGroupDuelLayout::OnEnable() { TakeSettingOfOrientation(); }

void TableLayoutGroupDuelLayout::TakeSettingOfOrientation() {
  const TableLayoutSetting& s = Game::isPortrait() ? portraitSetting : landscapeSetting;
  columnWidths = s.columnSizes;
  columnSpacing = s.columnSpace;
  rowSpacing = s.rowSpace;
  minimumRowHeight = s.rowHeight;
  MarkForRebuild();
}

void TableLayoutGroupDuelLayout::LateUpdate(double /*dt*/) {
  if (dirty_) Rebuild();
}

void TableLayoutGroupDuelLayout::Rebuild() {
  dirty_ = false;
  float width = 0;
  // Spacing is added only between columns: widths 100, 50 and 50 with spacing 10 give 220.
  for (std::size_t i = 0; i < columnWidths.size(); ++i)
    width += static_cast<float>(columnWidths[i]) + (i ? static_cast<float>(columnSpacing) : 0.0f);
  float y = 0;
  for (Node* row : Children()) {
    if (!row->ActiveSelf()) continue;
    const float height = std::max(static_cast<float>(minimumRowHeight), row->Size().y);
    row->SetAnchor({0, 1});
    row->SetPivot({0, 1});
    // Anchor and pivot are both at the top left, so moving down means a negative offset.
    row->SetAnchoredPosition({0, -y});
    row->SetSize({std::max(width, row->Size().x), height});
    float x = 0;
    // Counts active cells only: with widths 100 and 50, hiding the first cell gives the second
    // 100.
    std::size_t column = 0;
    for (Node* cell : row->Children()) {
      if (!cell->ActiveSelf()) continue;
      // Cells past the last column width keep the last one.
      const float w = columnWidths.empty()
                          ? cell->Size().x
                          : static_cast<float>(columnWidths[std::min(column, columnWidths.size() - 1)]);
      cell->SetAnchor({0, 1});
      cell->SetPivot({0, 1});
      cell->SetAnchoredPosition({x, 0});
      cell->SetSize({w, height});
      x += w + static_cast<float>(columnSpacing);
      ++column;
    }
    y += height + static_cast<float>(rowSpacing);
  }
}

}  // namespace zindle
