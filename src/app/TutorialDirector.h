#pragma once
// TutorialDirector: the tutorial's part in the game scene. While Game::showingTutorial is set it
// carries out the TutorialScript on the real table — locking the hand and stock card, offering
// the one card the script wants (touchable and outlined), closing build piles 1-3 and the discard
// piles — and has the table show the script's panels with their voice lines. It learns what
// the player did from the game model itself (the local turn's start through the seat's event;
// plays and discards from the piles, checked every frame), so it needs nothing of the views but
// their public touch switches.
#include <array>
#include <memory>
#include <vector>

#include "app/TutorialScript.h"
#include "engine/Node.h"
#include "game/Player.h"
#include "platform/Event.h"

namespace zindle {

class UIPlayer;
class UIZindleGame;

class TutorialDirector final : public Node, public TutorialTable {
 public:
  TutorialDirector();
  ~TutorialDirector() override;

  TutorialScript& script() { return *script_; }
  // The panel shown now, or -1.
  int shownPanel() const;
  Node* panel(int index) const;

  // ---- TutorialTable ----
  void SetBuildPileTouchable(int index, bool touchable) override;
  void SetDiscardPilesTouchable(bool touchable, bool dropCells) override;
  void DisableHand() override;
  void EnableHand() override;
  void DisableStockPile() override;
  void EnableStockPile() override;
  void OfferHandCard(int rank) override;
  void OutlineStockCard() override;
  void ShowTutorialStep(int index) override;
  void HideTutorialScreen() override;

 protected:
  void Update(double dt) override;
  void OnDestroy() override;

 private:
  struct Snapshot {
    std::array<std::size_t, 4> buildPiles{};
    std::array<std::size_t, 4> localDiscards{};
    std::vector<std::array<std::size_t, 4>> seatDiscards;
    int current = -1;
  };
  UIZindleGame* Table() const;
  UIPlayer* Seat() const;
  PlayerPtr LocalPlayer() const;
  Snapshot Take() const;
  void Watch();
  void Apply();

  std::unique_ptr<TutorialScript> script_;
  PlayerPtr watched_;
  Subscription turnBegin_;
  Snapshot last_;
  bool haveSnapshot_ = false;
  // What the script has locked, re-applied each frame because the seat's own layouts may
  // switch touches back on.
  std::array<bool, 4> buildPileOpen_{true, true, true, true};
  bool discardsOpen_ = true;
  bool discardCellsOpen_ = true;
};

}  // namespace zindle
