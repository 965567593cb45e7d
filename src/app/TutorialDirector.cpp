/*
 * Stands between the tutorial script and the live table. The script calls the TutorialTable
 * methods, which act on the table or seat and remember the locks; in the other direction Watch
 * compares card counts from frame to frame and tells the script what was played. Update runs
 * Watch, then Apply, so a lock the script sets in answer to a move holds in the same frame. Table,
 * seat and player are looked up at each use and may be null at any time.
 */
#include "app/TutorialDirector.h"

#include "core/Game.h"
#include "core/SoundManager.h"
#include "game/ZindleGameManager.h"
#include "table/UICard.h"
#include "table/UIDropCell.h"
#include "table/UIPlayer.h"
#include "table/UIZindleGame.h"

namespace zindle {

TutorialDirector::TutorialDirector() : Node("TutorialDirector") {
  Stretch();
  // The node covers its whole parent, so it must not catch the touches meant for the table below.
  SetRaycastTarget(false);
  script_ = std::make_unique<TutorialScript>(*this, Scheduler::Current());
}

TutorialDirector::~TutorialDirector() = default;

void TutorialDirector::OnDestroy() {
  // The script calls back into this object, so it is stopped while the director still exists.
  script_->Stop();
  turnBegin_.Reset();
}

Node* TutorialDirector::panel(int index) const {
  UIZindleGame* table = Table();
  return table ? table->tutorialPanel(index) : nullptr;
}

int TutorialDirector::shownPanel() const {
  UIZindleGame* table = Table();
  return table ? table->shownTutorialPanel() : -1;
}

UIZindleGame* TutorialDirector::Table() const {
  ZindleGameManager* manager = ZindleGameManager::instance;
  // The cast gives null when the manager has no view or one of another kind, which callers treat
  // as no table.
  return manager ? dynamic_cast<UIZindleGame*>(manager->uiZindleGame()) : nullptr;
}

UIPlayer* TutorialDirector::Seat() const {
  UIZindleGame* table = Table();
  return table ? table->offlineLocalPlayer() : nullptr;
}

PlayerPtr TutorialDirector::LocalPlayer() const {
  ZindleGameManager* manager = ZindleGameManager::instance;
  return manager ? manager->localPlayer() : nullptr;
}

// ---- TutorialTable ----

void TutorialDirector::SetBuildPileTouchable(int index, bool touchable) {
  if (index < 0 || index >= 4) return;
  // The wish is stored even without a table. Apply only closes piles again, so this call is the
  // one place that opens a pile.
  buildPileOpen_[static_cast<std::size_t>(index)] = touchable;
  if (UIZindleGame* table = Table()) table->ToggleBuildPile(index, touchable, 0);
}

void TutorialDirector::SetDiscardPilesTouchable(bool touchable, bool dropCells) {
  discardsOpen_ = touchable;
  // Opening always opens the drop cells too. Closing with dropCells false shuts the piles but
  // leaves the cells as they were; with true it shuts both.
  if (dropCells || touchable) discardCellsOpen_ = touchable;
  Apply();
}

void TutorialDirector::DisableHand() {
  if (UIPlayer* seat = Seat()) seat->DisableHand();
}
void TutorialDirector::EnableHand() {
  if (UIPlayer* seat = Seat()) seat->EnableHand();
}
void TutorialDirector::DisableStockPile() {
  if (UIPlayer* seat = Seat()) seat->DisableStockPile();
}
void TutorialDirector::EnableStockPile() {
  if (UIPlayer* seat = Seat()) seat->EnableStockPile();
}

void TutorialDirector::OfferHandCard(int rank) {
  UIPlayer* seat = Seat();
  if (!seat) return;
  // If the hand holds no card of this rank, nothing is offered and no other card takes its place.
  if (UICard* card = seat->FindHandCardByRank(rank)) {
    card->ToggleInteractive(true);
    card->ToggleCardOutline(true);
  }
}

void TutorialDirector::OutlineStockCard() {
  UIPlayer* seat = Seat();
  if (!seat) return;
  if (UICard* card = seat->stockPileCard()) card->ToggleCardOutline(true);
}

// The panels are the table's own: its overlay shows them with their voice lines.
void TutorialDirector::ShowTutorialStep(int index) {
  // Without a table the step number is still recorded, but no panel appears.
  if (UIZindleGame* table = Table())
    table->ShowTutorialStep(index);
  else
    Game::tutorialStep = index;
}

void TutorialDirector::HideTutorialScreen() {
  if (UIZindleGame* table = Table()) table->HideTutorialScreen();
}

// ---- watching the game ----

TutorialDirector::Snapshot TutorialDirector::Take() const {
  // Without a game the snapshot keeps its defaults: current is -1 and there are no seats. A
  // missing build pile counts as 0 cards.
  Snapshot s;
  ZindleGameManager* manager = ZindleGameManager::instance;
  ZindleGame* game = manager ? manager->gameInstance() : nullptr;
  if (!game) return s;
  for (int i = 0; i < 4; ++i)
    if (const CardList* pile = game->GetBuildPile(i)) s.buildPiles[static_cast<std::size_t>(i)] = pile->size();
  s.current = game->currentPlayerIndex();
  for (const PlayerPtr& p : game->players()) {
    std::array<std::size_t, 4> d{};
    for (int i = 0; i < 4; ++i) d[static_cast<std::size_t>(i)] = p->DiscardPile(i).size();
    // Kept in the order of the players, so that current can index it.
    s.seatDiscards.push_back(d);
    if (p->isLocalPlayer()) s.localDiscards = d;
  }
  return s;
}

void TutorialDirector::Apply() {
  if (UIZindleGame* table = Table()) {
    // Open piles are left alone here, so the table's own state for them stands; the discard piles
    // below are set both ways.
    for (int i = 0; i < 4; ++i)
      if (!buildPileOpen_[static_cast<std::size_t>(i)]) table->ToggleBuildPile(i, false, 0);
  }
  if (UIPlayer* seat = Seat()) {
    for (int i = 0; i < Player::DISCARDPILES; ++i) {
      if (Node* rect = seat->discardPileRect(i)) rect->SetBlocksRaycasts(discardsOpen_);
      if (UIDropCell* cell = seat->discardPileCell(i)) {
        cell->SetBlocksRaycasts(discardsOpen_);
        cell->ToggleInteractive(discardCellsOpen_);
      }
    }
  }
}

void TutorialDirector::Watch() {
  PlayerPtr local = LocalPlayer();
  // A new game brings a new player object: the old subscription is dropped and the old counts are
  // no longer compared with the new piles.
  if (local != watched_) {
    watched_ = local;
    turnBegin_.Reset();
    haveSnapshot_ = false;
    if (local) {
      // After the seat view's own handler, which opens the hand for an ordinary turn.
      turnBegin_ = local->onMyTurnBeginEvent.Subscribe([this] {
        // Cards that moved before the turn began are not the player's doing, so the next check
        // only stores a fresh starting point.
        haveSnapshot_ = false;
        script_->OnLocalTurnBegin();
      });
    }
  }
  ZindleGameManager* manager = ZindleGameManager::instance;
  ZindleGame* game = manager ? manager->gameInstance() : nullptr;
  if (!game || !local) return;
  const Snapshot now = Take();
  // Counts are compared only within one player's turn and with the same number of seats; otherwise
  // this frame just stores the new counts. The equal seat count also keeps the index into last_
  // valid below.
  if (haveSnapshot_ && now.current == last_.current && now.seatDiscards.size() == last_.seatDiscards.size()) {
    const bool localTurn = now.current >= 0 && static_cast<std::size_t>(now.current) < game->players().size() &&
                           game->players()[static_cast<std::size_t>(now.current)] == local;
    if (localTurn) {
      for (int i = 0; i < 4; ++i) {
        // Growth alone counts as a play: from 3 cards to 4 the top card is reported, while a pile
        // cleared from 12 to 0 reports nothing.
        if (now.buildPiles[static_cast<std::size_t>(i)] > last_.buildPiles[static_cast<std::size_t>(i)]) {
          const CardList* pile = game->GetBuildPile(i);
          if (pile && !pile->empty()) script_->OnBuildPileDrop(pile->back()->rank(), pile->back()->isZindleCard());
        }
        if (now.localDiscards[static_cast<std::size_t>(i)] > last_.localDiscards[static_cast<std::size_t>(i)]) {
          const CardList& d = local->DiscardPile(i);
          if (!d.empty()) script_->OnDiscardPileDrop(d.back()->rank());
        }
      }
    } else if (now.current >= 0) {
      // On another player's turn only discards are reported, with that player's id and once for
      // each pile that grew.
      const auto seat = static_cast<std::size_t>(now.current);
      if (seat < now.seatDiscards.size())
        for (int i = 0; i < 4; ++i)
          if (now.seatDiscards[seat][static_cast<std::size_t>(i)] > last_.seatDiscards[seat][static_cast<std::size_t>(i)])
            script_->OnComputerDiscardShown(game->players()[seat]->id());
    }
  }
  // These are the counts taken before the script was called, so a card moved by its reaction shows
  // up as a change in the next frame.
  last_ = now;
  haveSnapshot_ = true;
}

void TutorialDirector::Update(double /*dt*/) {
  if (!Game::showingTutorial) {
    // Once the tutorial ends, a script still running is stopped and the locks are no longer
    // applied each frame.
    if (script_->running().size()) script_->Stop();
    return;
  }
  Watch();
  Apply();
}

}  // namespace zindle
