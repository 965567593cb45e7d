#pragma once
// Shared set-up of the rules tests: virtual time (manual clock and scheduler), a fresh game
// manager, the application state back at its start values, a seeded generator, and recording
// stand-ins for the table, the HUD, the dialogs and the room manager.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Game.h"
#include "core/GameData.h"
#include "core/LKeys.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "game/Deck.h"
#include "game/DialogLink.h"
#include "game/GameViews.h"
#include "game/NetBuildPilesSyncMessage.h"
#include "game/NetMoveMessage.h"
#include "game/Player.h"
#include "game/RoomLink.h"
#include "game/ZindleGame.h"
#include "game/ZindleGameManager.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Scheduler.h"

namespace zindle::testing {

// The table: records effect clips, undo-button changes and build-pile disabling with their time.
struct RecordingTable : TableView {
  struct Clip {
    std::string key;
    int pile;
    float delay;
    double at;
  };
  Scheduler* scheduler = nullptr;
  std::vector<Clip> clips;
  std::vector<bool> undoButton;
  std::vector<double> disabledAt;
  int prepared = 0, loaded = 0, disposed = 0;

  double Now() const { return scheduler ? scheduler->Now() : 0.0; }
  void PlayBuildDeckAnimation(const std::string& key, int pile, float delay, AnimationLoopMode) override {
    clips.push_back({key, pile, delay, Now()});
  }
  void ToggleUndoButton(bool show) override { undoButton.push_back(show); }
  void DisableAllBuildPiles() override { disabledAt.push_back(Now()); }
  void PreparePlayersUI(const std::vector<PlayerPtr>&) override { ++prepared; }
  void LoadGameUI() override { ++loaded; }
  void Dispose() override { ++disposed; }
};

struct RecordingHud : GameHud {
  int gameOverShown = 0;
  void ShowGameOverScreen() override { ++gameOverShown; }
};

// Dialogs: keeps every dialog so a test can answer it.
struct RecordingDialogs : DialogLink {
  struct Dialog {
    std::string title, body, yes, no;
    Callback callback;
  };
  std::vector<Dialog> dialogs;
  std::vector<std::string> toasts;
  int loadingHidden = 0;
  void Show(const std::string& t, const std::string& b, const std::string& ok, Callback cb) override {
    dialogs.push_back({t, b, ok, "", std::move(cb)});
  }
  void Show(const std::string& t, const std::string& b, const std::string& y, const std::string& n, Callback cb) override {
    dialogs.push_back({t, b, y, n, std::move(cb)});
  }
  void ShowToastMessage(const std::string& m, float) override { toasts.push_back(m); }
  void HideLoadingScreen(bool) override { ++loadingHidden; }
};

// The room manager: records every report with the time it was made.
struct RecordingRoom : RoomLink {
  Scheduler* scheduler = nullptr;
  bool master = true;
  NetGameStates state = NetGameStates::GameStarted;
  std::vector<RoomPlayer> members;
  std::vector<NetJoinGameMessage> joins;
  std::optional<std::vector<PlayerProfileCC>> lastProfiles;
  std::vector<std::string> log;  // "OnMyTurnBegin 1" ...
  std::vector<NetMoveMessage> moves;
  std::vector<double> moveTimes;
  std::vector<NetBuildPilesSyncMessage> buildPileSyncs;
  int decksSent = 0;
  int gamesSent = 0;

