// From the main menu into an offline game: the tutorial offer, resume or new game, the stock
// size, and the scene load half a second later.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/AppFixture.h"
#include "app/GameStartFlow.h"
#include "core/LKeys.h"
#include "game/ZindleGameManager.h"
#include "platform/Random.h"
#include "platform/SaveFileStore.h"

namespace zindle::testing {
namespace {

namespace fs = std::filesystem;

// Stands in for the app's screens. Each call the flow makes becomes a line in log, so a test can
// check what was asked and in which order. Tests compare these lines as exact text, so rewording
// one here means rewording it in the expectations too.
struct FakeStartUi : GameStartUi {
  std::vector<std::string> log;
  bool windowOpen = false;
  bool dropClose = false;  // a close asked for during another transition is dropped
  void OpenCardsCountWindow(bool online, bool timer, bool players) override {
    windowOpen = true;
    // The flags only add to the line: offline with neither timer nor players gives "open cards
    // offline", which the first test expects to the letter.
    log.push_back(std::string("open cards ") + (online ? "online" : "offline") + (timer ? " timer" : "") +
                  (players ? " players" : ""));
  }
  // The callback runs before this returns, so whatever the flow ties to the closing has happened
  // once SelectCardsCount comes back. With dropClose set, the request is logged but the window
  // stays open and the callback never runs.
  void CloseCardsCountWindow(std::function<void()> whenClosed) override {
    log.push_back("close cards");
    if (dropClose) return;
    windowOpen = false;
    if (whenClosed) whenClosed();
  }
  bool IsCardsCountWindowOpen() const override { return windowOpen; }
  void SetStockSizeButtons(bool onlyFirst) override { log.push_back(onlyFirst ? "only 5" : "all sizes"); }
  void SetTimerLabel(bool on) override { log.push_back(on ? "timer ON" : "timer OFF"); }
  void ShowTutorialPanel(int i) override { log.push_back("panel " + std::to_string(i)); }
  void HideTutorialPanel(int i) override { log.push_back("hide panel " + std::to_string(i)); }
  void HideTutorialOverlay() override { log.push_back("hide overlay"); }
  void LoadGameScene() override { log.push_back("load game scene"); }
  // Searches the whole log, which is never cleared, so a hit may come from an earlier step of the
  // test. Where the latest call matters, tests look at log.back() instead.
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

// The flow is given the fake screens, the base fixture's dialogs and scheduler, and a pointer to
// the save store. It is optional so that SetUp can build it after those are ready and a test can
// destroy it early.
struct StartFlow : AppFixture {
  fs::path folder;
  std::optional<SaveFileStore> saves;
  FakeStartUi ui;
  std::optional<GameStartFlow> flow;

