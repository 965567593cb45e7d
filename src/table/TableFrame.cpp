/*
 * Each frame with a current table, copies that table's anchors, position, size, pivot and scale
 * onto this node, and calls onLayOut only when the orientation differs from the last one seen.
 */
#include "table/TableFrame.h"

#include <utility>

#include "table/TableAccess.h"
#include "table/TableLayout.h"
#include "table/UIZindleGame.h"

namespace zindle {

TableFrame::TableFrame(std::string name) : Node(std::move(name)) {
  Place({0.5f, 0.5f}, {0, 0}, TableLayout::kLandscape);
}

void TableFrame::Update(double /*dt*/) {
  const UIZindleGame* table = CurrentTable();
  if (!table) return;
  Place(table->AnchorMin(), table->AnchoredPosition(), table->SizeDelta(), table->Pivot());
  SetScale(table->Scale());
  const int tall = table->portrait() ? 1 : 0;
  // portrait_ starts at -1, so the first table found is reported too.
  if (tall != portrait_) {
    portrait_ = tall;
    if (onLayOut) onLayOut(tall == 1);
  }
}

}  // namespace zindle