  double Now() const { return scheduler ? scheduler->Now() : 0.0; }
  void Note(const std::string& s) { log.push_back(s); }
  bool isMasterClient() const override { return master; }
  bool inRoom() const override { return true; }
  std::vector<RoomPlayer> players() const override { return members; }
  int totalActivePlayers() const override { return static_cast<int>(members.size()); }
  NetGameStates netGameState() const override { return state; }
  std::vector<NetJoinGameMessage> playerProfiles() const override { return joins; }
  std::optional<std::vector<PlayerProfileCC>> lastGamePlayerProfiles() const override { return lastProfiles; }
  void CachePlayerProfiles(const std::vector<PlayerProfileCC>& p) override { lastProfiles = p; }
  void SendTheGameInstanceToOtherPlayers(const ZindleGame&) override { ++gamesSent; }
  void SetTurn(int i) override { Note("SetTurn " + std::to_string(i)); }
  void OnMyTurnBegin(int i) override { Note("OnMyTurnBegin " + std::to_string(i)); }
  void OnMyTurnEnd(int i) override { Note("OnMyTurnEnd " + std::to_string(i)); }
  void OnValidDrop(const NetMoveMessage& m) override {
    moves.push_back(m);
    moveTimes.push_back(Now());
  }
  void OnCardAddedToHand(int n) override { Note("OnCardAddedToHand " + std::to_string(n)); }
  void OnCardAddedToStockPile(int n) override { Note("OnCardAddedToStockPile " + std::to_string(n)); }
  void SendDeckToOtherPlayers(const Deck&) override { ++decksSent; }
  void SendBuildPilesToOtherPlayers(const NetBuildPilesSyncMessage& m) override { buildPileSyncs.push_back(m); }
  void OnBuildPileComplete(int i) override { Note("OnBuildPileComplete " + std::to_string(i)); }
  void OnStockPileComplete() override { Note("OnStockPileComplete"); }
  void SendStartGameMessage() override { Note("SendStartGameMessage"); }
  void CheckIfAnyRandomPlayerFound() override { Note("CheckIfAnyRandomPlayerFound"); }
  bool Logged(const std::string& s) const { return std::find(log.begin(), log.end(), s) != log.end(); }
};

// Virtual time, a clean application state and a game manager wired to the recorders.
struct RulesFixture : ::testing::Test {
  ManualClock clock;
  Scheduler scheduler{clock};
  Scheduler::Scope scope{scheduler};
  RecordingTable table;
  RecordingHud hud;
  RecordingDialogs dialogs;
  std::unique_ptr<ZindleGameManager> manager;

  RulesFixture() {
    Game::ResetState();
    Game::reachabilityProbe = nullptr;
    PlayerProfile::Reset();
    GameData offlineBuild;
    offlineBuild.gameMode = GameMode::Offline;  // coins live on the device
    GameData::SetCurrent(offlineBuild);
    Random::Instance().Seed(12345);
    PlayerPreference::didShowTutorial(true);
    PlayerPreference::coins(0);
    Player::AIPLAYERCARDTHROWINTERVAL = 0.5;
    ZindleGameManager::applicationIsQuitting = false;
    table.scheduler = &scheduler;
    manager = std::make_unique<ZindleGameManager>();
    manager->SetTableView(&table);
    manager->SetHud(&hud);
    DialogLink::SetInstance(&dialogs);
  }
  ~RulesFixture() override {
    manager.reset();
    DialogLink::SetInstance(nullptr);
    RoomLink::SetInstance(nullptr);
    AdsLink::SetInstance(nullptr);
    Game::reachabilityProbe = nullptr;
    GameData::ClearCache();
    Game::ResetState();
  }

