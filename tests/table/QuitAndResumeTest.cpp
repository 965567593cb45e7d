// Leaving a game in the middle through the pause screen and the quit question, and resuming the
// saved game: the same cards everywhere, and the seat whose turn it was moves first.
#include "TableTestSupport.h"
#include "engine/screens/DialogBox.h"
#include "platform/SaveFileStore.h"
#include "table/TableApp.h"

namespace zindle::testing {
namespace {

TEST_F(TableTest, QuitMidGameThenResumeContinuesAtTheSavedSeat) {
  OpenGame(10);
  // Two turns of the device player, then leave while a computer seat plays.
  for (int turn = 0; turn < 2; ++turn) {
    ASSERT_TRUE(ReachLocalTurnWhere([] { return true; }));
    if (UICard* card = HandViewThatFits()) {
      DragCardTo(card, Table()->buildPileCell(PileFor(*card->card())));
      ASSERT_TRUE(StepUntil([&] { return ReadyForLocalMove(); }, 3));
    }
    DiscardFirstHandCard(turn);
  }
  ASSERT_TRUE(StepUntil([&] { return Manager()->gameInstance()->currentPlayerIndex() == 2; }, 60));

  Click(Hud()->pauseButton());
  ASSERT_TRUE(StepUntil([] { return Game::uiScreen == UIScreens::PauseScreen && !Game::tweeningUI; }, 2));
  Click(Hud()->pauseQuitButton());
  ASSERT_TRUE(DialogBox::showingDialog());
  Step(0.6);
  Click(DialogBox::mBox()->yesButton);
  ASSERT_TRUE(StepUntil([&] { return introLoads == 1; }, 4)) << "back to the intro scene";
  EXPECT_EQ(Manager(), nullptr) << "the game scene is gone";

  SaveFileStore saves(SaveFileStore::DefaultFolder());
  const auto saved = ZindleGameManager::ReadSavedGame(saves);
  ASSERT_NE(saved, nullptr) << "an unfinished game stays resumable";
  const int savedSeat = saved->currentPlayerIndex();
  EXPECT_TRUE(savedSeat == 2 || savedSeat == 3) << savedSeat;
  const std::string savedState = Signature(saved.get());

  // What `zindle --resume` does.
  TableApp app(*engine, TableOptions{.resume = true});
  app.OpenGame();
  ASSERT_TRUE(StepUntil([&] { return Manager() && Manager()->gameInstance(); }, 2));
  EXPECT_EQ(ModelSignature(), savedState) << "the same cards in every pile";
  EXPECT_EQ(Manager()->gameInstance()->currentPlayerIndex(), savedSeat - 1) << "the turn change is still to come";
  const double loadedAt = scheduler.Now();
  ASSERT_TRUE(StepUntil([&] { return Table()->IsSettled(); }, 1)) << WhyNotSettled();
  ExpectViewsMatchModel();
  for (UICard* c : Seat(0)->handCards()) EXPECT_FALSE(c->isInteractive());
  ASSERT_TRUE(StepUntil([&] { return Manager()->gameInstance()->currentPlayerIndex() == savedSeat; }, 2));
  EXPECT_NEAR(scheduler.Now() - loadedAt, 1.5, 0.1) << "the saved seat moves 1.5 s after loading";
  EXPECT_EQ(Manager()->currentPlayer()->id(), savedSeat);

  // And the game goes on to the device player's turn, which is played as before.
  ASSERT_TRUE(ReachLocalTurnWhere([] { return true; }));
  DiscardFirstHandCard(3);
  ASSERT_TRUE(StepUntil([&] { return !Local()->isMyTurn() && Table()->IsSettled(); }, 5));
  ExpectViewsMatchModel();
}

TEST_F(TableTest, ResumeWithoutASavedGameStartsANewOne) {
  TableApp app(*engine, TableOptions{.resume = true, .stock = 15});
  app.OpenGame();
  ASSERT_TRUE(StepUntil([&] { return Manager() && Manager()->currentPlayer(); }, 4));
  EXPECT_FALSE(Game::saveLoadedGame);
  EXPECT_EQ(Local()->StockPile().size(), 15u);
}

}  // namespace
}  // namespace zindle::testing