  void SetUp() override {
    AppFixture::SetUp();
    // The process id and test name keep tests running side by side out of each other's saves.
    folder = fs::temp_directory_path() / ("zindle-app-start-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    saves.emplace(folder);
    flow.emplace(ui, dialogs, scheduler, &*saves);
  }
  void TearDown() override {
    // The flow goes first, while the dialogs and scheduler it was built on are still up.
    flow.reset();
    fs::remove_all(folder);
    AppFixture::TearDown();
  }
  // A game played to its first turn, which saves it.
  void MakeSavedGame() {
    Random::Instance().Seed(3);
    // This preference outlives the reset below, so tests using the save meet the resume question
    // and not the tutorial offer.
    PlayerPreference::didShowTutorial(true);
    ZindleGameManager manager;
    manager.SetSaveFileStore(&*saves);
    Game::stockPileCardsCount = 10;
    manager.CreateOfflineGame();
    Run(3.0);
    manager.DestroyGameInstance();
    // A failed ASSERT leaves only this helper, not the test that called it, which is why the
    // caller checks SavedGameAvailable itself.
    ASSERT_TRUE(ZindleGameManager::HasSavedGame(*saves));
    Game::ResetState();
  }
};

TEST_F(StartFlow, FirstPlayOffersTheTutorialAndSkipGoesOnWithTheChoice) {
  ASSERT_FALSE(PlayerPreference::didShowTutorial());
  flow->PlayOfflineGame(true);
  ASSERT_TRUE(dialogs.open);
  EXPECT_EQ(dialogs.last().title, Game::GetLocTxt(LKeys::TUTORIAL));
  EXPECT_EQ(dialogs.last().yes, Game::GetLocTxt(LKeys::CONTINUE));
  EXPECT_EQ(dialogs.last().no, Game::GetLocTxt(LKeys::SKIP));
  EXPECT_FALSE(ui.windowOpen);

  dialogs.Answer(false);  // SKIP
  EXPECT_TRUE(PlayerPreference::didShowTutorial());
  EXPECT_FALSE(Game::showingTutorial);
  EXPECT_TRUE(ui.Logged("hide overlay"));
  // ... and the play button's choice goes on: no save, so the stock size is asked.
  EXPECT_TRUE(ui.windowOpen);
  EXPECT_EQ(ui.log.back(), "open cards offline");
  EXPECT_FALSE(Game::useMultiplayerTimer);
  EXPECT_EQ(Game::playMode(), PlayModes::Offline);

  // The offer is not made again.
  ui.windowOpen = false;
  flow->PlayNewOfflineGame();
  EXPECT_TRUE(ui.windowOpen);
  EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(StartFlow, CancellingTheTutorialOfferDoesNothing) {
  flow->PlayOfflineGame(true);
  // The second argument means cancel. A plain false would be SKIP, which marks the tutorial as
  // shown and goes on to the stock sizes.
  dialogs.Answer(false, true);
  EXPECT_FALSE(PlayerPreference::didShowTutorial());
  EXPECT_FALSE(ui.windowOpen);
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(StartFlow, ContinuingStartsTheTutorialGameWithOnlyTheSmallestStock) {
  flow->PlayOfflineGame(true);
  dialogs.Answer(true);  // CONTINUE
  EXPECT_TRUE(Game::showingTutorial);
  EXPECT_EQ(Game::tutorialStep, 0);
  EXPECT_FALSE(PlayerPreference::didShowTutorial());
  EXPECT_TRUE(ui.windowOpen);
  // The restriction comes after the window is opened, hence the last line of the log.
  EXPECT_EQ(ui.log.back(), "only 5");
  // Checks at 0.9 and then 1.1 seconds bracket the delay of the first panel.
  Run(0.9);
  EXPECT_FALSE(ui.Logged("panel 0"));
  Run(0.2);
  EXPECT_TRUE(ui.Logged("panel 0"));

  flow->SelectCardsCount(5);
  EXPECT_TRUE(ui.Logged("all sizes"));
  EXPECT_TRUE(ui.Logged("hide panel 0"));
  EXPECT_FALSE(ui.windowOpen);
  EXPECT_EQ(Game::stockPileCardsCount, 5);
  EXPECT_TRUE(dialogs.loading);
  EXPECT_EQ(dialogs.loadingText, Game::GetLocTxt(LKeys::PLEASEWAIT));
  // The tutorial state goes with the player into the game scene.
  EXPECT_TRUE(Game::showingTutorial);
  Run(0.4);
  EXPECT_FALSE(ui.Logged("load game scene"));
  Run(0.2);
  EXPECT_TRUE(ui.Logged("load game scene"));
  EXPECT_TRUE(Game::isNewGame);
  EXPECT_FALSE(Game::saveLoadedGame);
}

TEST_F(StartFlow, SavedGameOffersResumeOrNewAndTheNewGameButtonSkipsTheQuestion) {
  MakeSavedGame();
  ASSERT_TRUE(flow->SavedGameAvailable());

  flow->PlayNewOfflineGame();
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(ui.windowOpen);
  // Reset by hand, since nothing closed the window here and the next check would still see it
  // open.
  ui.windowOpen = false;

  flow->PlayOfflineGame(true);
  ASSERT_TRUE(dialogs.open);
  EXPECT_EQ(dialogs.last().title, Game::GetLocTxt(LKeys::RESUMEGAME));
  EXPECT_TRUE(dialogs.last().showCancelButton);
  dialogs.Answer(false, true);  // cancel: nothing
  EXPECT_FALSE(ui.windowOpen);
  EXPECT_FALSE(dialogs.loading);

  flow->PlayOfflineGame(true);
  dialogs.Answer(false);  // NEWGAME
  EXPECT_TRUE(ui.windowOpen);
  ui.windowOpen = false;

  flow->PlayOfflineGame(true);
  dialogs.Answer(true);  // RESUME
  EXPECT_TRUE(Game::saveLoadedGame);
  // A resumed game sets isNewGame as well, so saveLoadedGame is what tells the two starts apart.
  EXPECT_TRUE(Game::isNewGame);
  EXPECT_EQ(Game::playMode(), PlayModes::Offline);
  EXPECT_TRUE(dialogs.loading);
  Run(0.6);
  EXPECT_EQ(ui.log.back(), "load game scene");
}

TEST_F(StartFlow, DamagedSaveCountsAsNone) {
  PlayerPreference::didShowTutorial(true);
  // The text is well-formed JSON, so being parseable is not enough to count as a saved game.
  ASSERT_FALSE(saves->Save(ZindleGameManager::SAVEDGAMEKEY, "{\"not\": \"a game\"}"));
  EXPECT_FALSE(flow->SavedGameAvailable());
  flow->PlayOfflineGame(true);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(ui.windowOpen);
}

TEST_F(StartFlow, OnlyTheOfferedStockSizesStartAGame) {
  PlayerPreference::didShowTutorial(true);
  flow->PlayOfflineGame(true);
  // Values below, between and just above the offered sizes. A refused size leaves the window open,
  // so the loop can go on with the same one.
  for (int bad : {0, 3, 12, 31, -5}) {
    flow->SelectCardsCount(bad);
    EXPECT_TRUE(ui.windowOpen) << bad;
  }
  flow->SelectCardsCount(30);
  EXPECT_EQ(Game::stockPileCardsCount, 30);
  Run(0.6);
  EXPECT_EQ(ui.log.back(), "load game scene");
}

TEST_F(StartFlow, ADroppedWindowCloseStartsNothing) {
  PlayerPreference::didShowTutorial(true);
  flow->PlayOfflineGame(true);
  ui.dropClose = true;
  flow->SelectCardsCount(10);
  Run(1.0);
  EXPECT_FALSE(ui.Logged("load game scene"));
  EXPECT_FALSE(dialogs.loading);
  // The 10 was not taken over: the stock size, the loading display and the scene load all wait for
  // the window to report that it closed.
  EXPECT_EQ(Game::stockPileCardsCount, 5);
}

TEST_F(StartFlow, HowToPlayStartsTheTutorialAndClosingTheWindowEndsIt) {
  flow->ShowHowToPlay();
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(Game::showTutFromSettings);
  EXPECT_TRUE(Game::showingTutorial);
  EXPECT_TRUE(ui.windowOpen);
  // Long enough for panel 0 to appear, so that closing has a panel to hide.
  Run(1.1);
  flow->CloseSelectCardsWindow();
  EXPECT_FALSE(ui.windowOpen);
  EXPECT_FALSE(Game::showTutFromSettings);
  EXPECT_FALSE(Game::showingTutorial);
  EXPECT_TRUE(PlayerPreference::didShowTutorial());
  EXPECT_TRUE(ui.Logged("hide panel 0"));
  // Exactly two more calls follow the restoring of the sizes: in a log of eight lines it is at
  // index 5. A further screen call after it would shift this position.
  EXPECT_EQ(ui.log[ui.log.size() - 3], "all sizes");
}

TEST_F(StartFlow, PendingLoadsEndWithTheFlow) {
  PlayerPreference::didShowTutorial(true);
  flow->PlayOfflineGame(true);
  flow->SelectCardsCount(5);
  // The load is already scheduled at this point; cancelling must drop it before its half second is
  // up.
  flow->CanceAllInvokes();
  Run(1.0);
  EXPECT_FALSE(ui.Logged("load game scene"));

  flow->PlayOfflineGame(true);
  flow->SelectCardsCount(5);
  // The scheduler outlives the flow, so a load still pending must go with it and not run for a
  // destroyed object.
  flow.reset();
  Run(1.0);
  EXPECT_FALSE(ui.Logged("load game scene"));
}

TEST_F(StartFlow, TimerSwitchFlipsAndShowsItsState) {
  Game::useMultiplayerTimer = false;
  flow->ToggleUseGameTimer();
  EXPECT_TRUE(Game::useMultiplayerTimer);
  EXPECT_EQ(ui.log.back(), "timer ON");
  flow->ToggleUseGameTimer();
  EXPECT_EQ(ui.log.back(), "timer OFF");
}

}  // namespace
}  // namespace zindle::testing
