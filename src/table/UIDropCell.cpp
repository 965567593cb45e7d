#include "table/UIDropCell.h"

#include <algorithm>
#include <cmath>

#include "core/Game.h"
#include "core/SoundManager.h"
#include "engine/DrawnArt.h"
#include "engine/Image.h"
#include "game/ZindleGameManager.h"
#include "table/CardSelection.h"
#include "table/TableAccess.h"
#include "table/UICard.h"
#include "table/UIPlayer.h"
#include "table/UIZindleGame.h"

namespace zindle {

namespace {
int IndexByUniqueID(const CardList& list, int uniqueID) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] && list[i]->uniqueID() == uniqueID) return static_cast<int>(i);
  }
  return -1;
}

// The model still holds the card where its view says it comes from: in the hand, on top of the
// stock pile, or on top of the discard pile it was put on. A view that has drifted from the
// model is not played; the seat is repaired from the model at the end of the turn.
bool ModelAgreesWithSource(const Player& local, const Card& card, CardDragSourceType source) {
  switch (source) {
    case CardDragSourceType::Hand:
      return IndexByUniqueID(local.Hand(), card.uniqueID()) >= 0;
    case CardDragSourceType::StockPile: {
      const CardPtr top = local.topStockPileCard();
      return top && top->uniqueID() == card.uniqueID();
    }
    case CardDragSourceType::DiscardPile: {
      const CardPtr top = local.GetTopCardFromTheDiscardPile(card.discardPileIndex());
      return top && top->uniqueID() == card.uniqueID();
    }
    case CardDragSourceType::None:
      return false;
  }
  return false;
}
}  // namespace

UIDropCell::UIDropCell(CellType type, int id, std::string name) : Node(std::move(name)), cellType(type), cellID(id) {
  SetRaycastTarget(true);
}

void UIDropCell::OnDrop(PointerEvent& e) {
  auto* view = dynamic_cast<UICard*>(e.pointerDrag);
  // Only a card that is really being dragged (not one stopped by the turn timer) is judged.
  if (!view || !view->draggingCard) return;
  ValidateDrop(view);
}

void UIDropCell::OnPointerClick(PointerEvent& /*e*/) {
  if (auto* table = CurrentTable()) {
    if (auto* selection = table->selection()) selection->OnCellClicked(this);
  }
}

bool UIDropCell::ValidateDrop(UICard* view) { return ValidateDrop(view, false); }

bool UIDropCell::ValidateDrop(UICard* view, bool repaired) {
  if (!_isInteractive || Game::handlingDisconnectedPlayerSync) return false;
  if (!view || !view->card()) return false;
  const CardPtr card = view->card();
  const PlayerPtr local = LocalModelPlayer();
  if (!local || !local->isMyTurn() || local->didTimeout()) return false;
  const int handPosition = IndexByUniqueID(local->Hand(), card->uniqueID());
  const CardDragSourceType source = card->cardDragSourceType();
  if (!ModelAgreesWithSource(*local, *card, source)) return false;
  UIPlayer* seat = LocalSeat();
  auto* manager = ZindleGameManager::instance;

  if (cellType == CellType::BuildPile) {
    if (ValidateBuildPileDrop(*card)) {
      SetDropCellAsCardParent(view);
      view->ConfirmValidDrop(true);
      card->UpdateCard(source, source == CardDragSourceType::DiscardPile ? card->discardPileIndex() : -1, handPosition);
      local->onValidDrop(CellType::BuildPile, cellID, view, source);
      if (seat) seat->onValidDrop(CellType::BuildPile, cellID, view, source);
      return true;
    }
    if (!repaired && manager && !manager->HasValidUIBuildPile(cellID)) {
      // The pile on screen is not the model's: rebuild it and judge the same drop again.
      manager->CheckAndFixTheBuildPileForErrors(cellID);
      return ValidateDrop(view, true);
    }
    SoundManager::PlayOneShot(AudioClips::ClickSharp, 1.0f);
    if (manager) manager->PlayBuildDeckAnimation("wrong_card", cellID, 0.0f, AnimationLoopMode::Once);
    return false;
  }

  // Only a hand card can be discarded, and it ends the turn.
  if (source != CardDragSourceType::Hand) return false;
  SetDropCellAsCardParent(view);
  view->ConfirmValidDrop(true);
  card->UpdateCard(CardDragSourceType::DiscardPile, cellID, handPosition);
  local->onValidDrop(CellType::DiscardPile, cellID, view, CardDragSourceType::Hand);
  if (seat) seat->onValidDrop(CellType::DiscardPile, cellID, view, CardDragSourceType::Hand);
  return true;
}

