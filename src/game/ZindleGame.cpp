/*
 * Runs the rules of one card table on this device: it seats the players, deals, keeps the deck and
 * the four build piles, passes the turn and turns the whole state into JSON and back. Offline,
 * each turn's end event schedules the next seat; online, the host advances _currentPlayerIndex and
 * reports it through RoomLink, while the network methods apply what other devices report. Delayed
 * steps are coroutines tied to two cancellation sources, which CancelAsyncTasks cancels before the
 * game goes away. A newly constructed game needs CreateGame; one read by FromJson is continued
 * with LoadOfflineGame or LoadNetworkGame.
 */
#include "game/ZindleGame.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core/BackendLink.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/LKeys.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "core/SoundManager.h"
#include "game/DialogLink.h"
#include "game/GameJsonText.h"
#include "game/NetBuildPilesSyncMessage.h"
#include "game/NetMoveMessage.h"
#include "game/RoomLink.h"
#include "game/SceneLink.h"
#include "game/ZindleGameManager.h"

namespace zindle {

namespace {
// These are the JSON keys of the build piles, in index order. ToJson and FromJson both use them,
// so renaming or reordering them would make existing saves load wrongly.
constexpr const char* kBuildPileNames[ZindleGame::BUILDPILES] = {"BuildPileStackOne", "BuildPileStackTwo",
                                                                  "BuildPileStackThree", "BuildPileStackFour"};

// False when no room link is installed, so host duties are skipped rather than taken over by a
// device without a room.
bool IsHost() {
  auto* room = RoomLink::Instance();
  return room && room->isMasterClient();
}

// Appends the cards in their order and leaves the source as it is; an empty optional adds nothing.
void MoveAll(const std::optional<CardList>& from, CardList& into) {
  if (from) into.insert(into.end(), from->begin(), from->end());
}

// The build piles' animation names, built once: a game plays one for every card on a pile.
const std::string kZindleAnimation = "zindle";
const std::string kRightCardAnimation = "right_card";
const std::string kCompleteAnimation = "complete";

PlayerProfileCC FallbackAIProfile(bool forOnline) { return PlayerProfileCC(forOnline ? "Guest" : "AI", "", 0, "", 0); }

// How many faces the avatars of a table are drawn from: the guest set for people and offline
// computer players, the online computer set for computer players in rooms.
int AvatarSetSize(bool forOnline) {
  const GameData& data = GameData::Current();
  return static_cast<int>(forOnline ? data.onlineFakePlayerAvatars.size() : data.guestAvatars.size());
}

// The face an avatar index shows (indices wrap around the set; a missing avatar shows the first).
int AvatarFace(int avatar, int setSize) {
  // With a set of 5 faces, avatar 7 shows face 2 and avatar -1 shows face 0. An empty set returns
  // the index itself, which avoids a modulo by zero.
  avatar = std::max(avatar, 0);
  return setSize > 0 ? avatar % setSize : avatar;
}

// A computer player whose face is not one of `inUse`, which then gets it.
PlayerProfileCC RandomAIProfile(bool forOnline, std::vector<int>& inUse) {
  auto* manager = ZindleGameManager::instance;
  auto* assets = manager ? manager->gameAssetsReference() : nullptr;
  // The set size has to come from the same set the profile is drawn from, because inUse holds
  // wrapped faces and not raw avatar numbers. Without a manager or assets, the fallback profile
  // with avatar 0 is used whatever inUse holds.
  const int setSize = AvatarSetSize(forOnline);
  PlayerProfileCC profile = assets ? assets->GetRandomAIProfile(forOnline, inUse, setSize) : FallbackAIProfile(forOnline);
  inUse.push_back(AvatarFace(profile.avatarID(), setSize));
  return profile;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and dealing

ZindleGame::ZindleGame()
    : CheckIfBuildPileCompletedCancelToken(std::in_place), setNextPlayerTurnCancelToken(std::in_place) {}

// Delegates to the default constructor so both cancellation sources exist before anything is
// scheduled. The seats are null until CreateGame fills them, and a testing game keeps its deck in
// unshuffled order.
ZindleGame::ZindleGame(int totalPlayers, int stockPile, PlayModes gameMode, bool testing, int numOfDecks)
    : ZindleGame() {
  testingGame = testing;
  totalPlayersCount = totalPlayers;
  stockPileCount = stockPile;
  _playMode = gameMode;
  _useGameTimer = Game::useMultiplayerTimer;
  // A negative count would become a huge size_t, hence the clamp to zero.
  _players.assign(static_cast<std::size_t>(std::max(totalPlayers, 0)), nullptr);
  deck = std::make_shared<Deck>(numOfDecks);
  if (!testingGame) deck->Shuffle(5);
}

// Coroutines still waiting refer to this object, so they are cancelled before its members go.
ZindleGame::~ZindleGame() { CancelAsyncTasks(); }

// Every mode other than Offline takes the online path. The seat array and the deck must already be
// there, as the constructor with arguments makes them.
void ZindleGame::CreateGame() {
  if (_playMode == PlayModes::Offline) {
    CreateOfflineGame();
  } else {
    CreateOnlineGame();
  }
}

// Seats the local player at 0 and computer players at the other ids, hands the seats to the UI,
// deals, and schedules the first turn. Seat 0 comes first in the loop so its face is already in
// facesInUse when the computer players draw theirs.
void ZindleGame::CreateOfflineGame() {
  auto* manager = ZindleGameManager::instance;
  std::vector<int> facesInUse;  // no computer player wears the player's face or another's
  for (int id = 0; id < totalPlayersCount; ++id) {
    PlayerPtr player;
    PlayerProfileCC profile;
    if (id == 0) {
      player = std::make_shared<Player>(PlayerType::LocalPlayer, 0, false);
      auto* backend = GetBackendLink();
      // A signed-in player gets the full profile with backend id and picture. Otherwise the
      // profile is built from local preferences, and its empty backend id marks it as belonging to
      // no account.
      if (backend && backend->loggedInToCurrentSession()) {
        profile = GetProfileCC();
      } else {
        profile = PlayerProfileCC(PlayerPreference::playerName(), "", PlayerPreference::avatarIndex(), "",
                                  PlayerPreference::coins());
      }
      facesInUse.push_back(AvatarFace(profile.avatarID(), AvatarSetSize(false)));
    } else {
      player = std::make_shared<Player>(PlayerType::Opponent, id, true);
      profile = RandomAIProfile(false, facesInUse);
    }
    player->CreatePlayerProfile(profile, false);
    _players[static_cast<std::size_t>(id)] = player;
  }
  // The UI receives the seats before any card is dealt, so it starts from empty hands and stock
  // piles.
  if (manager) manager->PrepareGameUI(_players);

  if (PlayerPreference::didShowTutorial()) {
    for (const auto& player : _players) {
      // The testing deal gives each hand its cards one at a time and adds a wild card after each
      // random stock card. With stockPileCount 5 a seat gets up to 10 stock cards, and the wild
      // ones lie above their random partners, so they come up first.
      if (testingGame) {
        for (int i = 0; i < HANDCARDSSIZE; ++i) {
          if (auto one = deck->GetRandomCards(1)) player->AddCardsToHand(*one, false);
        }
        for (int i = 0; i < stockPileCount; ++i) {
          CardList cards;
          MoveAll(deck->GetRandomCards(1), cards);
          if (auto wild = deck->GetCardByRank(0)) cards.push_back(wild);
          player->AddCardsToStockPile(cards, false);
        }
      } else {
        if (auto stock = deck->GetRandomCards(stockPileCount)) player->AddCardsToStockPile(*stock, false);
        if (auto cards = deck->GetRandomCards(HANDCARDSSIZE)) player->AddCardsToHand(*cards, false);
      }
    }
  } else {
    CreateTutorial();
  }

  // The turn step adds one before it picks a seat, so -1 makes seat 0 the first to play.
  _currentPlayerIndex = -1;
  (void)SetNextPlayerTurnWithDelay(2.0);
  if (!Game::showingTutorial) SoundManager::PlayOneShot(AudioClips::VoiceLetsPlay, 1.0f);
}

void ZindleGame::CreateTutorial() {
  // The scripted deal: hands in order, stock piles bottom to top (rank 0 = a wild card).
  static constexpr int kHands[4][5] = {{1, 0, 6, 7, 2}, {5, 6, 4, 12, 11}, {7, 7, 5, 5, 3}, {8, 11, 11, 8, 5}};
  // The last number of a row is the top of that stock pile. Seat 0 can therefore lay 1 and 2 from
  // its hand on an empty build pile and follow them with the 3 on its stock.
  static constexpr int kStocks[4][5] = {{12, 11, 10, 9, 3}, {1, 2, 3, 1, 4}, {2, 5, 3, 2, 5}, {6, 7, 8, 9, 10}};
  // The script covers four seats at most; with fewer players the remaining rows are unused. A rank
  // the deck cannot supply is left out, so a pile may come out shorter than its row.
  for (int seat = 0; seat < std::min(totalPlayersCount, 4); ++seat) {
    auto& player = _players[static_cast<std::size_t>(seat)];
    if (!player) continue;
    CardList stock, cards;
    for (int rank : kStocks[seat]) {
      if (auto c = deck->GetCardByRank(rank)) stock.push_back(c);
    }
    for (int rank : kHands[seat]) {
      if (auto c = deck->GetCardByRank(rank)) cards.push_back(c);
    }
    player->AddCardsToStockPile(stock, false);
    player->AddCardsToHand(cards, false);
  }
}

// Builds the table from the room: seat ids follow the order of the room's members, and each member
// is matched to its join message by actor number. The finished deal goes to the other players at
// the end. No turn is scheduled here, unlike in the offline game.
void ZindleGame::CreateOnlineGame() {
  auto* manager = ZindleGameManager::instance;
  auto* room = RoomLink::Instance();
  const std::vector<RoomPlayer> roomPlayers = room ? room->players() : std::vector<RoomPlayer>{};
  const std::vector<NetJoinGameMessage> joins = room ? room->playerProfiles() : std::vector<NetJoinGameMessage>{};
  const auto lastProfiles = room ? room->lastGamePlayerProfiles() : std::nullopt;

  std::vector<int> onlineComputerFaces;  // computer players in a room wear different faces
  for (int id = 0; id < totalPlayersCount; ++id) {
    // Seats beyond the number of members get a null member, which leads to a computer player
    // below.
    const RoomPlayer* member = id < static_cast<int>(roomPlayers.size()) ? &roomPlayers[static_cast<std::size_t>(id)] : nullptr;
    const PlayerType type = member && member->isLocal ? PlayerType::LocalPlayer : PlayerType::Opponent;
    const NetJoinGameMessage* join = nullptr;
    if (member) {
      for (const auto& j : joins) {
        if (j.playerID == member->actorNumber) {
          join = &j;
          break;
        }
      }
    }
    // The seat is a computer player exactly when no join message was found, which also covers a
    // member whose message is not there.
    auto player = std::make_shared<Player>(type, id, join == nullptr);
    if (join) {
      player->CreatePlayerProfile(join->profile, false);
    } else if (lastProfiles && id < static_cast<int>(lastProfiles->size())) {
      // A computer player standing in for the previous game's person.
      player->CreatePlayerProfile((*lastProfiles)[static_cast<std::size_t>(id)], true);
    } else {
      player->CreatePlayerProfile(RandomAIProfile(true, onlineComputerFaces), false);
    }
    _players[static_cast<std::size_t>(id)] = player;
  }
  // The cache is filled once every seat has its profile; a following game reads it back by seat
  // index through lastGamePlayerProfiles.
  CachePlayerProfiles();
  if (manager) manager->PrepareGameUI(_players);
  for (const auto& player : _players) {
    if (auto stock = deck->GetRandomCards(stockPileCount)) player->AddCardsToStockPile(*stock, false);
    if (auto cards = deck->GetRandomCards(HANDCARDSSIZE)) player->AddCardsToHand(*cards, false);
  }
  // In a testing game seat 0 gets one wild card more than the others, added after the deal so it
  // lies on top of the stock.
  if (testingGame && !_players.empty()) {
    if (auto wild = deck->GetCardByRank(0)) _players[0]->AddCardsToStockPile({wild}, false);
  }
  _currentPlayerIndex = -1;
  // Sent last, because the message carries this whole game and the receivers need the seats, the
  // cards and the starting index together.
  if (room) room->SendTheGameInstanceToOtherPlayers(*this);
}

// Continues a saved game. The index is stepped back by one because the delayed turn step adds one
// again: a saved 2 becomes 1 and then 2, and a saved 0 becomes -1 and then 0. A save from before
// the first turn stays at -1.
void ZindleGame::LoadOfflineGame() {
  auto* manager = ZindleGameManager::instance;
  for (const auto& player : _players) player->CreatePlayerProfile(player->playerProfile(), false);
  if (manager) {
    manager->PrepareGameUI(_players);
    manager->LoadSavedGameUI();
  }
  // The seat whose turn it was when the game was saved moves again.
  _currentPlayerIndex = std::max(_currentPlayerIndex - 1, -1);
  (void)SetNextPlayerTurnWithDelay(1.5);
  SoundManager::PlayOneShot(AudioClips::VoiceLetsPlay, 1.0f);
}

// Adapts a game received from another device to this one. The local seat is found by backend id,
// and the table settings in Game are overwritten with those of the received game so that both
// agree. Nothing here starts a turn.
void ZindleGame::LoadNetworkGame() {
  auto local = networkLocalPlayer();
  Game::useMultiplayerTimer = _useGameTimer;
  Game::stockPileCardsCount = stockPileCount;
  if (local) {
    Game::localPlayerID = local->id();
  } else if (auto* dialogs = DialogLink::Instance()) {
    // This device owns no seat in the game, so the person is told and leads back to the menu by
    // closing the dialog. The callback looks the game up again when it runs, since this object may
    // be gone by then.
    dialogs->Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::NETGOTDISCONNECTED), Game::GetLocTxt(LKeys::OK),
                  [](bool, bool) {
                    if (auto* manager = ZindleGameManager::instance) {
                      if (auto* game = manager->gameInstance()) game->ContinueToMainMenu();
                    }
                  });
  }
  CachePlayerProfiles();
  for (const auto& player : _players) {
    // The sender's own seat arrives marked as local there, so each type is set anew from this
    // device's view. With no local seat found, all of them become opponents.
    player->UpdateNetworkPlayerType(player == local ? PlayerType::LocalPlayer : PlayerType::Opponent);
    player->CreatePlayerProfile(player->playerProfile(), player->lastGamesGhost());
  }
}

std::vector<PlayerProfileCC> ZindleGame::SeatProfiles() const {
  std::vector<PlayerProfileCC> profiles;
  // A null seat yields an empty profile instead of being skipped, which keeps list positions equal
  // to seat indices.
  for (const auto& p : _players) profiles.push_back(p ? p->playerProfile() : PlayerProfileCC());
  return profiles;
}

void ZindleGame::CachePlayerProfiles() {
  if (auto* room = RoomLink::Instance()) room->CachePlayerProfiles(SeatProfiles());
}

// ---------------------------------------------------------------------------------------------
// Build piles

CardList* ZindleGame::BuildPileList(int index) {
  // Returning null for a bad index lets callers reject pile numbers that come from messages or
  // saved moves.
  if (index < 0 || index >= BUILDPILES) return nullptr;
  return &buildPiles_[static_cast<std::size_t>(index)];
}

// Uses the seat whose turn it is as the one that dropped the card. Before the first turn that is
// -1, which matches no seat.
void ZindleGame::onValidBuildPileDrop(const CardPtr& card, int buildCellID, CardDragSourceType cardDragSourceType) {
  const auto current = currentPlayer();
  onValidBuildPileDrop(card, buildCellID, cardDragSourceType, current ? current->id() : -1);
}

// Decides which device carries out follow-up work for a seat. Online this is the device of the
// person sitting there, or the host for a computer seat, so a completed pile is not returned to
// the deck by several devices at once.
bool ZindleGame::IsSeatPlayedHere(int playerID) const {
  if (!Game::isOnlineGame()) return true;
  const auto seat = FindPlayerWithID(playerID);
  if (!seat) return false;
  return seat->playerType() == PlayerType::LocalPlayer || (seat->isAI() && IsHost());
}

// Puts an accepted card on a build pile, plays its effects and starts the delayed clearing if the
// pile is now full. It does not test whether the card fits; that must be settled before the call.
// A null card or a bad pile index changes nothing.
void ZindleGame::onValidBuildPileDrop(const CardPtr& card, int buildCellID, CardDragSourceType cardDragSourceType,
                                      int playerID) {
  auto* pile = BuildPileList(buildCellID);
  if (!card || !pile) return;
  SoundManager::PlayOneShot(AudioClips::Ding, 0.5f);
  // A wild card takes the rank the pile needs next: 1 on an empty pile, 5 on a pile topped by 4.
  // This must happen before the push, since afterwards back() would be the wild card itself.
  if (card->isZindleCard() && pile->size() <= BUILDPILEFULL - 1) {
    card->UpdateZindleCardValue(pile->empty() ? 1 : pile->back()->rank() + 1, true);
  }
  pile->push_back(card);

  auto* manager = ZindleGameManager::instance;
  const auto current = currentPlayer();
  if (manager) {
    const std::string* key = card->isZindleCard() ? &kZindleAnimation : &kRightCardAnimation;
    float delay = 0.3f;
    // With no current seat the ordinary card animation is used even for a wild card. A person's
    // drop animates at once, a computer player's after 0.3 seconds.
    if (!current) {
      key = &kRightCardAnimation;
    } else if (!current->isAI()) {
      delay = 0.0f;
    }
    manager->PlayBuildDeckAnimation(*key, buildCellID, delay, AnimationLoopMode::Once);
  }

  // Only a completed pile has anything to do after the delay.
  if (CheckIfBuildPileCompleted(buildCellID) && IsSeatPlayedHere(playerID)) {
    // CancelAsyncTasks empties this source, so a drop after it needs a fresh one before a token
    // can be taken.
    if (!CheckIfBuildPileCompletedCancelToken) CheckIfBuildPileCompletedCancelToken.emplace();
    (void)CheckIfBuildPileCompletedWithDelay(buildCellID, 1.0, CheckIfBuildPileCompletedCancelToken->Token());
  }

  // Reports drops made by computer seats, which the host plays for everyone. A person's drop
  // passes through here without a message. The clearing of a full pile is still waiting at this
  // point, so the piles sent include the card just dropped.
  if (Game::isOnlineGame() && IsHost() && current && current->isAI() && current->isMyTurn()) {
    if (auto* room = RoomLink::Instance())
      room->OnValidDrop(NetMoveMessage(current->id(), current, CellType::BuildPile, buildCellID, cardDragSourceType, card));
    SyncBuildPilesWithOtherPlayers();
  }
}

// A bad index gives no pile and therefore false.
bool ZindleGame::CheckIfBuildPileCompleted(int buildCellID) const {
  const auto* pile = GetBuildPile(buildCellID);
  return pile && static_cast<int>(pile->size()) == BUILDPILEFULL;
}

// Clears a full pile after a pause that leaves its last card visible. The checks before the wait
// decide whether anything happens, and the check after it can still call the clearing off.
Task ZindleGame::CheckIfBuildPileCompletedWithDelay(int buildCellID, double delay, CancellationToken cancellation) {
  // Decided now, from the pile as it is: another card may land before the delay is over.
  const bool completed = CheckIfBuildPileCompleted(buildCellID);
  auto* manager = ZindleGameManager::instance;
  if (completed) {
    // Once the pile is complete its last move can no longer be taken back, so the undo is dropped
    // and the build piles are disabled before the wait begins.
    if (auto current = currentPlayer()) current->ResetUndo();
    if (manager) manager->DisableAllBuildPiles();
  }
  co_await Wait(delay, cancellation);
  // A game won meanwhile (the winning turn filled the pile) stays as it was won: the pile is not
  // moved into the deck after the end, which every device would otherwise see at its own time.
  const bool won = std::any_of(_players.begin(), _players.end(),
                               [](const PlayerPtr& p) { return p && p->StockPile().empty(); });
  if (completed && !won) {
    MoveBuildPileToTempStack(buildCellID);
    // The manager is fetched again, because the one read before the wait may have been replaced or
    // removed during it.
    if (auto* m = ZindleGameManager::instance) m->PlayBuildDeckAnimation(kCompleteAnimation, buildCellID, 0.0f, AnimationLoopMode::Once);
  }
}

// Returns a full pile to the deck by way of tempDeck. The order matters: the cards leave the pile,
// the wild ones lose their borrowed rank, the deck takes them and is shuffled, and after that
// listeners and other devices are told.
void ZindleGame::MoveBuildPileToTempStack(int buildCellID) {
  auto* pile = BuildPileList(buildCellID);
  if (!pile || !deck) return;
  // Moving leaves moved-from entries behind in the pile, so the clear that follows is needed.
  tempDeck.insert(tempDeck.end(), std::make_move_iterator(pile->begin()), std::make_move_iterator(pile->end()));
  pile->clear();
  for (const auto& c : tempDeck) {
    // Back to rank 0, by which wild cards are recognised and asked for elsewhere. A card left at
    // its borrowed 5, say, would come back from the deck as a 5.
    if (c->isZindleCard()) c->UpdateZindleCardValue(0, false);
  }
  if (!testingGame) ShufflePass(tempDeck);
  deck->ReturnCardsToDeck(std::move(tempDeck));
  if (!testingGame) deck->Shuffle(5);
  // A moved-from list has no guaranteed content. It is emptied before the sync below, because
  // GetBuildPiles sends tempDeck along with the piles.
  tempDeck.clear();
  onBuildPileCompleteEvent.Raise(buildCellID);
  if (Game::isOnlineGame()) {
    // The deck and the piles are both sent, since the same cards have left one and entered the
    // other; an update of one alone would show them twice or nowhere.
    SyncDeckWithOtherPlayers();
    SyncBuildPilesWithOtherPlayers();
    ShowBuildPileCompletionAnimationForOthers(buildCellID);
  }
}

// Starts the clearing again for piles that are already full, for example when their earlier wait
// was cancelled. It does not ask IsSeatPlayedHere, so choosing the device that does this is up to
// the caller. After a disconnect there is no pause.
void ZindleGame::RecheckIfBuildPileCompletedWithDelay(bool didDisconnect) {
  if (!CheckIfBuildPileCompletedCancelToken) CheckIfBuildPileCompletedCancelToken.emplace();
  for (int i = 0; i < BUILDPILES; ++i) {
    if (!CheckIfBuildPileCompleted(i)) continue;
    (void)CheckIfBuildPileCompletedWithDelay(i, didDisconnect ? 0.0 : 1.5, CheckIfBuildPileCompletedCancelToken->Token());
  }
}

// With remove false the pile is left alone, which lets PerformUndo look at the card before it
// commits to taking it.
CardPtr ZindleGame::GetTopCardFromTheBuildPile(int pileID, bool remove) {
  auto* pile = BuildPileList(pileID);
  if (!pile || pile->empty()) return nullptr;
  CardPtr top = pile->back();
  if (remove) pile->pop_back();
  return top;
}

// An empty pile leaves a null entry at its index, so positions in the result match pile numbers.
std::array<CardPtr, ZindleGame::BUILDPILES> ZindleGame::GetBuildPileTopCards() const {
  std::array<CardPtr, BUILDPILES> tops;
  for (int i = 0; i < BUILDPILES; ++i) {
    const auto& pile = buildPiles_[static_cast<std::size_t>(i)];
    if (!pile.empty()) tops[static_cast<std::size_t>(i)] = pile.back();
  }
  return tops;
}

CardPtr ZindleGame::GetCardByRank(int rank) { return deck ? deck->GetCardByRank(rank) : nullptr; }

std::optional<CardList> ZindleGame::GetCardsFromDeckForHand(int count, bool fireNetworkEvent) {
  if (!deck) return std::nullopt;
  auto cards = deck->GetRandomCards(count);
  // Sent after the draw, so the other devices receive the deck as the draw left it. Callers that
  // report the draw in another way can switch the message off.
  if (Game::isOnlineGame() && fireNetworkEvent) SyncDeckWithOtherPlayers();
  return cards;
}

// ---------------------------------------------------------------------------------------------
// Deck and build piles between devices

void ZindleGame::SyncDeckWithOtherPlayers() {
  auto* room = RoomLink::Instance();
  if (room && deck) room->SendDeckToOtherPlayers(*deck);
}

void ZindleGame::SyncBuildPilesWithOtherPlayers() {
  auto* room = RoomLink::Instance();
  if (!room) return;
  const auto current = currentPlayer();
  room->SendBuildPilesToOtherPlayers(GetBuildPiles(current ? current->id() : -1));
}

void ZindleGame::ShowBuildPileCompletionAnimationForOthers(int buildPileIndex) {
  if (auto* room = RoomLink::Instance()) room->OnBuildPileComplete(buildPileIndex);
}

// Packs copies of the four piles and of tempDeck together with the id of the seat in turn, or -1
// when there is none.
NetBuildPilesSyncMessage ZindleGame::GetBuildPiles(int playerIndex) const {
  NetBuildPilesSyncMessage m;
  m.playerID = playerIndex;
  m.buildPiles = buildPiles_;
  m.tempDeck = tempDeck;
  return m;
}

// Replaces the whole deck with the received one; a null deck is ignored and the present one stays.
void ZindleGame::OnSyncDeck(std::shared_ptr<Deck> received) {
  if (!received) return;
  deck = std::move(received);
  // A count of 0 says that no cards are being taken and listeners just need the new number of
  // cards left.
  Deck::onTakeCardsFromDeck.Raise(0, deck->remainingCards());
}

// Overwrites all piles at once and raises no event; a completed pile is announced separately
// through OnBuildPileComplete.
void ZindleGame::OnSyncBuildPiles(const NetBuildPilesSyncMessage& buildPiles) {
  buildPiles_ = buildPiles.buildPiles;
  tempDeck = buildPiles.tempDeck;
}

void ZindleGame::OnBuildPileComplete(int buildPileIndex) { onBuildPileCompleteEvent.Raise(buildPileIndex); }

// ---------------------------------------------------------------------------------------------
// Turn order

const PlayerPtr& ZindleGame::currentPlayer() const {
  // Gives an out-of-range index, such as the -1 before the first turn, a null pointer that
  // outlives the call. Otherwise the reference points into _players, so callers that may replace
  // seats keep a copy of the pointer.
  static const PlayerPtr none;
  if (_currentPlayerIndex < 0 || _currentPlayerIndex >= static_cast<int>(_players.size())) return none;
  return _players[static_cast<std::size_t>(_currentPlayerIndex)];
}

PlayerPtr ZindleGame::offlineLocalPlayer() const { return _players.empty() ? nullptr : _players[0]; }

PlayerPtr ZindleGame::networkLocalPlayer() const {
  const std::string own = PlayerProfile::backendID();
  // Computer seats carry no backend id; a device that is not signed in owns no seat.
  if (own.empty()) return nullptr;
  for (const auto& p : _players) {
    if (p && p->playerProfile().backendID() == own) return p;
  }
  return nullptr;
}

// The offline turn step. With four seats an index of 3 becomes 4 and wraps to 0. If the seat is
// null the method returns without scheduling anything, and the round stops there.
void ZindleGame::SetNextPlayerTurn() {
  ++_currentPlayerIndex;
  if (_currentPlayerIndex >= totalPlayersCount) _currentPlayerIndex = 0;
  auto current = currentPlayer();
  if (!current) return;
  // Subscribed before SetTurn, so an end raised while the turn is starting is still heard.
  currentPlayerEndTurnSubscription_ = current->onMyTurnEndEvent.Subscribe([this] { onCurrentPlayerEndTurn(); });
  current->SetTurn();
}

void ZindleGame::onCurrentPlayerEndTurn() {
  // Dropped first, so a second end event from the same seat cannot schedule another turn.
  currentPlayerEndTurnSubscription_.Reset();
  (void)SetNextPlayerTurnWithDelay(1.0);
}

// Waits and then passes the turn, offline directly and online through the host. Each call installs
// a new cancellation source, so CancelSetNextPlayerTurnWithDelay acts on the latest wait.
Task ZindleGame::SetNextPlayerTurnWithDelay(double delay) {
  if (auto* room = RoomLink::Instance()) room->CancelHandleTurnEndedCallWhenMCSwitched();
  setNextPlayerTurnCancelToken.emplace();
  // The token is a local copy, because the member source can be replaced or emptied while this
  // coroutine is waiting.
  CancellationToken cancellation = setNextPlayerTurnCancelToken->Token();
  co_await Wait(delay, cancellation);
  if (!Game::isOnlineGame()) {
    SetNextPlayerTurn();
    co_return;
  }
  // A turn in progress is never skipped.
  const auto current = currentPlayer();
  // Checked after the wait, since messages may have changed the seat's state meanwhile. A seat
  // that has started and not yet played keeps its turn; one that has played, or has not started,
  // lets the turn move on.
  if (!current || !current->playerTurnStarted() || current->playedCurrentTurn()) SetOnlineGameNextPlayerTurn();
}

// Does the same at once. Online, devices other than the host stop here.
void ZindleGame::SetNextPlayerTurnWithoutDelay() {
  if (auto* room = RoomLink::Instance()) room->CancelHandleTurnEndedCallWhenMCSwitched();
  if (!Game::isOnlineGame()) {
    SetNextPlayerTurn();
    return;
  }
  if (!IsHost()) return;
  const auto current = currentPlayer();
  if (!current || !current->playerTurnStarted() || current->playedCurrentTurn()) SetOnlineGameNextPlayerTurn();
}

void ZindleGame::CancelSetNextPlayerTurnWithDelay() {
  if (setNextPlayerTurnCancelToken) setNextPlayerTurnCancelToken->Cancel();
}

// Advances the index on the host and reports it to the room. The seat's own SetTurn is not called
// here; NetworkGameOnSetNextPlayer does that for the seat it is given.
void ZindleGame::SetOnlineGameNextPlayerTurn() {
  if (!IsHost()) return;
  ++_currentPlayerIndex;
  if (_currentPlayerIndex >= totalPlayersCount) _currentPlayerIndex = 0;
  if (auto* room = RoomLink::Instance()) room->SetTurn(_currentPlayerIndex);
}

// Applies a turn decided by the host. An index without a seat is ignored, and the current turn
// stays as it is.
void ZindleGame::NetworkGameOnSetNextPlayer(int playerIndex) {
  if (playerIndex < 0 || playerIndex >= static_cast<int>(_players.size())) return;
  _currentPlayerIndex = playerIndex;
  if (auto current = currentPlayer()) current->SetTurn();
}

// Corrects the index without starting a turn, so the flags of the seat remain untouched. The value
// -1 is accepted and means that no turn has begun.
void ZindleGame::SyncCurPlayerIndexAfterReconnect(int curPlayerIndex) {
  if (curPlayerIndex < -1 || curPlayerIndex >= static_cast<int>(_players.size())) return;
  _currentPlayerIndex = curPlayerIndex;
}

// Clears the played mark of every seat except the one named. The begin event goes to the seat at
// _currentPlayerIndex, not to playerID, so the index must have been set before this is called.
void ZindleGame::OnNetworkPlayerTurnBegin(int playerID) {
  for (const auto& p : _players) {
    if (p && p->id() != playerID) p->SetPlayedCurrentTurn(false);
  }
  if (auto current = currentPlayer()) current->InvokeOnTurnBegin();
}

void ZindleGame::OnNetworkPlayerTurnEnd(int playerID) {
  auto player = FindPlayerWithID(playerID);
  if (!player) return;
  // Both flags are set before the event is raised, because the turn step uses them to decide
  // whether the turn may move on.
  player->SetTurnStarted(false);
  player->SetPlayedCurrentTurn(true);
  player->InvokeOnTurnEnd();
}

// ---------------------------------------------------------------------------------------------
// Reports of other devices

void ZindleGame::OnOpponentPlayerValidDrop(const NetMoveMessage* move) {
  if (!move) return;
  // The seat carried by the message replaces the one here, so the lookup has to come afterwards;
  // otherwise the drop would be applied to the old object.
  if (move->player) OnSyncPlayer(move->player, false);
  auto player = FindPlayerWithID(move->playerID);
  if (!player) return;
  player->OnOpponentValidDrop(*move);
  // A discard ends the turn.
  const bool buildPile = move->cardDropCellType == CellType::BuildPile;
  // After a build-pile drop the seat is still in its turn: started, not played. After a discard it
  // is the reverse, which lets the host pass the turn on.
  player->SetTurnStarted(buildPile);
  player->SetPlayedCurrentTurn(!buildPile);
  // Shows the completion only. The move of the cards into the deck arrives from the device that
  // plays the seat, as a new deck and new piles.
  if (buildPile && CheckIfBuildPileCompleted(move->dropCellID)) {
    if (auto* manager = ZindleGameManager::instance)
      manager->PlayBuildDeckAnimation(kCompleteAnimation, move->dropCellID, 0.5f, AnimationLoopMode::Once);
  }
}

// Swaps in a seat received from another device. The id serves as the array index, so a value
// outside the table is rejected before anything changes.
void ZindleGame::OnSyncPlayer(const PlayerPtr& player, bool syncDisconnectedPlayer) {
  if (!player) return;
  const int id = player->id();
  if (id < 0 || id >= static_cast<int>(_players.size())) return;
  // The outgoing object is marked as an opponent too, as other code may still hold a pointer to
  // it.
  if (auto existing = FindPlayerWithID(id)) existing->UpdateNetworkPlayerType(PlayerType::Opponent);
  player->UpdateNetworkPlayerType(PlayerType::Opponent);
  _players[static_cast<std::size_t>(id)] = player;
  if (auto* manager = ZindleGameManager::instance) {
    if (auto* table = manager->uiZindleGame()) table->OnSyncPlayerEntity(player, syncDisconnectedPlayer);
  }
}

void ZindleGame::OnAddCardsToHand(int count) {
  auto current = currentPlayer();
  if (!current) return;
  current->OnNetworkPlayerCardsAddedToHand(count);
  // Raised after the hand has its cards, with the count taken and the number this device's deck
  // now holds.
  Deck::onTakeCardsFromDeck.Raise(count, remainingCardsInDeck());
}

void ZindleGame::OnAddCardsToStockPile(int count) {
  if (auto current = currentPlayer()) current->OnNetworkPlayerCardsAddedToStockPile(count);
}

// Hands the seat of a departed member to the computer and keeps the game moving. Each device
// converts the seat, while repairing the turn order is left to the host. What else happens depends
// on how far the room's game had got.
void ZindleGame::OnNetPlayerLeftTheRoom(const RoomPlayer& leaver) {
  if (!Game::isOnlineGame()) return;
  auto* room = RoomLink::Instance();
  auto* manager = ZindleGameManager::instance;
  const std::string backendID = leaver.profile ? leaver.profile->backendID() : std::string();
  auto seat = FindPlayerWithBackendID(backendID);
  if (seat) {
    // The message is for a person's departure; a seat already played by the computer changes hands
    // silently.
    if (!seat->isAI()) {
      const std::string name = leaver.profile ? leaver.profile->playerName() : seat->playerName();
      if (auto* dialogs = DialogLink::Instance()) {
        dialogs->ShowToastMessage(name + " " + Game::GetLocTxt(LKeys::LEFTTHEGAME) + ". \n" +
                                      Game::GetLocTxt(LKeys::AIWILLPLAYAS) + " " + name + ".",
                                  2.0f);
      }
    }
    seat->SetPlayerAsAI();
    seat->UpdateNetworkPlayerType(PlayerType::Opponent);
  }

  const NetGameStates state = room ? room->netGameState() : NetGameStates::None;
  switch (state) {
    case NetGameStates::GameStarted: {
      if (!seat || Game::uiScreen != UIScreens::GameplayScreen) break;
      seat->SetPlayerAsAI();
      if (!IsHost()) break;
      auto current = currentPlayer();
      if (current && current->id() == seat->id()) {
        // The departed player was in turn. If the move is unfinished the computer takes it up now;
        // if it was finished, the pending turn step is replaced by one with a short delay.
        if (!seat->playedCurrentTurn()) {
          if (manager) {
            if (auto* view = manager->GetLocalUIPlayer()) view->ToggleTurnTimerWithText(false);
          }
          seat->SetTurn();  // now played by the computer, without a new draw
        } else {
          CancelSetNextPlayerTurnWithDelay();
          (void)SetNextPlayerTurnWithDelay(0.1);
        }
      } else {
        // Someone else is in turn, or no one yet. The member who left may have been the previous
        // host, so this host judges by the flags whether the turn was played, running or not
        // started. An index of -1 goes to 0 here, back to -1 in the last branch, and the delayed
        // step then starts seat 0.
        if (_currentPlayerIndex < 0) _currentPlayerIndex = 0;
        current = currentPlayer();
        if (!current) break;
        if (current->playedCurrentTurn()) {
          if (current->isAI()) current->ForceEndAITurn();
        } else if (current->playerTurnStarted()) {
          if (!current->isAI() && current->remainingTime() == 0) current->ForceEndAITurn();
          current->SetTurn();
        } else {
          // The same seat gets the turn again.
          --_currentPlayerIndex;
          CancelSetNextPlayerTurnWithDelay();
          (void)SetNextPlayerTurnWithDelay(0.1);
        }
      }
      break;
    }
    // The game has not started yet. A private room sends the start message, while a random room
    // looks at which players have been found.
    case NetGameStates::JoinedGame:
      if (room && IsHost()) {
        if (Game::playMode() == PlayModes::OnlinePrivate) {
          room->SendStartGameMessage();
        } else {
          room->CheckIfAnyRandomPlayerFound();
        }
      }
      break;
    case NetGameStates::None:
      if (Game::uiScreen == UIScreens::GameplayScreen) {
        if (auto* dialogs = DialogLink::Instance()) {
          dialogs->Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::OPPLEFTTHEGAME),
                        Game::GetLocTxt(LKeys::OK), [](bool, bool) {
                          // Looked up when the button is pressed, because the manager or its game
                          // may have changed while the dialog was open.
                          if (auto* m = ZindleGameManager::instance) {
                            if (auto* game = m->gameInstance()) game->ContinueToMainMenu();
                          }
                        });
        }
      }
      break;
    case NetGameStates::GameOver:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Look-ups, end, teardown

PlayerPtr ZindleGame::FindPlayerWithID(int id) const {
  // Searches by id instead of indexing, so it still finds the right seat after
  // GetPlayersInWinningOrder has reordered the array.
  for (const auto& p : _players) {
    if (p && p->id() == id) return p;
  }
  return nullptr;
}

PlayerPtr ZindleGame::FindPlayerWithBackendID(const std::string& backendID) const {
  for (const auto& p : _players) {
    if (p && p->playerProfile().backendID() == backendID) return p;
  }
  return nullptr;
}

// Uses the seat id kept in Game, which LoadNetworkGame sets, and so does not depend on the backend
// id or on the seat's present type.
PlayerPtr ZindleGame::FindDisconnectedLocalPlayer() const { return FindPlayerWithID(Game::localPlayerID); }

// Sorts the seats themselves by cards left in the stock pile, fewest first. Seats 0, 1 and 2 with
// 3, 0 and 5 cards end up in the order 1, 0, 2 with standings 0, 1, 2; ties keep their order.
// Afterwards index and id may differ, so call this when the turns are over, as currentPlayer()
// indexes the same array.
const std::vector<PlayerPtr>& ZindleGame::GetPlayersInWinningOrder() {
  std::stable_sort(_players.begin(), _players.end(), [](const PlayerPtr& a, const PlayerPtr& b) {
    return (a ? a->stockPileCardsCount() : -1) < (b ? b->stockPileCardsCount() : -1);
  });
  for (std::size_t i = 0; i < _players.size(); ++i) {
    if (_players[i]) _players[i]->UpdateWinnerStanding(static_cast<int>(i));
  }
  return _players;
}

// Takes back the last build-pile move of the current seat for coins. The move is checked first,
// then paid for, and the card leaves the pile last, so a refused undo changes neither pile nor
// balance.
void ZindleGame::PerformUndo() {
  auto current = currentPlayer();
  if (!current || !current->lastMove()) return;
  // A copy, because the seat's own record may change while the undo is carried out.
  const LastMove move = *current->lastMove();
  // Only the recorded card can be taken back, and only to a place it can go.
  const CardPtr top = GetTopCardFromTheBuildPile(move.buildPileDropIndex, false);
  const bool returnable = move.cardDragSourceType == CardDragSourceType::Hand ||
                          move.cardDragSourceType == CardDragSourceType::StockPile ||
                          (move.cardDragSourceType == CardDragSourceType::DiscardPile && move.card &&
                           move.card->discardPileIndex() >= 0 && move.card->discardPileIndex() < Player::DISCARDPILES);
  // The top card is compared by unique id, since another card of the same rank could be lying
  // there. A record that no longer matches is dropped, so it cannot be tried again.
  if (!top || !move.card || top->uniqueID() != move.card->uniqueID() || !returnable) {
    current->ResetUndo();
    return;
  }
  if (PlayerProfile::totalCoins() >= Game::UNDOCOST) {
    PlayerProfile::SpendOnUndo(Game::UNDOCOST);
    current->PerformUndo(GetTopCardFromTheBuildPile(move.buildPileDropIndex, true));
    return;
  }
  auto* dialogs = DialogLink::Instance();
  if (!dialogs) return;
  // Too few coins: the pile and the recorded move stay as they are. The button is hidden whatever
  // the answer, and a reward video is offered if one is ready. Each callback fetches the links
  // anew, because they may have been removed while the person was deciding.
  dialogs->Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::NOTENOUGHCOINS), Game::GetLocTxt(LKeys::OK),
                [](bool ok, bool) {
                  if (auto* manager = ZindleGameManager::instance) manager->ToggleUndoButton(false);
                  auto* ads = AdsLink::Instance();
                  auto* d = DialogLink::Instance();
                  if (!ok || !ads || !ads->rewardVideoReady() || !d) return;
                  d->Show(Game::GetLocTxt(LKeys::FREECOINS), Game::GetLocTxt(LKeys::CHANCETOEARNCOINS),
                          Game::GetLocTxt(LKeys::GET), Game::GetLocTxt(LKeys::LATER), [](bool get, bool) {
                            auto* a = AdsLink::Instance();
                            if (!get || !a) return;
                            a->ShowRewardVideo([](bool completed, int reward) {
                              auto* box = DialogLink::Instance();
                              if (!completed || !box) return;
                              const std::string text = Game::GetLocTxt(LKeys::YOUGOT) + " " + std::to_string(reward) +
                                                       " " + Game::GetLocTxt(LKeys::COINS) + "\n " +
                                                       Game::GetLocTxt(LKeys::WATCHGAINANDGETMOREREAWRDS);
                              // The coins are credited when this last box is answered, with either
                              // answer. The amount is captured by value, as the callback that
                              // received it has returned by then.
                              box->Show(Game::GetLocTxt(LKeys::FREECOINS), text, Game::GetLocTxt(LKeys::OK),
                                        [reward](bool, bool) { PlayerProfile::ClaimVideoReward(reward); });
                            });
                          });
                });
}

