/*
 * Runs one seat of the game: its piles, its turn, its online countdown, the computer's choices and
 * undo. SetTurn fills the hand and then either starts the chain of computer steps or leaves the
 * seat to its person, whose drops arrive in onValidDrop. A played card leaves the seat's list
 * before the manager lays it on a build pile, and a discard leads to EndTurnWithDelay. Offline the
 * turn events are raised directly, while online they go through RoomLink. Waiting tasks hang on
 * cancellation sources, and _playedCurrentTurn stops late ones from acting on a finished turn.
 */
#include "game/Player.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/Game.h"
#include "core/PlayerProfile.h"
#include "core/SoundManager.h"
#include "game/GameViews.h"
#include "game/NetMoveMessage.h"
#include "game/RoomLink.h"
#include "game/ZindleGame.h"
#include "game/ZindleGameManager.h"
#include "platform/Random.h"

namespace zindle {

namespace {
// These are the JSON member names, and a name's position is its pile index, for writing and
// reading alike.
constexpr const char* kDiscardPileNames[Player::DISCARDPILES] = {"discardPileStackOne", "discardPileStackTwo",
                                                                  "discardPileStackThree", "discardPileStackFour"};

// Compares ids, not pointers, because a card that comes from a view or a message may be another
// object than the one in the list.
CardList::iterator FindByUniqueID(CardList& list, int uniqueID) {
  return std::find_if(list.begin(), list.end(), [uniqueID](const CardPtr& c) { return c && c->uniqueID() == uniqueID; });
}

bool IsHost() {
  auto* room = RoomLink::Instance();
  return room && room->isMasterClient();
}

// Static, so the reference DiscardPile returns for a bad index stays valid.
const CardList& EmptyList() {
  static const CardList empty;
  return empty;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and profile

Player::Player()
    : turnCancelToken(std::in_place),
      addCardsToHandWithDelayCancelToken(std::in_place),
      endTurnWithDelayCancelToken(std::in_place) {}

// Delegates to the default constructor, which creates the cancellation sources. Building a local
// seat also changes the global Game::localPlayerID; FromJson uses the default constructor and so
// leaves that value alone.
Player::Player(PlayerType playerType, int id, bool isAI) : Player() {
  _playerType = playerType;
  _isAI = isAI;
  _id = id;
  _winnerStanding = -1;
  if (playerType == PlayerType::LocalPlayer) Game::localPlayerID = id;
}

// Waiting coroutines and the pending computer step hold a bare pointer to this seat, so they have
// to be cancelled before it is gone.
Player::~Player() { CancelAsyncTasks(); }

void Player::CreatePlayerProfile(const PlayerProfileCC& profileCC, bool isLastGamesGhost) {
  _playerProfile = profileCC;
  _lastGamesGhost = isLastGamesGhost;
  // Online each seat gets one random pace between 1 and 2 seconds, drawn here and kept for its
  // later plays; offline the pace is half a second.
  AIPLAYERCARDTHROWINTERVAL = Game::isOnlineGame() ? static_cast<double>(Random::Instance().Range(1.0f, 2.0f)) : 0.5;
  // In a loaded game seat 0 takes the name and avatar of the device's present profile instead of
  // the saved ones. _playerName is copied after this, so it gets the new name.
  if (Game::saveLoadedGame && _id == 0) {
    _playerProfile.UpdateAvatarURL(PlayerProfile::avatarURL());
    _playerProfile.UpdateName(PlayerProfile::playerName());
  }
  _playerName = _playerProfile.playerName();
}

// ---------------------------------------------------------------------------------------------
// State

ZindleGame* Player::CurrentGame() {
  auto* manager = ZindleGameManager::instance;
  return manager ? manager->gameInstance() : nullptr;
}

// Compares seat ids, so the answer holds even when the game has another Player object for this
// seat. Without a game or a current player it is nobody's turn.
bool Player::isMyTurn() const {
  auto* game = CurrentGame();
  if (!game) return false;
  const auto& current = game->currentPlayer();
  return current && current->id() == _id;
}

bool Player::isLocalPlayer() const {
  auto* manager = ZindleGameManager::instance;
  if (!manager) return false;
  auto local = manager->localPlayer();
  return local && local->id() == _id;
}

CardPtr Player::topStockPileCard() const { return stockPile.empty() ? nullptr : stockPile.back(); }

const CardList& Player::DiscardPile(int index) const {
  if (index < 0 || index >= DISCARDPILES) return EmptyList();
  return discardPiles_[static_cast<std::size_t>(index)];
}

// Unlike DiscardPile, which answers a bad index with an empty list, this returns null, so callers
// that change a pile can tell a missing pile from an empty one.
CardList* Player::DiscardPileList(int index) {
  if (index < 0 || index >= DISCARDPILES) return nullptr;
  return &discardPiles_[static_cast<std::size_t>(index)];
}

// Hands out the token of the present source, so several tasks started through it are cancelled
// together. Renew instead puts a new source in place and does not call Cancel on the old one; its
// callers run CancelAndRelease first.
CancellationToken Player::TokenOf(std::optional<CancellationSource>& source) {
  if (!source) source.emplace();
  return source->Token();
}

CancellationToken Player::Renew(std::optional<CancellationSource>& source) {
  source.emplace();
  return source->Token();
}

void Player::CancelAndRelease(std::optional<CancellationSource>& source) {
  if (!source) return;
  // Move it out first: cancelling may run code that looks at this seat's sources again.
  CancellationSource s = *source;
  source.reset();
  s.Cancel();
}

// ---------------------------------------------------------------------------------------------
// Piles

void Player::AddCardsToStockPile(const CardList& cards, bool fireNetworkEvent) {
  // The back of the list is the top of the pile, here and in the discard piles.
  stockPile.insert(stockPile.end(), cards.begin(), cards.end());
  if (Game::testingGame) {
    // The test deal keeps the lowest card on top.
    std::stable_sort(stockPile.begin(), stockPile.end(),
                     [](const CardPtr& a, const CardPtr& b) { return a->rank() > b->rank(); });
  }
  // Listeners get the whole stock pile here, whereas onCardsAddedToHandEvent passes just the added
  // cards.
  onCardsAddedToStockPileEvent.Raise(stockPile);
  if (Game::isOnlineGame() && fireNetworkEvent) {
    if (auto* room = RoomLink::Instance()) room->OnCardAddedToStockPile(static_cast<int>(cards.size()));
  }
}

// Used by undo: it raises no event and tells no other device, since PerformUndo announces the
// whole step through onUndoEvent.
void Player::ReturnCardsToStockPile(const CardList& cards) {
  SoundManager::PlayOneShot(AudioClips::SlideTwo, static_cast<int>(cards.size()), 0.2f);
  stockPile.insert(stockPile.end(), cards.begin(), cards.end());
}

void Player::AddCardsToHand(const CardList& cards, bool fireNetworkEvent) {
  SoundManager::PlayOneShot(AudioClips::SlideTwo, static_cast<int>(cards.size()), 0.1f);
  hand.insert(hand.end(), cards.begin(), cards.end());
  onCardsAddedToHandEvent.Raise(cards);
  if (Game::isOnlineGame() && fireNetworkEvent) {
    if (auto* room = RoomLink::Instance()) room->OnCardAddedToHand(static_cast<int>(cards.size()));
  }
}

void Player::InsertCardsToHand(const CardPtr& card, int insertIndex) {
  if (!card) return;
  SoundManager::PlayOneShot(AudioClips::Slide, 1.0f);
  // An index outside the hand is pulled to the nearest end: with 3 cards, 7 becomes 3 and the card
  // is appended, while -1 becomes 0.
  const int at = std::clamp(insertIndex, 0, static_cast<int>(hand.size()));
  hand.insert(hand.begin() + at, card);
}

void Player::ReturnCardToDiscardPile(const CardPtr& card, int discardPileIndex) {
  auto* pile = DiscardPileList(discardPileIndex);
  if (!card || !pile) return;
  SoundManager::PlayOneShot(AudioClips::Slide, 1.0f);
  pile->push_back(card);
}

// Does nothing when the card is not in the hand, so a second call for the same card cannot put it
// on a pile twice.
void Player::MoveCardToDiscardPile(const CardPtr& card, int discardPileIndex) {
  auto* pile = DiscardPileList(discardPileIndex);
  if (!card || !pile) return;
  auto it = FindByUniqueID(hand, card->uniqueID());
  if (it == hand.end()) return;
  SoundManager::PlayOneShot(AudioClips::Slide, 1.0f);
  CardPtr found = *it;  // the hand's card moves, not the argument
  hand.erase(it);
  pile->push_back(found);
}

void Player::MoveCardToBuildPileFromDiscardPile(const CardPtr& card, int dropCellID) {
  auto* pile = card ? DiscardPileList(card->discardPileIndex()) : nullptr;
  auto* manager = ZindleGameManager::instance;
  // Without a game the card would have nowhere to go: leave it where it is.
  if (!pile || !manager || !manager->gameInstance()) return;
  auto it = FindByUniqueID(*pile, card->uniqueID());
  if (it == pile->end()) return;
  CardPtr found = *it;
  pile->erase(it);
  // The card has already left the discard pile, so whatever the manager does in this call sees the
  // seat without it.
  manager->onValidBuildPileDrop(found, dropCellID, CardDragSourceType::DiscardPile, _id);
}

CardPtr Player::GetTopCardFromTheDiscardPile(int discardPileID) const {
  const auto& pile = DiscardPile(discardPileID);
  return pile.empty() ? nullptr : pile.back();
}

void Player::SetPlayerAsAI() {
  _isAI = true;
  if (auto* manager = ZindleGameManager::instance) {
    if (auto* view = manager->FindUIPlayerWithID(_id)) view->HideMicIcon();
  }
}

// ---------------------------------------------------------------------------------------------
// The turn

void Player::SetTurn() {
  // Stops what this seat's previous turn still has waiting on the old token, above all a pending
  // computer step, before the new turn gets a token of its own.
  CancelAndRelease(turnCancelToken);
  (void)SetTurn(Renew(turnCancelToken));
}

Task Player::SetTurn(CancellationToken cancellation) {
  ResetUndo();
  const bool online = Game::isOnlineGame();
  auto* manager = ZindleGameManager::instance;
  // Every offline turn starts from a saved state.
  if (!online && !Game::showingTutorial && manager) manager->SaveOfflineGameToDisk();

  _playedCurrentTurn = false;
  _didTimeout = false;
  // Counted before the draw: both the number of cards to take and the computer's first delay come
  // from this value.
  const int n = static_cast<int>(hand.size());
  const bool host = IsHost();
  auto* game = CurrentGame();

  // A turn that already began (for instance before a reconnection) does not draw again.
  if (n <= ZindleGame::HANDCARDSSIZE - 1 && !_playerTurnStarted && game) {
    // Offline this device draws for whichever seat has the turn. Online a seat is drawn for by one
    // device: its own player's, or the host's for a computer seat. The other devices hear of the
    // draw through the room.
    if (!online) {
      if (Game::showingTutorial && Game::tutorialStep == 7) {
        CardList cards;
        for (int rank : {2, 5, 3, 2}) {
          if (auto c = game->GetCardByRank(rank)) cards.push_back(c);
        }
        AddCardsToHand(cards, false);
      } else if (auto cards = game->GetCardsFromDeckForHand(ZindleGame::HANDCARDSSIZE - n, false)) {
        AddCardsToHand(*cards, false);
      }
    } else if (isLocalPlayer() || (_isAI && host)) {
      if (auto cards = game->GetCardsFromDeckForHand(ZindleGame::HANDCARDSSIZE - n, false)) AddCardsToHand(*cards, true);
    }
  }
  // Set after the draw, so another SetTurn in the same turn skips it. EndTurnWithDelay clears the
  // flag again.
  if (isLocalPlayer() || (_isAI && host)) _playerTurnStarted = true;
  takeFiveFromDeckPerturnCount = 0;

  // Online the turn is announced to the room instead of calling InvokeOnTurnBegin directly, as the
  // offline branch at the end does.
  if (online && isMyTurn() && (isLocalPlayer() || (_isAI && host))) {
    if (auto* room = RoomLink::Instance()) room->OnMyTurnBegin(_id);
  }

  if (isMyTurn() && _isAI) {
    aiBuildPileCheckIteratorCount = 0;
    // The more cards were drawn, the longer the computer "looks" at its hand first.
    const double firstDelay = std::max(0.7 * (ZindleGame::HANDCARDSSIZE - n), 1.0);
    if (!online || host) {
      // Awaited up to the end of the first step, so an offline computer seat raises its turn-begin
      // event after that step, not before it.
      Task first = PlayAITurn(firstDelay, cancellation);
      co_await first;
    }
  } else if (isMyTurn() && isLocalPlayer() && !Game::showingTutorial) {
    SoundManager::PlayOneShot(AudioClips::VoiceItsYourTurn, 1.0f);
  }

  if (!online) {
    InvokeOnTurnBegin();
  } else if (isMyTurn() && manager) {
    manager->BackupOnlineGame();
  }
}

void Player::onValidDrop(CellType dropCellType, int dropCellID, CardView* uiCard,
                         CardDragSourceType cardDragSourceType) {
  CardPtr card = uiCard ? uiCard->card() : nullptr;
  if (!card) return;
  onValidDrop(dropCellType, dropCellID, card, cardDragSourceType, uiCard);
}

// Takes a drop made by the person at this device; for any other seat it returns at once. The card
// is looked up in its source pile by id, and if it is not there nothing is played from that pile.
// Online the drop is refused while there is no connection, before any pile changes.
void Player::onValidDrop(CellType dropCellType, int dropCellID, const CardPtr& card,
                         CardDragSourceType cardDragSourceType, CardView* uiCard) {
  if (!card || !isLocalPlayer()) return;
  const bool online = Game::isOnlineGame();
  if (online && !Game::isConnectedToInternet()) return;
  auto* manager = ZindleGameManager::instance;
  auto* game = CurrentGame();
  if (!manager || !game) return;

  if (dropCellType == CellType::BuildPile) {
    if (dropCellID < 0 || dropCellID >= ZindleGame::BUILDPILES) return;
    // Recorded before the card moves, because playing the last hand card leads to
    // GiveFiveCardsToPlayerIfhandIsEmpty, which must still be able to clear it.
    _lastMove = LastMove(card, cardDragSourceType, dropCellID);
    if (!online && !Game::showingTutorial && Game::isConnectedToInternet()) manager->ToggleUndoButton(true);
    AddTimerBonus();
    switch (cardDragSourceType) {
      case CardDragSourceType::StockPile: {
        auto it = FindByUniqueID(stockPile, card->uniqueID());
        if (it != stockPile.end()) {
          CardPtr found = *it;
          stockPile.erase(it);
          manager->onValidBuildPileDrop(found, dropCellID, CardDragSourceType::StockPile, _id);
          // An empty stock pile wins. Offline that is settled right here; online the room is told
          // further down, after the move itself has been reported.
          if (!online && stockPile.empty()) OnStockPileComplete();
        }
        break;
      }
      case CardDragSourceType::DiscardPile:
        MoveCardToBuildPileFromDiscardPile(card, dropCellID);
        break;
      case CardDragSourceType::Hand: {
        auto it = FindByUniqueID(hand, card->uniqueID());
        if (it != hand.end()) {
          CardPtr found = *it;
          hand.erase(it);
          manager->onValidBuildPileDrop(found, dropCellID, CardDragSourceType::Hand, _id);
          GiveFiveCardsToPlayerIfhandIsEmpty();
        }
        break;
      }
      case CardDragSourceType::None:
        break;
    }
    if (uiCard) uiCard->SetInteractive(false);
  } else {
    SoundManager::PlayOneShot(AudioClips::ClickSoft, 1.0f);
    MoveCardToDiscardPile(card, dropCellID);
    // The part of EndTurnWithDelay before its wait runs at once, so the turn already counts as
    // played during these 0.2 s.
    if (!online) (void)EndTurnWithDelay(0.2, TokenOf(endTurnWithDelayCancelToken));
    CancelTurnTimer();
  }

  if (online && isMyTurn()) {
    auto* room = RoomLink::Instance();
    auto self = FindSelf();
    // Built after the piles changed, so the seat in the message is the one after the move. The
    // build piles or the end of the turn follow it.
    if (room) room->OnValidDrop(NetMoveMessage(_id, self, dropCellType, dropCellID, cardDragSourceType, card));
    if (dropCellType == CellType::BuildPile) {
      game->SyncBuildPilesWithOtherPlayers();
    } else {
      (void)EndTurnWithDelay(0.0001, TokenOf(endTurnWithDelayCancelToken));
    }
    if (stockPile.empty()) {
      CancelTurnTimer();
      if (room) room->OnStockPileComplete();
    }
  }
  manager->BackupOnlineGame();
}

// Called after a hand card was played and from the computer's step. The counter goes from 0 to 4
// over four refills, and the next empty hand finds 4 > 3 and ends the turn without a discard.
// SetTurn sets it back to 0.
void Player::GiveFiveCardsToPlayerIfhandIsEmpty() {
  if (!hand.empty()) return;
  // The fifth emptying in one turn ends it.
  if (takeFiveFromDeckPerturnCount > 3) {
    (void)EndTurnWithDelay(0.1, TokenOf(endTurnWithDelayCancelToken));
    return;
  }
  ++takeFiveFromDeckPerturnCount;
  // New cards are about to leave the deck, so the last play can no longer be taken back.
  ResetUndo();
  (void)AddCardsToHandWithDelay(0.2, true, TokenOf(addCardsToHandWithDelayCancelToken));
}

Task Player::AddCardsToHandWithDelay(double delay, bool fireNetworkEvent, CancellationToken cancellation) {
  co_await Wait(delay, cancellation);
  // The game is looked up after the wait, since it may have been destroyed in the meantime.
  auto* game = CurrentGame();
  if (!game) co_return;
  if (auto cards = game->GetCardsFromDeckForHand(ZindleGame::HANDCARDSSIZE, false)) AddCardsToHand(*cards, fireNetworkEvent);
}

// Marks the turn as played before waiting, so that a countdown or computer step coming due during
// the delay finds it finished. The flags are left alone when the turn already belongs to another
// seat.
Task Player::EndTurnWithDelay(double delay, CancellationToken cancellation) {
  ResetUndo();
  if (isMyTurn()) {
    _playedCurrentTurn = true;
    _playerTurnStarted = false;
  }
  co_await Wait(delay, cancellation);
  if (Game::isOnlineGame()) {
    if (auto* room = RoomLink::Instance()) room->OnMyTurnEnd(_id);
  } else {
    if (Game::showingTutorial && Game::tutorialStep == 7 && isLocalPlayer())
      SoundManager::PlayOneShot(AudioClips::VioceTutTurnEnd, 1.0f);
    InvokeOnTurnEnd();
  }
}

// Cancels both the running turn and an end that is already pending; without the second the turn
// could be ended twice.
void Player::ForceEndAITurn() {
  CancelAndRelease(turnCancelToken);
  CancelAndRelease(endTurnWithDelayCancelToken);
  (void)EndTurnWithDelay(0.001, Renew(endTurnWithDelayCancelToken));
}

// Makes the discard that closes a turn, for a computer seat with nothing left to play and for a
// person whose time ran out. With an empty hand it goes straight to ending the turn.
void Player::DropCardFromHandToDiscardPileAndEndTurn() {
  if (!hand.empty()) {
    auto& random = Random::Instance();
    const int size = static_cast<int>(hand.size());
    // The last hand card is never chosen while there are two or more; pile 3 is never the
    // random fallback.
    const int index = size == 1 ? 0 : random.Range(0, size - 1);
    CardPtr card = hand[static_cast<std::size_t>(index)];
    const int a = random.Range(0, 3);

    // The first pile that decides wins. For a 6 on tops 3, 9, empty, 6: the 3 is lower and is
    // passed over, the 9 is higher and sends the card to the first empty pile, index 2, before the
    // matching 6 is reached. If all tops are lower, the random pile a is used.
    int target = -1;
    for (int i = 0; i < DISCARDPILES && target < 0; ++i) {
      CardPtr top = GetTopCardFromTheDiscardPile(i);
      if (!top || top->rank() == card->rank()) {
        target = i;
      } else if (top->rank() > card->rank()) {
        for (int e = 0; e < DISCARDPILES && target < 0; ++e) {
          if (discardPiles_[static_cast<std::size_t>(e)].empty()) target = e;
        }
        if (target < 0) target = a;
      }
    }
    if (target < 0) target = a;

    card->UpdateCard(CardDragSourceType::DiscardPile, target, -1);
    MoveCardToDiscardPile(card, target);
    const bool online = Game::isOnlineGame();
    const bool myTurn = isMyTurn();
    // The views learn of a computer's discard from this event; for a local player who ran out of
    // time the online event below does that job.
    if (myTurn && _isAI) onValidAIDiscardPileDropEvent.Raise(card, target, CardDragSourceType::Hand);
    if (online && myTurn && (isLocalPlayer() || _isAI)) {
      if (isLocalPlayer()) onOnlineGameForceDiscardEvent.Raise(card, target, CardDragSourceType::Hand);
      // Set before the report, because the message holds this seat and its JSON includes both
      // flags.
      _playerTurnStarted = false;
      _playedCurrentTurn = true;
      if (auto* room = RoomLink::Instance())
        room->OnValidDrop(
            NetMoveMessage(_id, FindSelf(), CellType::DiscardPile, target, CardDragSourceType::Hand, card));
      if (!isLocalPlayer()) {
        if (auto* manager = ZindleGameManager::instance) manager->BackupOnlineGame();
      }
    }
  }
  if (_isAI) {
    // Stops further computer steps; the end of the turn waits on its own source and is not
    // affected.
    CancelAndRelease(turnCancelToken);
    (void)EndTurnWithDelay(0.1, TokenOf(endTurnWithDelayCancelToken));
  } else {
    (void)EndTurnWithDelay(0.2, TokenOf(endTurnWithDelayCancelToken));
  }
}

void Player::InvokeOnTurnBegin() {
  // Online, the start of a turn is announced through the room and may come back to the seat's
  // own device after its person has already played that turn: it starts nothing then (a turn
  // timer started now would play a card for a turn that is over).
  if (Game::isOnlineGame() && _playedCurrentTurn) return;
  _playerTurnStarted = true;
  onMyTurnBeginEvent.Raise();
  // One device counts down for a turn: the one whose own player has it.
  if (Game::isOnlineGame() && isMyTurn() && isLocalPlayer() && Game::useMultiplayerTimer) {
    CancelTurnTimer();
    (void)HandleTurnTimers();
  }
}

void Player::OnStockPileComplete() {
  if (auto* manager = ZindleGameManager::instance) manager->ShowGameOverScreen();
}

// ---------------------------------------------------------------------------------------------
// The online turn timer

Task Player::HandleTurnTimers() {
  // One countdown at a time: a restart replaces the running one.
  CancelAndRelease(turnTimerCancelToken);
  CancellationToken cancellation = Renew(turnTimerCancelToken);
  // After a rejoin the countdown goes on from the time kept at the disconnection, cut back to the
  // full time if it is larger. Otherwise it starts full.
  if (Game::rejoinedGameAfterDisconnection && _playerTurnStarted) {
    RestoreTimerAfterRejoin();
    if (turnTimer >= PLAYERTURNTIMER + 1) turnTimer = PLAYERTURNTIMER;
  } else {
    turnTimer = PLAYERTURNTIMER;
  }
  onTimerTickEvent.Raise(turnTimer);
  // Starting from 3, listeners hear 3, 2, 1 and 0 over three seconds. The loop works on the member
  // itself, so a correction made from outside during a wait shortens the running countdown.
  while (turnTimer >= 1) {
    co_await Wait(1.0, cancellation);
    --turnTimer;
    onTimerTickEvent.Raise(turnTimer);
  }
  // A countdown left running past its turn (the turn was played or has moved on) does nothing.
  if (!isMyTurn() || _playedCurrentTurn) co_return;
  _didTimeout = true;
  // The person may still finish the turn during this half second, so both conditions are tested
  // again before a card is discarded.
  co_await Wait(0.5, cancellation);
  if (!isMyTurn() || _playedCurrentTurn) co_return;
  DropCardFromHandToDiscardPileAndEndTurn();
  CancelTurnTimer();
}

void Player::CancelTurnTimer() { CancelAndRelease(turnTimerCancelToken); }

namespace {
// Without a room the state counts as None and nothing is corrected. GameStarted and GameOver both
// pass the comparison. A countdown with less than one second left is not touched, as its own
// ending is already under way.
bool TimerCorrectionApplies(const Player& p) {
  auto* room = RoomLink::Instance();
  const NetGameStates state = room ? room->netGameState() : NetGameStates::None;
  return p.isMyTurn() && Game::isOnlineGame() && static_cast<int>(state) >= static_cast<int>(NetGameStates::GameStarted) &&
         p.remainingTime() >= 1;
}
}  // namespace

void Player::CorrectTimerAfterPause(int totalPausedSeconds) {
  if (!TimerCorrectionApplies(*this)) return;
  turnTimer -= totalPausedSeconds;
  // With 12 seconds left and 20 spent in the background the timer stands at -8, and the turn is
  // ended now instead of at the next tick.
  if (turnTimer <= 0 && Game::useMultiplayerTimer) {
    _didTimeout = true;
    DropCardFromHandToDiscardPileAndEndTurn();
    CancelTurnTimer();
  }
}

void Player::ResumeTimerAfterReconnect(int totalPausedSeconds) {
  if (!TimerCorrectionApplies(*this)) return;
  (void)HandleTurnTimers();  // sets the value before its first wait
  // Applied to the value HandleTurnTimers has just set: a restored 20 with 8 seconds paused goes
  // on from 12.
  turnTimer -= totalPausedSeconds;
  if (turnTimer <= 0 && Game::useMultiplayerTimer) {
    _didTimeout = true;
    DropCardFromHandToDiscardPileAndEndTurn();
    CancelTurnTimer();
  }
}

void Player::RestoreTimerAfterRejoin() {
  turnTimer = Game::disconnectedInMyTurn ? Game::remaingTimeWhenDisconnected : PLAYERTURNTIMER;
  // The kept time is good for one restart; a later one in another turn begins with the full time
  // again.
  Game::disconnectedInMyTurn = false;
  onTimerTickEvent.Raise(turnTimer);
}

// ---------------------------------------------------------------------------------------------
// The computer player

Task Player::PlayAITurn(double cardThrowDelay, CancellationToken cancellation) {
  co_await Wait(cardThrowDelay, cancellation);
  PlayAIStep(cancellation);
}

// One link in the chain of computer steps. Each step looks at the build pile named by
// aiBuildPileCheckIteratorCount and then schedules the next one, until the turn is ended or its
// token is cancelled.
void Player::PlayAIStep(const CancellationToken& cancellation) {
  // Most steps have no stock card to play: they examine the next build pile at once, without
  // the tasks that play the stock pile.
  if (CanPlayFromStockPile()) {
    (void)IterateThroughBuildPilesWithDelay(cancellation);
  } else {
    ExamineBuildPile(cancellation);
  }
}

void Player::StartNextAIStep(double delay, const CancellationToken& cancellation) {
  // The same as PlayAITurn, as a plain timed call: no task is awaited here, and the step's token
  // waits in the seat meanwhile. One step of a seat is pending at a time, and a new turn cancels
  // the token of the last one before it starts its own.
  if (!(aiStepToken_ == cancellation)) aiStepToken_ = cancellation;
  Scheduler::Current().After(delay, &Player::RunAIStep, this, aiStepToken_);
}

// Static, because the scheduler takes a plain function and a pointer; the seat comes back as that
// pointer.
void Player::RunAIStep(void* seat) {
  auto* self = static_cast<Player*>(seat);
  const CancellationToken token = self->aiStepToken_;  // the step keeps its token whatever it does to the seat
  self->PlayAIStep(token);
}

Task Player::IterateThroughBuildPilesWithDelay(CancellationToken cancellation) {
  {
    // Stock cards go first, as emptying the stock pile wins. Only when no more of them fit is a
    // build pile examined for the other cards.
    Task stock = TryStockPileIteration(AIPLAYERCARDTHROWINTERVAL, cancellation);
    co_await stock;
  }
  ExamineBuildPile(std::move(cancellation));
}

void Player::ExamineBuildPile(const CancellationToken& cancellation) {
  auto* game = CurrentGame();
  if (!game) return;
  const int i = std::clamp(aiBuildPileCheckIteratorCount, 0, ZindleGame::BUILDPILES - 1);
  const CardList* pile = game->GetBuildPile(i);
  // A null top card means an empty pile, which has to be started with a 1 or a wild card.
  CheckForPossibleCardDrops(pile && !pile->empty() ? pile->back().get() : nullptr, i, cancellation);
}

bool Player::StockTopFits(const ZindleGame& game, int buildPileIndex) const {
  if (stockPile.empty()) return false;
  const Card& top = *stockPile.back();
  const CardList* pile = game.GetBuildPile(buildPileIndex);
  const Card* onPile = pile && !pile->empty() ? pile->back().get() : nullptr;
  // On a top card of 4 a 5 or a wild card fits; on an empty pile rank 1 or 0, the rank of a wild
  // card that has no value yet. A wild card lying on the pile counts with the value it was given.
  return !onPile ? (top.rank() == 0 || top.rank() == 1) : (top.rank() == onPile->rank() + 1 || top.isZindleCard());
}

bool Player::CanPlayFromStockPile() const {
  if (_playedCurrentTurn || stockPile.empty()) return false;
  auto* game = CurrentGame();
  if (!game) return false;
  for (int i = 0; i < ZindleGame::BUILDPILES; ++i) {
    if (StockTopFits(*game, i)) return true;
  }
  return false;
}

Task Player::TryStockPileIteration(double cardThrowDelay, CancellationToken cancellation) {
  auto* game = CurrentGame();
  auto* manager = ZindleGameManager::instance;
  if (_playedCurrentTurn || !game || !manager) co_return;
  // Plays one card on the first pile that takes it and leaves the rest to the recursive call,
  // which looks at all piles again. With tops 4 and empty and a 1 on the stock pile, index 0 is
  // skipped and index 1 gets the card.
  for (int i = 0; i < ZindleGame::BUILDPILES; ++i) {
    if (!StockTopFits(*game, i)) continue;
    CardPtr s = std::move(stockPile.back());
    stockPile.pop_back();
    s->UpdateCard(CardDragSourceType::StockPile, -1, -1);
    manager->onValidBuildPileDrop(s, i, CardDragSourceType::StockPile, _id);
    // A completed pile takes a moment to go back into the deck.
    if (s->rank() == ZindleGame::BUILDPILEFULL) cardThrowDelay = 2.0;
    co_await Wait(cardThrowDelay, cancellation);
    // The play changed a pile, so cards passed over earlier may fit now and the search starts
    // again at the first pile.
    aiBuildPileCheckIteratorCount = 0;
    if (CanPlayFromStockPile()) {
      Task again = TryStockPileIteration(cardThrowDelay, cancellation);
      co_await again;
    }
    co_return;
  }
}

// Decides what one step does. A finished turn stops the chain, an empty stock pile ends the game,
// an empty hand is refilled, and only then is a card looked for. The order matters: a seat that
// has just played its last stock card must win before anything else is drawn or played.
void Player::CheckForPossibleCardDrops(const Card* topCard, int cellIndex, const CancellationToken& cancellation) {
  if (ZindleGameManager::applicationIsQuitting || _playedCurrentTurn) return;
  if (stockPile.empty()) {
    if (Game::isOnlineGame()) {
      if (auto* room = RoomLink::Instance()) room->OnStockPileComplete();
    } else {
      OnStockPileComplete();
    }
    return;
  }
  if (hand.empty()) {
    GiveFiveCardsToPlayerIfhandIsEmpty();
    aiBuildPileCheckIteratorCount = 0;
    // The refill arrives after 0.2 s, well before this step. If the turn was ended instead, the
    // step finds _playedCurrentTurn set and stops. If the deck gave nothing, the hand is still
    // empty and the refill counter moves on towards its limit.
    StartNextAIStep(2.0, cancellation);
    return;
  }
  AISearchResult result;
  if (topCard) {
    result = CheckIfAICanDropCard(*topCard);
    if (result.found) {
      // Read before the play: the pile's list grows, and only its cards keep their place.
      const bool completes = topCard->rank() == ZindleGame::BUILDPILEFULL - 1;
      PlayFoundAICard(result, cellIndex);
      if (completes) {
        // The completed pile needs time to be cleared. The counter is not reset here, so unless a
        // stock card can be played first, the next step returns to this pile.
        StartNextAIStep(2.0, cancellation);
      } else {
        // A hand card leaves the counter: the same pile is examined again first.
        if (result.source == CardDragSourceType::StockPile || result.source == CardDragSourceType::DiscardPile)
          aiBuildPileCheckIteratorCount = 0;
        StartNextAIStep(AIPLAYERCARDTHROWINTERVAL, cancellation);
      }
    }
  } else {
    result = CheckIfAIHasCardRankOne();
    if (result.found) {
      PlayFoundAICard(result, cellIndex);
      aiBuildPileCheckIteratorCount = 0;
      StartNextAIStep(AIPLAYERCARDTHROWINTERVAL, cancellation);
    }
  }
  if (!result.found) {
    // Nothing fitted here. Indexes 0 to 2 pass on to the next pile after 0.1 s; at the last one
    // the seat has tried them all and discards.
    if (cellIndex == ZindleGame::BUILDPILES - 1) {
      DropCardFromHandToDiscardPileAndEndTurn();
    } else {
      ++aiBuildPileCheckIteratorCount;
      StartNextAIStep(0.1, cancellation);
    }
  }
}

// Expects a found result. The search has already taken the card off the seat, so skipping this
// call would lose the card.
void Player::PlayFoundAICard(const AISearchResult& result, int cellIndex) {
  result.card->UpdateCard(result.source, -1, result.index);
  if (auto* manager = ZindleGameManager::instance) {
    manager->onValidBuildPileDrop(result.card, cellIndex, result.source, _id);
    manager->BackupOnlineGame();
  }
}

// Looks for the next card up in the order stock pile, hand, discard piles, and removes what it
// finds from its list. It is therefore not a mere test: a caller that gets a card has to play it.
AISearchResult Player::CheckIfAICanDropCard(const Card& buildPileTopCard) {
  const int wanted = buildPileTopCard.rank() + 1;
  if (!stockPile.empty()) {
    const Card& s = *stockPile.back();
    if (s.rank() == wanted || s.isZindleCard()) {
      CardPtr taken = std::move(stockPile.back());
      stockPile.pop_back();
      return {true, std::move(taken), CardDragSourceType::StockPile, -1};
    }
  }
  // The first match in hand order is taken: with 5 wanted, a hand of 9, wild, 5 gives the wild
  // card and index 1. The index is the place before removal.
  for (std::size_t i = 0; i < hand.size(); ++i) {
    if (hand[i]->rank() == wanted || hand[i]->isZindleCard()) {
      CardPtr c = std::move(hand[i]);
      hand.erase(hand.begin() + static_cast<std::ptrdiff_t>(i));
      return {true, c, CardDragSourceType::Hand, static_cast<int>(i)};
    }
  }
  for (int d = 0; d < DISCARDPILES; ++d) {
    if (CardPtr c = GetTopValidIncrementalCardFromTheDiscardPile(d, buildPileTopCard))
      return {true, c, CardDragSourceType::DiscardPile, c->discardPileIndex()};
  }
  return {};
}

// The counterpart of CheckIfAICanDropCard for an empty build pile, with the same order of sources
// and the same removal of the card.
AISearchResult Player::CheckIfAIHasCardRankOne() {
  if (!stockPile.empty()) {
    const Card& s = *stockPile.back();
    if (s.rank() == 0 || s.rank() == 1) {
      CardPtr taken = std::move(stockPile.back());
      stockPile.pop_back();
      return {true, std::move(taken), CardDragSourceType::StockPile, -1};
    }
  }
  // A 1 is preferred to a wild card in the hand.
  for (int wanted : {1, 0}) {
    // The hand is gone through once for each rank, so in a hand of wild, 7, 1 the first pass picks
    // the 1 at index 2 and the wild card is kept.
    for (std::size_t i = 0; i < hand.size(); ++i) {
      if (hand[i]->rank() == wanted) {
        CardPtr c = std::move(hand[i]);
        hand.erase(hand.begin() + static_cast<std::ptrdiff_t>(i));
        return {true, c, CardDragSourceType::Hand, static_cast<int>(i)};
      }
    }
  }
  for (int d = 0; d < DISCARDPILES; ++d) {
    if (CardPtr c = GetTopCardFromDisacardPileWithRankOne(d))
      return {true, c, CardDragSourceType::DiscardPile, c->discardPileIndex()};
  }
  return {};
}

// Only the top card of a discard pile can be played. Null means that the pile was left as it was.
CardPtr Player::GetTopValidIncrementalCardFromTheDiscardPile(int discardPileID, const Card& buildPileTopCard) {
  auto* pile = DiscardPileList(discardPileID);
  if (!pile || pile->empty()) return nullptr;
  const Card& top = *pile->back();
  if (top.rank() != buildPileTopCard.rank() + 1 && !top.isZindleCard()) return nullptr;
  CardPtr taken = std::move(pile->back());
  pile->pop_back();
  return taken;
}

CardPtr Player::GetTopCardFromDisacardPileWithRankOne(int discardPileID) {
  auto* pile = DiscardPileList(discardPileID);
  if (!pile || pile->empty()) return nullptr;
  const Card& top = *pile->back();
  if (top.rank() != 0 && top.rank() != 1) return nullptr;
  CardPtr taken = std::move(pile->back());
  pile->pop_back();
  return taken;
}

// ---------------------------------------------------------------------------------------------
// Undo

void Player::ResetUndo() {
  _lastMove.reset();
  if (auto* manager = ZindleGameManager::instance) manager->ToggleUndoButton(false);
}

// Puts the card back where _lastMove says it came from and gives the build pile's index to
// onUndoEvent; this method does not change the build pile itself. There is one level of undo, as
// the record is cleared on every way out.
void Player::PerformUndo(const CardPtr& card) {
  if (!card || !_lastMove) {
    ResetUndo();
    return;
  }
  // Copied out, so both values remain usable whatever happens to _lastMove before the event is
  // raised.
  const CardDragSourceType source = _lastMove->cardDragSourceType;
  const int buildPile = _lastMove->buildPileDropIndex;
  switch (source) {
    case CardDragSourceType::Hand:
      InsertCardsToHand(card, card->handPileIndex());
      break;
    case CardDragSourceType::StockPile:
      ReturnCardsToStockPile({card});
      break;
    case CardDragSourceType::DiscardPile:
      if (!DiscardPileList(card->discardPileIndex())) {
        ResetUndo();
        return;
      }
      ReturnCardToDiscardPile(card, card->discardPileIndex());
      break;
    case CardDragSourceType::None:
      ResetUndo();
      return;
  }
  // Off the build pile a wild card stands for nothing again; the view shows it when it lands.
  card->UpdateZindleCardValue(0, false);
  onUndoEvent.Raise(card, source, buildPile);
  ResetUndo();
}

// ---------------------------------------------------------------------------------------------
// Reports of other devices

void Player::OnOpponentValidDrop(const NetMoveMessage& move) {
  if (!move.card) return;
  if (move.cardDropCellType == CellType::BuildPile) {
    SoundManager::PlayOneShot(AudioClips::Ding, 1.0f);
    if (auto* manager = ZindleGameManager::instance)
      manager->onValidBuildPileDrop(move.card, move.dropCellID, move.cardDragSourceType, _id);
  } else {
    SoundManager::PlayOneShot(AudioClips::ClickSoft, 1.0f);
    onValidAIDiscardPileDropEvent.Raise(move.card, move.dropCellID, move.cardDragSourceType);
  }
}

// Repeats a draw made elsewhere by taking the same number of cards from this device's copy of the
// deck. The event flag is false, as reporting it again would make the other devices draw once
// more.
void Player::OnNetworkPlayerCardsAddedToHand(int cardsCount) {
  auto* game = CurrentGame();
  if (!game) return;
  if (auto cards = game->GetCardsFromDeckForHand(cardsCount, false)) AddCardsToHand(*cards, false);
}

void Player::OnNetworkPlayerCardsAddedToStockPile(int cardsCount) {
  onCardsAddedToNetworkPlayersStockPileEvent.Raise(cardsCount);
}

// ---------------------------------------------------------------------------------------------
// Teardown, text, JSON

void Player::CancelAsyncTasks() {
  // Tasks are cancelled before the piles are emptied, because cancelling may run code that still
  // looks at this seat.
  CancelAndRelease(turnCancelToken);
  aiStepToken_ = {};
  CancelAndRelease(addCardsToHandWithDelayCancelToken);
  CancelTurnTimer();
  CancelAndRelease(endTurnWithDelayCancelToken);
  stockPile.clear();
  hand.clear();
  for (auto& pile : discardPiles_) pile.clear();
  // Tells piles emptied by this teardown from a stock pile that was played out, which would mean a
  // win.
  pilesDropped_ = true;
  onTimerTickEvent.Clear();
  onCardsAddedToStockPileEvent.Clear();
  onCardsAddedToHandEvent.Clear();
  onCardsAddedToNetworkPlayersStockPileEvent.Clear();
  onMyTurnBeginEvent.Clear();
  onMyTurnEndEvent.Clear();
  onValidAIDiscardPileDropEvent.Clear();
  onOnlineGameForceDiscardEvent.Clear();
  onUndoEvent.Clear();
}

// Turns this into the shared pointer that a NetMoveMessage needs, by searching the game's seats
// for the same object. Null when the seat does not belong to the current game; the message then
// has a null player.
PlayerPtr Player::FindSelf() const {
  auto* game = CurrentGame();
  if (!game) return nullptr;
  for (const auto& p : game->players()) {
    if (p.get() == this) return p;
  }
  return nullptr;
}

std::string Player::ToString() const {
  auto b = [](bool v) { return v ? "True" : "False"; };
  char buf[512];
  // The text is cut off at the buffer's size, so a very long name shortens what follows it.
  std::snprintf(buf, sizeof buf, "Player id %d  name %s playerType %s isAI %s isMyTurn %s _didTimeout %s avatarID %d",
                _id, _playerName.c_str(), std::string(EnumName(_playerType)).c_str(), b(_isAI), b(isMyTurn()),
                b(_didTimeout), _avatarID);
  return buf;
}

// GameJsonText promises the same members in the same order, so a change here has to be made there
// as well. The message form carries _lastMove and _lastGamesGhost, the other form turnTimer in
// their place.
ordered_json Player::ToJson(SerialForm form) const {
  ordered_json j;
  j["_playerProfile"] = _playerProfile.ToJson();
  j["_playerType"] = static_cast<int>(_playerType);
  j["_playerName"] = _playerName;
  j["_playedCurrentTurn"] = _playedCurrentTurn;
  j["_isAI"] = _isAI;
  j["_avatarID"] = _avatarID;
  j["_id"] = _id;
  j["_winnerStanding"] = _winnerStanding;
  j["stockPile"] = gamejson::WriteCards(stockPile);
  j["hand"] = gamejson::WriteCards(hand);
  for (int i = 0; i < DISCARDPILES; ++i) j[kDiscardPileNames[i]] = gamejson::WriteCards(discardPiles_[static_cast<std::size_t>(i)]);
  if (form == SerialForm::Message) j["_lastMove"] = _lastMove ? _lastMove->ToJson() : ordered_json(nullptr);
  j["aiBuildPileCheckIteratorCount"] = aiBuildPileCheckIteratorCount;
  j["takeFiveFromDeckPerturnCount"] = takeFiveFromDeckPerturnCount;
  j["_didTimeout"] = _didTimeout;
  j["_playerTurnStarted"] = _playerTurnStarted;
  if (form == SerialForm::Message) {
    j["_lastGamesGhost"] = _lastGamesGhost;
  } else {
    j["turnTimer"] = turnTimer;
  }
  return j;
}

PlayerPtr Player::FromJson(const ordered_json& j, SerialForm form) {
  using namespace gamejson;
  RequireObject(j, "player");
  auto p = std::make_shared<Player>();
  if (const auto* profile = ObjectMember(j, "_playerProfile")) p->_playerProfile = PlayerProfileCC::FromJson(*profile);
  ReadEnum(j, "_playerType", p->_playerType);
  ReadString(j, "_playerName", p->_playerName, 256);
  ReadBool(j, "_playedCurrentTurn", p->_playedCurrentTurn);
  ReadBool(j, "_isAI", p->_isAI);
  ReadInt(j, "_avatarID", p->_avatarID, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  // Seat ids index arrays of four, so anything outside 0 to 3 is not accepted.
  ReadInt(j, "_id", p->_id, 0, 3);
  ReadInt(j, "_winnerStanding", p->_winnerStanding, -1, 3);
  ReadCards(j, "stockPile", p->stockPile);
  ReadCards(j, "hand", p->hand);
  for (int i = 0; i < DISCARDPILES; ++i) ReadCards(j, kDiscardPileNames[i], p->discardPiles_[static_cast<std::size_t>(i)]);
  if (form == SerialForm::Message) {
    if (const auto* m = ObjectMember(j, "_lastMove")) p->_lastMove = LastMove::FromJson(*m);
  }
  // The same range as the build pile indexes, since the computer's next step uses this number as
  // one.
  ReadInt(j, "aiBuildPileCheckIteratorCount", p->aiBuildPileCheckIteratorCount, 0, 3);
  ReadInt(j, "takeFiveFromDeckPerturnCount", p->takeFiveFromDeckPerturnCount, 0, 5);
  ReadBool(j, "_didTimeout", p->_didTimeout);
  ReadBool(j, "_playerTurnStarted", p->_playerTurnStarted);
  if (form == SerialForm::Message) {
    ReadBool(j, "_lastGamesGhost", p->_lastGamesGhost);
  } else {
    // Negative values are allowed, because a correction after a pause can take the timer below
    // zero.
    ReadInt(j, "turnTimer", p->turnTimer, -100000, 100000);
  }
  return p;
}

}  // namespace zindle
