/*
 * Drives the game manager on virtual time through the shared fixture: start-up, resume from disk,
 * a duplicate manager, calls with no target, and replacing a running game. Init only schedules the
 * game's creation, so a test must advance the scheduler before reading the game instance. The
 * first manager built holds the static instance that later ones are checked against.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "GameTestSupport.h"
#include "platform/SaveFileStore.h"

namespace zindle::testing {
namespace {

using Manager = RulesFixture;

TEST_F(Manager, OfflineSceneCreatesAFourSeatGameHalfASecondAfterItStarts) {
  Game::stockPileCardsCount = 15;
  manager->Init();
  Advance(0.499);
  EXPECT_EQ(manager->gameInstance(), nullptr);
  Advance(0.001);
  ASSERT_NE(manager->gameInstance(), nullptr);
  EXPECT_EQ(game().players().size(), 4u);
  EXPECT_EQ(game().StockPileCount(), 15);
  EXPECT_EQ(Game::totalPlayers, 4);
  EXPECT_EQ(dialogs.loadingHidden, 1);
  EXPECT_FALSE(seat(0).isAI());
  EXPECT_TRUE(seat(3).isAI());
  EXPECT_EQ(manager->localPlayer(), game().players()[0]);
  // The computer seats got names from the designer's list.
  EXPECT_NE(seat(1).playerName(), "AI");
}

TEST_F(Manager, ResumingReadsTheSaveAndClosesTheLoadingScreenLater) {
  namespace fs = std::filesystem;
  // The process id keeps parallel test runs out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("zindle-rules-manager-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  SaveFileStore store(folder);
  manager->SetSaveFileStore(&store);
  ZindleGame& first = NewOfflineGame(20);
  manager->SaveOfflineGameToDisk();
  const auto ids = CardIds(first);
  const auto topBefore = first.players()[2]->topStockPileCard()->uniqueID();
  manager->DestroyGameInstance();

  Game::saveLoadedGame = true;
  // Differs from the 20 that was saved, so finding 20 after the resume proves the value came from
  // the save.
  Game::stockPileCardsCount = 5;
  dialogs.loadingHidden = 0;
  manager->Init();
  Advance(0.5);
  ASSERT_NE(manager->gameInstance(), nullptr);
  EXPECT_EQ(CardIds(game()), ids) << "no new deal";
  EXPECT_EQ(seat(2).topStockPileCard()->uniqueID(), topBefore);
  EXPECT_EQ(Game::stockPileCardsCount, 20);
  EXPECT_TRUE(Game::saveLoadedGame);
  Advance(1.2);
  EXPECT_FALSE(Game::saveLoadedGame);
  EXPECT_GE(dialogs.loadingHidden, 2) << "at the read and again 1.2 s later";
  // The manager holds the address of the local store, which dies before the fixture does, so the
  // manager has to go first.
  manager.reset();
  SaveFileStore::FlushPending();
  fs::remove_all(folder);
}

TEST_F(Manager, ASecondManagerStaysInert) {
  ZindleGameManager second;
  EXPECT_TRUE(second.IsDuplicate());
  EXPECT_EQ(ZindleGameManager::instance, manager.get());
  second.Init();
  // Twice the 0.5 s creation delay, so a game scheduled by the second manager would exist by now.
  Advance(1.0);
  EXPECT_EQ(second.gameInstance(), nullptr);
  EXPECT_EQ(manager->gameInstance(), nullptr);
}

TEST_F(Manager, ForwardingWithoutATargetDoesNothing) {
  EXPECT_EQ(manager->remainingCardsInDeck(), -1);
  EXPECT_EQ(manager->GetBuildPile(0), nullptr);
  EXPECT_EQ(manager->GetTopCardFromTheBuildPile(0), nullptr);
  EXPECT_FALSE(manager->GetCardsFromDeckForHand(5, false));
  EXPECT_TRUE(manager->GetPlayersInWinningOrder().empty());
  manager->PerformUndo();
  manager->onValidBuildPileDrop(MakeCard(1), 0, CardDragSourceType::Hand, 0);
  manager->SetTableView(nullptr);
  EXPECT_FALSE(manager->HasValidUIBuildPile(0));
  EXPECT_EQ(manager->FindUIPlayerWithID(0), nullptr);
  manager->ToggleUndoButton(true);
  NewOfflineGame(5);
  // Two sets of 162 cards make 324; four seats with 5 stock and 5 hand cards take 40.
  EXPECT_EQ(manager->remainingCardsInDeck(), 284);
  EXPECT_EQ(manager->GetLocalUIPlayer(), nullptr);
}

TEST_F(Manager, NewGameReplacesTheOldOneAndItsTasks) {
  NewOfflineGame(5);
  Advance(1.0);
  NewOfflineGame(10);  // the first game's pending first turn goes with it
  EXPECT_EQ(table.disposed, 1);
  // Now 2 s, when the first game's turn was due; the second game's is due at 3 s.
  Advance(1.0);
  EXPECT_EQ(game().currentPlayerIndex(), -1);
  Advance(1.0);
  EXPECT_EQ(game().currentPlayerIndex(), 0);
}

}  // namespace
}  // namespace zindle::testing