// Stops the end-of-turn subscription and both delayed steps. It can be called repeatedly: an
// emptied source is skipped.
void ZindleGame::CancelAsyncTasks() {
  currentPlayerEndTurnSubscription_.Reset();
  for (auto* source : {&CheckIfBuildPileCompletedCancelToken, &setNextPlayerTurnCancelToken}) {
    if (*source) {
      // The member is emptied before Cancel runs, so code resumed by the cancellation finds no
      // source there and can install a new one without having it wiped afterwards.
      CancellationSource s = **source;
      source->reset();
      s.Cancel();
    }
  }
}

// Cancels the game's own waits, then those of the seats while they are still listed, and then lets
// seats and deck go. After that currentPlayer() gives null and deck requests return nothing.
void ZindleGame::Dispose() {
  CancelAsyncTasks();
  for (const auto& p : _players) {
    if (p) p->CancelAsyncTasks();
  }
  _players.clear();
  deck.reset();
}

// The cached profiles are cleared so a later room does not seat players from this one. The room is
// left before the scene changes.
void ZindleGame::ContinueToMainMenu() {
  if (auto* room = RoomLink::Instance()) {
    room->ClearPlayerProfilesCache();
    if (room->inRoom()) room->LeaveRoom();
  }
  if (auto* scene = SceneLink::Instance()) scene->LoadScene(Game::INTROSCENENAME);
}

