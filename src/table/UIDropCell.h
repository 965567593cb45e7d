#pragma once
// A place a card can be dropped on: one of the device player's four discard piles or one of the
// four shared build piles. It judges the drop against the model, hands an accepted move to the
// model player and then to the player's seat view, and rejects a card that does not fit a build
// pile with a sound and the "wrong_card" clip. A build pile whose view has drifted from the
// model is rebuilt from the model before the drop is judged again, so a card is never refused
// because of a stale view.
#include "engine/Input.h"
#include "engine/Node.h"
#include "game/Card.h"
#include "game/GameTypes.h"

namespace zindle {

class Image;
class UICard;

// How a pile is lit: not at all, as a place the dragged card may go, or as the hinted move.
enum class DropHighlight { None, Legal, Hint };

class UIDropCell final : public Node, public DropTarget, public PointerClickHandler {
 public:
  UIDropCell(CellType cellType, int cellID, std::string name = {});

  CellType cellType;
  int cellID;

  void OnDrop(PointerEvent& e) override;
  // A click plays the card picked for click-then-click play here (CardSelection).
  void OnPointerClick(PointerEvent& e) override;

  // Judges `view` as dropped here; true when the move was accepted and carried out.
  bool ValidateDrop(UICard* view);
  bool ValidateBuildPileDrop(const Card& card) const;
  void SetDropCellAsCardParent(UICard* card);
  void ToggleInteractive(bool interactive) { _isInteractive = interactive; }
  bool isInteractive() const { return _isInteractive; }
  // A ring around the pile, wider than the card on it so that it shows whatever lies on top.
  void SetHighlight(DropHighlight highlight);
  DropHighlight highlight() const { return highlight_; }
  const Image* ring() const { return ring_; }
  // The child that shows the pile's slot, when it is larger than the pile's place (a discard
  // pile's slot reaches down over its fan): the ring goes round it too, `margin` outside it
  // (slots side by side are close together).
  void SetRingArea(Node* area, float margin) {
    ringArea_ = area;
    ringMargin_ = margin;
  }

  void Update(double dt) override;

 private:
  void FitRing();
  bool ValidateDrop(UICard* view, bool repaired);
  bool _isInteractive = true;
  DropHighlight highlight_ = DropHighlight::None;
  Image* ring_ = nullptr;
  Node* ringArea_ = nullptr;
  float ringMargin_ = 10;
};

}  // namespace zindle
