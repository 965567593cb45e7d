#pragma once
#include <utility>
#include <vector>
// UIFortuneWheelWindow: the daily reward window's content — the wheel drawn by code (one
// coloured wedge per sector with its coins), the pointer, the free and paid spin buttons, the
// coin balance with the last change, and the countdown to the next free spin. It shows what
// FortuneWheelManager decides and runs its frame while the window is open.
#include "app/FortuneWheelManager.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "engine/styles/UIButton.h"

namespace zindle {

class UIFortuneWheelWindow final : public Node {
 public:
  UIFortuneWheelWindow(FortuneWheelManager& manager, Vec2 size);

  FortuneWheelManager& manager() const { return manager_; }
  Node* Circle() const { return circle_; }
  UIButton* FreeTurnButton() const { return free_; }
  UIButton* PaidTurnButton() const { return paid_; }
  Text* NextFreeTurnTimerText() const { return timer_; }
  Text* CurrentCoinsText() const { return coins_; }
  Text* DeltaCoinsText() const { return delta_; }
  UIButton* CloseButton() const { return close_; }

  // Applies the manager's state to the nodes (also done every frame).
  void Refresh();
  // Places the parts for a tall or a wide screen, where the skin's stored layouts put them: the
  // layout snapshot "FortuneWheel.<part name>" holds a part's portrait and landscape position
  // (wheel above the buttons, or beside them). A part the skin has no layout for stays put.
  void LayOut(bool portrait);
  static Vec2 PanelSize(bool portrait) { return portrait ? Vec2{700, 1100} : Vec2{1100, 640}; }

 protected:
  void Update(double dt) override;

 private:
  FortuneWheelManager& manager_;
  Node* circle_ = nullptr;
  std::vector<std::pair<Text*, float>> sectorLabels_;  // each number and its angle on the wheel
  UIButton* free_ = nullptr;
  UIButton* paid_ = nullptr;
  Text* paidText_ = nullptr;
  Image* paidCoin_ = nullptr;
  Image* paidVideo_ = nullptr;
  Node* timerWrapper_ = nullptr;
  Text* timer_ = nullptr;
  Text* coins_ = nullptr;
  Text* delta_ = nullptr;
  UIButton* close_ = nullptr;
};

}  // namespace zindle