  // An offline game of four seats dealt the usual way; the first turn is due 2 s later.
  ZindleGame& NewOfflineGame(int stock = 5) {
    Game::stockPileCardsCount = stock;
    manager->CreateOfflineGame();
    return *manager->gameInstance();
  }
  ZindleGame& game() { return *manager->gameInstance(); }
  Player& seat(int i) { return *game().players()[static_cast<std::size_t>(i)]; }
  void Advance(double seconds) { scheduler.AdvanceBy(seconds); }
  // Runs everything due up to and at time t (exactly t, however the steps to it were summed).
  void AdvanceTo(double t) {
    scheduler.AdvanceBy(t - clock.Now());
    clock.Set(t);
    scheduler.RunDue();
  }
};

// A card not taken from any deck (for tests of the card rules).
inline CardPtr MakeCard(int rank, int uniqueID = 1000, bool wild = false) {
  return std::make_shared<Card>(wild ? 0 : rank, wild, 0, wild ? 3 : Card::ColorCodeForRank(rank), uniqueID);
}

// Takes cards of the given ranks out of the game's deck (0 = a wild card), in order.
inline CardList TakeRanks(ZindleGame& game, std::initializer_list<int> ranks) {
  CardList out;
  for (int r : ranks) {
    auto c = game.GetCardByRank(r);
    EXPECT_TRUE(c) << "no card of rank " << r << " left in the deck";
    if (c) out.push_back(c);
  }
  return out;
}

// Every card id the game holds, and whether any is held twice.
inline std::vector<int> CardIds(const ZindleGame& game) {
  std::vector<int> ids;
  game.ForEachCard([&](const CardPtr& c) { ids.push_back(c->uniqueID()); });
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace zindle::testing

namespace zindle {
// Direct access for arranging a position; the rules never use these.
struct PlayerTestAccess {
  static CardList& stock(Player& p) { return p.stockPile; }
  static CardList& hand(Player& p) { return p.hand; }
  static CardList& discard(Player& p, int i) { return p.discardPiles_[static_cast<std::size_t>(i)]; }
  static int& turnTimer(Player& p) { return p.turnTimer; }
  static int& takeFive(Player& p) { return p.takeFiveFromDeckPerturnCount; }
  static bool& turnStarted(Player& p) { return p._playerTurnStarted; }
};
struct GameTestAccess {
  static CardList& buildPile(ZindleGame& g, int i) { return g.buildPiles_[static_cast<std::size_t>(i)]; }
  static Deck& deck(ZindleGame& g) { return *g.deck; }
  static int& currentIndex(ZindleGame& g) { return g._currentPlayerIndex; }
  static std::vector<PlayerPtr>& players(ZindleGame& g) { return g._players; }
};
}  // namespace zindle

namespace zindle::testing {
// Puts every card a seat holds back at the end of the deck, so a test can deal it a position.
inline void ClearSeat(ZindleGame& game, Player& p) {
  auto& deck = GameTestAccess::deck(game).cards();
  auto give = [&](CardList& from) {
    deck.insert(deck.end(), from.begin(), from.end());
    from.clear();
  };
  give(PlayerTestAccess::stock(p));
  give(PlayerTestAccess::hand(p));
  for (int i = 0; i < 4; ++i) give(PlayerTestAccess::discard(p, i));
}
// Deals a seat a position from the deck: stock bottom to top, hand in order, discard piles.
inline void Arrange(ZindleGame& game, Player& p, std::initializer_list<int> stock, std::initializer_list<int> hand,
                    std::vector<std::vector<int>> discards = {}) {
  ClearSeat(game, p);
  for (int r : stock) PlayerTestAccess::stock(p).push_back(TakeRanks(game, {r}).at(0));
  for (int r : hand) PlayerTestAccess::hand(p).push_back(TakeRanks(game, {r}).at(0));
  for (std::size_t i = 0; i < discards.size(); ++i) {
    for (int r : discards[i]) {
      auto c = TakeRanks(game, {r}).at(0);
      c->UpdateCard(CardDragSourceType::DiscardPile, static_cast<int>(i), -1);
      PlayerTestAccess::discard(p, static_cast<int>(i)).push_back(c);
    }
  }
}
// Builds a build pile from the deck, bottom first (0 = a wild card standing for the next rank).
inline void ArrangeBuildPile(ZindleGame& game, int pile, std::initializer_list<int> ranks) {
  auto& list = GameTestAccess::buildPile(game, pile);
  auto& deck = GameTestAccess::deck(game).cards();
  for (auto& c : list) c->UpdateZindleCardValue(0, false);
  deck.insert(deck.end(), list.begin(), list.end());
  list.clear();
  for (int r : ranks) {
    auto c = TakeRanks(game, {r}).at(0);
    if (c->isZindleCard()) c->UpdateZindleCardValue(list.empty() ? 1 : list.back()->rank() + 1, false);
    list.push_back(c);
  }
}
}  // namespace zindle::testing