std::string ZindleGame::ToString() const {
  char buf[160];
  // The temporary string behind c_str() lives until the call returns, which is long enough. Text
  // beyond 159 characters would be cut off, not written past the buffer.
  std::snprintf(buf, sizeof buf, "Game totalPlayersCount %d playMode %s stockPileCount %d testingGame %s",
                totalPlayersCount, std::string(EnumName(_playMode)).c_str(), stockPileCount,
                testingGame ? "True" : "False");
  return buf;
}

// ---------------------------------------------------------------------------------------------
// JSON

ordered_json ZindleGame::ToJson(SerialForm form) const {
  // Keys are written in the order they are set here. A missing deck or seat becomes null, and
  // testingGame is not written, so a game read back has its default value.
  ordered_json j;
  j["deck"] = deck ? deck->ToJson() : ordered_json(nullptr);
  j["totalPlayersCount"] = totalPlayersCount;
  j["stockPileCount"] = stockPileCount;
  j["_playMode"] = static_cast<int>(_playMode);
  ordered_json players = ordered_json::array();
  for (const auto& p : _players) players.push_back(p ? p->ToJson(form) : ordered_json(nullptr));
  j["_players"] = std::move(players);
  j["_currentPlayerIndex"] = _currentPlayerIndex;
  for (int i = 0; i < BUILDPILES; ++i) j[kBuildPileNames[i]] = gamejson::WriteCards(buildPiles_[static_cast<std::size_t>(i)]);
  j["tempDeck"] = gamejson::WriteCards(tempDeck);
  j["_useGameTimer"] = _useGameTimer;
  return j;
}

