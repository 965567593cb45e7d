/*
 * Lays the content out before resetting the offset, so the reset applies to the new layout.
 */
#include "engine/styles/ResetScrollView.h"

#include <utility>

namespace zindle {

ResetScrollView::ResetScrollView(std::string name) : ScrollList(std::move(name)) {}

void ResetScrollView::OnEnable() {
  ScrollList::OnEnable();
  RebuildLayout();
  SetScrollOffset(0);
}

void ResetScrollView::SetPos(float pos) { SetVerticalNormalizedPosition(pos); }

}  // namespace zindle
