#include "game/OfflineSimulation.h"

#include <algorithm>

#include "core/Game.h"
#include "core/PlayerPreference.h"
#include "game/GameViews.h"
#include "game/ZindleGame.h"
#include "game/ZindleGameManager.h"
#include "platform/Check.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace zindle {

namespace {

// Stands in for the table: counts the cards each seat plays onto the build piles.
class CountingSeat final : public SeatView {
 public:
  int* plays = nullptr;
  void onValidBuildPileDrop(const CardPtr&, int, CardDragSourceType) override { ++*plays; }
};

// All four seats add to one total, because the dead-end test needs to know whether anything moved,
// not who moved it.
class CountingTable final : public TableView {
 public:
  std::array<CountingSeat, 4> seats;
  int plays = 0;
  CountingTable() {
    for (auto& s : seats) s.plays = &plays;
  }
  SeatView* FindUIPlayerWithID(int id) override {
    return id >= 0 && id < 4 ? &seats[static_cast<std::size_t>(id)] : nullptr;
  }
};

class GameOverHud final : public GameHud {
 public:
  bool gameOver = false;
  void ShowGameOverScreen() override { gameOver = true; }
};

}  // namespace

OfflineSimulation::OfflineSimulation(std::vector<GameAssetsReference> assets) : assets_(std::move(assets)) {}

const char* OfflineSimulation::OutcomeName(SimulationResult::Outcome outcome) {
  switch (outcome) {
    case SimulationResult::Outcome::Won: return "won";
    case SimulationResult::Outcome::CannotEnd: return "cannot-end";
    case SimulationResult::Outcome::TurnLimit: return "turn-limit";
  }
  return "?";
}

SimulationResult OfflineSimulation::PlayGame(const SimulationOptions& options) {
  ZINDLE_CHECK(ZindleGameManager::instance == nullptr, "the simulation needs the thread's only game manager");
  NextTaskClock clock;
  Scheduler scheduler(clock);
  Scheduler::Scope scope(scheduler);

  // These settings are global and are not put back afterwards.
  Game::SetGameMode(PlayModes::Offline);
  Game::showingTutorial = false;
  Game::testingGame = false;
  Game::stockPileCardsCount = options.stockPileCount;
  PlayerPreference::didShowTutorial(true);

  SimulationResult result;
  int completions = 0;
  Subscription completed = ZindleGame::onBuildPileCompleteEvent.Subscribe([&](int) { ++completions; });
  {
    // The table and the HUD are declared before the manager that points to them, so they are
    // destroyed after it.
    CountingTable table;
    GameOverHud hud;
    ZindleGameManager manager;
    manager.SetTableView(&table);
    manager.SetHud(&hud);
    manager.SetGameAssetsReferences(assets_);
    if (auto* a = manager.gameAssetsReference()) a->Init();

    auto game = std::make_shared<ZindleGame>(4, options.stockPileCount, PlayModes::Offline, false, options.numOfDecks);
    manager.CreateGame(game);
    for (const auto& p : game->players()) p->SetPlayerAsAI();
    if (options.afterDeal) options.afterDeal(*game);
    // Read after afterDeal, which may have changed the deck.
    result.lowestDeck = game->remainingCardsInDeck();
    Subscription deckWatch = Deck::onTakeCardsFromDeck.Subscribe(
        [&](int, int remaining) { result.lowestDeck = std::min(result.lowestDeck, remaining); });

    // Moves: plays, draws of at least one card, discards. A round without any is a dead end.
    long moves = 0;
    // No count can be -1, so the first round is not taken for a dead end.
    long movesAtRoundStart = -1;
    SubscriptionBag bag;
    for (const auto& p : game->players()) {
      bag += p->onCardsAddedToHandEvent.Subscribe([&](const CardList& cards) { moves += static_cast<long>(cards.size()); });
      bag += p->onValidAIDiscardPileDropEvent.Subscribe([&](const CardPtr&, int, CardDragSourceType) { ++moves; });
      const bool roundStart = p->id() == 0;
      bag += p->onMyTurnBeginEvent.Subscribe([&, roundStart] {
        ++result.turns;
        if (!roundStart) return;
        // With 40 moves at seat 0's last turn begin and 40 now, a whole round moved nothing; 41
        // would let the game go on.
        const long now = moves + table.plays;
        if (now == movesAtRoundStart) result.outcome = SimulationResult::Outcome::CannotEnd;
        movesAtRoundStart = now;
      });
    }

    // Won is also the starting value, so here it means that no other outcome has been set yet.
    while (!hud.gameOver && result.outcome == SimulationResult::Outcome::Won) {
      if (result.turns >= options.maxTurns) {
        result.outcome = SimulationResult::Outcome::TurnLimit;
        break;
      }
      if (!scheduler.RunNext()) {
        // Nothing left to do without the game having ended: nothing can move any more.
        result.outcome = SimulationResult::Outcome::CannotEnd;
        break;
      }
      if (options.afterEachStep) options.afterEachStep(*game);
    }

    result.gameSeconds = clock.Now();
    result.cardsPlayed = table.plays;
    result.deckLeft = game->remainingCardsInDeck();
    for (const auto& p : game->players()) {
      result.stockLeft[static_cast<std::size_t>(p->id())] = p->stockPileCardsCount();
      if (hud.gameOver && p->stockPileCardsCount() == 0 && result.winnerSeat < 0) result.winnerSeat = p->id();
    }
    // A finished game counts as won even if the same step also marked a dead end.
    if (hud.gameOver) result.outcome = SimulationResult::Outcome::Won;
    // The handlers refer to locals of this block, so they go before the game is torn down.
    bag.Clear();
    manager.DestroyGameInstance();
  }
  result.buildPilesCompleted = completions;
  return result;
}

}  // namespace zindle