// Reads into a fresh game, validates it and then orders the seats. The caller does not get a
// half-read game, because a failed validation throws before the return.
std::shared_ptr<ZindleGame> ZindleGame::FromJson(const ordered_json& j, SerialForm form) {
  using namespace gamejson;
  RequireObject(j, "game");
  auto game = std::make_shared<ZindleGame>();
  if (const auto* d = ObjectMember(j, "deck")) game->deck = Deck::FromJson(*d);
  ReadInt(j, "totalPlayersCount", game->totalPlayersCount, 2, 4);
  ReadInt(j, "stockPileCount", game->stockPileCount, 0, 60);
  // Read as an int limited to 0 to 2, so the cast below cannot produce a mode outside that range.
  int mode = static_cast<int>(game->_playMode);
  ReadInt(j, "_playMode", mode, 0, 2);
  game->_playMode = static_cast<PlayModes>(mode);
  if (const auto* players = ArrayMember(j, "_players", 4)) {
    for (const auto& p : *players) game->_players.push_back(Player::FromJson(p, form));
  }
  ReadInt(j, "_currentPlayerIndex", game->_currentPlayerIndex, -1, 3);
  for (int i = 0; i < BUILDPILES; ++i) ReadCards(j, kBuildPileNames[i], game->buildPiles_[static_cast<std::size_t>(i)]);
  ReadCards(j, "tempDeck", game->tempDeck);
  ReadBool(j, "_useGameTimer", game->_useGameTimer);
  // Runs before the sort, because the sort gives index equal to id only once the ids are known to
  // be distinct and complete. Seats with ids 2, 0, 1 pass and are then put in the order 0, 1, 2.
  Validate(*game, form);
  // A seat's id is its index in the seat array (an array sorted for the standings is put back).
  std::sort(game->_players.begin(), game->_players.end(),
            [](const PlayerPtr& a, const PlayerPtr& b) { return a->id() < b->id(); });
  return game;
}

