/*
 * Turns clicks, taps and key presses into card moves with at most one picked card. OnCardClicked,
 * OnCellClicked and OnKeyDown change the pick through Select, Clear and Step, or hand it to
 * PlayOn, which asks the target cell to judge the drop. What may be picked is worked out anew from
 * the local seat on each request, so nothing here has to follow the turn. Cards are held through
 * node handles, which are read again before each use.
 */
#include "table/CardSelection.h"

#include <algorithm>

#include "core/SoundManager.h"
#include "game/Player.h"
#include "table/TableAccess.h"
#include "table/UICard.h"
#include "table/UIDropCell.h"
#include "table/UIPlayer.h"
#include "table/UIZindleGame.h"

namespace zindle {

CardSelection::CardSelection(UIZindleGame& table) : table_(table) {}

UICard* CardSelection::Selected() const {
  // A card whose own selected flag has been cleared counts as not picked, even while the handle
  // still finds it.
  UICard* card = selected_.Get();
  return card && card->selected ? card : nullptr;
}

void CardSelection::Clear() {
  if (UICard* card = selected_.Get()) card->SetSelected(false);
  selected_.Reset();
}

std::vector<UICard*> CardSelection::PlayableCards() const {
  std::vector<UICard*> cards;
  UIPlayer* seat = LocalSeat();
  // Outside the local player's turn the list is empty, which leaves Select and Step nothing to
  // pick.
  if (!seat || !IsLocalPlayersTurn()) return cards;
  auto add = [&](UICard* c) {
    if (c && c->isInteractive() && c->card() && !c->draggingCard) cards.push_back(c);
  };
  for (UICard* c : seat->handCards()) add(c);
  add(seat->stockPileCard());
  for (int i = 0; i < Player::DISCARDPILES; ++i) {
    const auto pile = seat->CardsInDiscardPile(i);
    if (!pile.empty()) add(pile.back());
  }
  return cards;
}

bool CardSelection::IsPlayable(const UICard* card) const {
  if (!card) return false;
  const auto cards = PlayableCards();
  return std::find(cards.begin(), cards.end(), card) != cards.end();
}

bool CardSelection::Select(UICard* card) {
  if (!IsPlayable(card)) return false;
  Clear();
  card->SetSelected(true);
  selected_ = card->Handle<UICard>();
  return true;
}

void CardSelection::OnCardClicked(UICard* card, double now) {
  if (!card) return;
  // A click without a time passes -1 and cannot pair. Clicks on one card at 10.0 and 10.3 pair, as
  // 0.3 is within 0.4; the stored time then becomes -1, so a third quick click counts as a first
  // one.
  const bool doubleClick = now >= 0 && lastClickTime_ >= 0 && lastClicked_.Get() == card &&
                           now - lastClickTime_ <= DOUBLECLICKSECONDS;
  lastClicked_ = card->Handle<UICard>();
  lastClickTime_ = doubleClick ? -1 : now;
  if (doubleClick) {
    SendToFirstLegalPile(card);
    return;
  }
  UICard* current = Selected();
  if (current == card) {
    Clear();
    return;
  }
  // With a hand card picked, a click on a card of one of the player's discard piles means that pile.
  if (current && current->card() && current->card()->cardDragSourceType() == CardDragSourceType::Hand) {
    if (auto* cell = dynamic_cast<UIDropCell*>(card->Parent()); cell && cell->cellType == CellType::DiscardPile) {
      PlayOn(cell);
      return;
    }
  }
  Select(card);
}

bool CardSelection::SendToFirstLegalPile(UICard* card) {
  if (!card || !card->card() || !IsPlayable(card)) return false;
  for (int i = 0; i < 4; ++i) {
    UIDropCell* cell = table_.buildPileCell(i);
    if (!cell || !cell->isInteractive() || !cell->ValidateBuildPileDrop(*card->card())) continue;
    // PlayOn plays whatever is picked, so the card has to be picked first.
    Select(card);
    return PlayOn(cell);
  }
  Clear();
  SoundManager::PlayOneShot(AudioClips::ClickSharp, 1.0f);
  return false;
}

void CardSelection::OnCellClicked(UIDropCell* cell) {
  if (cell && Selected()) PlayOn(cell);
}

bool CardSelection::PlayOn(UIDropCell* cell) {
  UICard* card = Selected();
  if (!card || !cell || !IsPlayable(card)) {
    Clear();
    return false;
  }
  card->ConfirmValidDrop(false);
  const bool accepted = cell->ValidateDrop(card);
  // A refused card stays picked so that another pile can be tried.
  if (accepted) Clear();
  return accepted;
}

void CardSelection::Step(int direction) {
  const auto cards = PlayableCards();
  if (cards.empty()) {
    Clear();
    return;
  }
  const auto it = std::find(cards.begin(), cards.end(), Selected());
  int index = 0;
  if (it != cards.end()) {
    const int n = static_cast<int>(cards.size());
    // Adding n keeps a step left of the first card in range: with 5 cards, index 0 and direction
    // -1 give (-1 % 5 + 5) % 5 = 4, the last card.
    index = ((static_cast<int>(it - cards.begin()) + direction) % n + n) % n;
  } else if (direction < 0) {
    // With nothing picked, a step left starts at the last card and a step right at the first.
    index = static_cast<int>(cards.size()) - 1;
  }
  Select(cards[static_cast<std::size_t>(index)]);
}

void CardSelection::OnKeyDown(SDL_Keycode key) {
  switch (key) {
    case SDLK_RIGHT:
    case SDLK_TAB:
      Step(+1);
      return;
    case SDLK_LEFT:
      Step(-1);
      return;
    case SDLK_BACKSPACE:
    case SDLK_DELETE:
      Clear();
      return;
    default:
      break;
  }
  int buildPile = -1;
  int discardPile = -1;
  switch (key) {
    case SDLK_1: buildPile = 0; break;
    case SDLK_2: buildPile = 1; break;
    case SDLK_3: buildPile = 2; break;
    case SDLK_4: buildPile = 3; break;
    case SDLK_q: discardPile = 0; break;
    case SDLK_w: discardPile = 1; break;
    case SDLK_e: discardPile = 2; break;
    case SDLK_r: discardPile = 3; break;
    default: return;
  }
  if (!Selected()) return;
  if (buildPile >= 0) {
    PlayOn(table_.buildPileCell(buildPile));
  } else if (UIPlayer* seat = LocalSeat()) {
    PlayOn(seat->discardPileCell(discardPile));
  }
}

}  // namespace zindle
