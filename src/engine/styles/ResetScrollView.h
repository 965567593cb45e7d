#pragma once
// ResetScrollView: a scroll list that goes back to its start (the top) and lays its content out
// again each time it is enabled, so a reopened window never shows a list scrolled by an earlier
// visit.
#include "engine/ScrollList.h"

namespace zindle {

class ResetScrollView : public ScrollList {
 public:
  explicit ResetScrollView(std::string name = {});

  // Scrolls to a normalised position (1 = top, 0 = bottom).
  void SetPos(float pos);

 protected:
  void OnEnable() override;
};

}  // namespace zindle