// Checks what the single fields cannot show alone: that seats, turn index and cards fit together.
// The first mismatch throws GameJsonError.
void ZindleGame::Validate(const ZindleGame& game, SerialForm form) {
  if (!game.deck) throw GameJsonError("game without a deck");
  if (static_cast<int>(game._players.size()) != game.totalPlayersCount)
    throw GameJsonError("seat count does not match totalPlayersCount");
  std::vector<bool> seen(game._players.size(), false);
  for (const auto& p : game._players) {
    // A negative id becomes a very large unsigned number, so the one comparison rejects both ends.
    // With as many seats as ids and no repeats, each id from 0 up is taken once.
    const auto id = static_cast<std::size_t>(p->id());
    if (id >= seen.size() || seen[id]) throw GameJsonError("seat ids are not 0 ... totalPlayersCount-1");
    seen[id] = true;
  }
  // The reader allows up to 3 for any table, so an index of 3 with two seats is caught here.
  if (game._currentPlayerIndex >= game.totalPlayersCount) throw GameJsonError("_currentPlayerIndex out of range");

  // Every card is somewhere exactly once.
  std::unordered_set<int> ids;
  bool duplicate = false;
  // insert reports false for an id that is already in the set, and one such card is enough to
  // reject the game.
  game.ForEachCard([&](const CardPtr& c) { duplicate |= !ids.insert(c->uniqueID()).second; });
  if (duplicate) throw GameJsonError("a card is in two places");
  // A save must hold one or two full card sets. Other forms skip this and are checked for
  // duplicates alone.
  if (form == SerialForm::SaveFile) {
    const auto n = ids.size();
    if (n != static_cast<std::size_t>(Deck::CARDSPERSET) && n != static_cast<std::size_t>(2 * Deck::CARDSPERSET))
      throw GameJsonError("cards are missing");
    for (int id : ids) {
      // The ids are distinct and there are n of them, so an id of n or more means that a lower one
      // is absent.
      if (id >= static_cast<int>(n)) throw GameJsonError("cards are missing");
    }
  }
}

std::string ZindleGame::ToJsonText(SerialForm form) const { return GameJsonText::Write(*this, form); }

// Turns any standard exception from reading into a null result, with its text in error when the
// caller passed one. On success error is left unchanged.
std::shared_ptr<ZindleGame> ZindleGame::FromJsonText(const std::string& text, SerialForm form, std::string* error) {
  try {
    return GameJsonText::Read(text, form);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

}  // namespace zindle