bool UIDropCell::ValidateBuildPileDrop(const Card& card) const {
  auto* manager = ZindleGameManager::instance;
  const CardPtr top = manager ? manager->GetTopCardFromTheBuildPile(cellID) : nullptr;
  if (top) return card.IsValidIncrementalCard(*top);
  return card.isZindleCard() || card.rank() == 1;
}

void UIDropCell::SetHighlight(DropHighlight highlight) {
  if (highlight == highlight_) return;
  highlight_ = highlight;
  if (!ring_) {
    if (highlight == DropHighlight::None) return;
    ring_ = AddChild<Image>("DropHighlight");
    ring_->Stretch({-10, -10}, {-10, -10});
    ring_->SetArt(DrawnArt::Panel(PanelStyle{Color::Clear(), Color::White(), 7, 18, Color::Clear(), false}));
    ring_->SetRaycastTarget(false);
  }
  ring_->SetActive(highlight != DropHighlight::None);
  if (ring_->ActiveSelf()) FitRing();
  ring_->SetColor(highlight == DropHighlight::Hint ? Color::RGBA8(90, 220, 255) : Color::RGBA8(150, 255, 120, 220));
  ring_->SetAsLastSibling();
}

void UIDropCell::Update(double /*dt*/) {
  if (ring_ && ring_->ActiveSelf()) FitRing();
}

// The ring goes round the pile as the player sees it, not only round the place a card lands:
// the slot of a discard pile reaches down over its fan, the card to play on it lowest. A card
// passing through on its way somewhere else (further off than the pile is tall) and the one
// being dragged do not count.
void UIDropCell::FitRing() {
  const float margin = ringMargin_;
  const Rect own = LocalRect();
  Vec2 lo = own.Min(), hi = own.Max();
  const Vec2 centre{own.x + own.w * 0.5f, own.y + own.h * 0.5f};
  auto add = [&](const Node& n, bool near) {
    const Rect b = n.WorldBounds();
    const Vec2 a = WorldToLocal(b.Min()), c = WorldToLocal(b.Max());
    const Vec2 nMin{std::min(a.x, c.x), std::min(a.y, c.y)}, nMax{std::max(a.x, c.x), std::max(a.y, c.y)};
    const Vec2 mid = (nMin + nMax) * 0.5f;
    if (near && (std::fabs(mid.x - centre.x) > own.w || std::fabs(mid.y - centre.y) > own.h)) return;
    lo = {std::min(lo.x, nMin.x), std::min(lo.y, nMin.y)};
    hi = {std::max(hi.x, nMax.x), std::max(hi.y, nMax.y)};
  };
  if (ringArea_ && ringArea_->ActiveSelf()) add(*ringArea_, false);
  for (Node* child : Children()) {
    auto* card = dynamic_cast<UICard*>(child);
    if (card && card->ActiveSelf() && !card->draggingCard) add(*card, true);
  }
  ring_->Stretch(lo - own.Min() - Vec2{margin, margin}, own.Max() - hi - Vec2{margin, margin});
}

void UIDropCell::SetDropCellAsCardParent(UICard* card) {
  if (card) card->SetParentAndUpdatePosition(this, {0, 0}, true, 0.1f, false);
}

}  // namespace zindle
