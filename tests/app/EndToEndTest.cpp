// A new player from an empty data folder against a real zindle-server on loopback, through the
// panels only: picks a language, a guest name and an avatar, reaches the main menu, starts an
// offline game of 5 cards, quits it, resumes it from the menu, finishes it, and finds the XP
// and the win on the profile and on the leaderboard.
#include <gtest/gtest.h>

#include "app/HouseAdView.h"
#include "app/OnlineFixture.h"
#include "app/UILeaderboardPanel.h"
#include "backend/BackendManager.h"
#include "backend/ServerHarness.h"
#include "engine/screens/UIWindow.h"
#include "game/ZindleGameManager.h"
#include "platform/SaveFileStore.h"
#include "table/GameSceneUIController.h"
#include "table/TableAccess.h"

namespace zindle::testing {
namespace {

class EndToEnd : public OnlineIntroTest {
 protected:
  void SetUp() override {
    // A deal the device's player wins. Every button that appears draws its pop-in time from the
    // same generator, so a button added to the menus can call for another seed.
    seed = 4;
    StartOnline();
  }
  bool InGame() const {
    return engine->Scenes().IsLoaded(std::string(Game::GAMESCENENAME)) && ZindleGameManager::instance &&
           ZindleGameManager::instance->gameInstance() && !DialogBox::showingLoadingScreen();
  }
  void QuitTheGame() {
    Tap("PauseButton");
    ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::PauseScreen && !Game::tweeningUI; }, 3));
    Tap("QuitButton");
    Answer(true);
    CloseTheAdOnTheWayOut();
  }
  // The full-screen ad after a quit is closed as a player closes it.
  void CloseTheAdOnTheWayOut() {
    if (WaitUntil([&] { return services->adView()->videoShowing(); }, 2)) {
      Frames(services->adNetwork().settings().interstitialSkipAfter);
      Tap(services->adView()->skipButton());
    }
  }
};

TEST_F(EndToEnd, NewPlayerPlaysQuitsResumesFinishesAndSeesTheResult) {
  // ---- first launch: language, name and avatar, login
  Frames(2.1);
  ASSERT_EQ(Game::uiScreen, UIScreens::LoginScreen);
  Tap("Lang_en");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
  Type("NameField", "Robin Hood");
  Tap("SubmitButton");
  ASSERT_TRUE(DialogShowing()) << "a name without an avatar is refused";
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::CHOOSESUITABLEAVATAR));
  Answer(true);
  Tap("GuestAvatar3");
  Tap("SubmitButton");
  ASSERT_TRUE(WaitUntil([&] { return AtMainMenu(); }, 60, 30))
      << "the login did not reach the main menu; screen " << static_cast<int>(Game::uiScreen) << ", dialog '"
      << DialogBody() << "'";
  BackendManager* backend = services->backend();
  ASSERT_TRUE(backend && backend->loggedInToCurrentSession());
  EXPECT_TRUE(PlayerPreference::isLoggedIn());
  EXPECT_EQ(Intro()->mainMenuProfileNameLabel->GetText(), "Robin");
  EXPECT_EQ(PlayerPreference::avatarIndex(), 3);
  const int xpBefore = PlayerProfile::playerXP();

  // ---- an offline game of 5 cards, after the tutorial offer is skipped
  Tap("PlayButton");
  ASSERT_TRUE(DialogShowing());
  Answer(false);  // SKIP
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow) && !Game::tweeningUI; }, 3));
  Tap("Cards5");
  ASSERT_TRUE(WaitUntil([&] { return InGame(); }, 10, 20));
  Frames(3.0);  // the deal and the first turns
  ZindleGame* game = ZindleGameManager::instance->gameInstance();
  ASSERT_EQ(game->players().size(), 4u);
  const PlayerPtr local = LocalModelPlayer();
  ASSERT_TRUE(local);
  EXPECT_EQ(local->StockPile().size(), 5u);

  // ---- quit mid-game: the save stays and the menu comes back without the splash
  QuitTheGame();
  ASSERT_TRUE(WaitUntil([&] { return AtMainMenu(); }, 20, 20));
  EXPECT_FALSE(Visible("SplashScreen"));
  SaveFileStore saves(SaveFileStore::DefaultFolder());
  auto saved = ZindleGameManager::ReadSavedGame(saves);
  ASSERT_TRUE(saved) << "quitting left no saved game";

  // ---- resume it from the menu; this time the device's seat plays itself, by pointer drags
  TableSceneSettings::autoplay = true;
  Tap("PlayButton");
  ASSERT_TRUE(DialogShowing());
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::DOYOUWANTLOADTHEGAME));
  Answer(true);  // RESUME
  ASSERT_TRUE(WaitUntil([&] { return InGame(); }, 10, 20));
  EXPECT_TRUE(Game::saveLoadedGame || ZindleGameManager::instance->gameInstance());
  const PlayerPtr resumed = LocalModelPlayer();
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->StockPile().size(), saved->players()[static_cast<std::size_t>(resumed->id())]->StockPile().size());

  // ---- to the end of the game
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::GameOverScreen && !Game::tweeningUI; }, 3 * 3600, 600))
      << "the game did not end";
  bool won = false;
  for (const PlayerPtr& p : ZindleGameManager::instance->gameInstance()->players())
    if (p->playerType() == PlayerType::LocalPlayer) won = p->StockPile().empty();
  TableSceneSettings::autoplay = false;
  Tap("HomeButton");
  Answer(true);
  CloseTheAdOnTheWayOut();
  ASSERT_TRUE(WaitUntil([&] { return AtMainMenu(); }, 20, 20));

  // ---- the profile shows the XP and the win
  const int expectedXP = xpBefore + 100 + 100 + (won ? 200 : 50);  // two game starts and the end
  EXPECT_EQ(PlayerProfile::playerXP(), expectedXP);
  Tap("PlayerProfileButton");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::ProfileWindow) && !Game::tweeningUI; }, 3));
  EXPECT_EQ(Intro()->profileWindowWinCountLabel->GetText(), won ? "1" : "0");
  EXPECT_EQ(Intro()->profileWindowGamePlayedStatsLabel->GetText(), "1");  // a resumed game is not counted again
  EXPECT_NE(Intro()->profileWindowPlayerLevelLabel->GetText().find("XP      : " + std::to_string(expectedXP)),
            std::string::npos)
      << Intro()->profileWindowPlayerLevelLabel->GetText();
  EXPECT_TRUE(won) << "this seed should let the device's player win";
  Back();

  // ---- and the leaderboard has the player with the win, once the service has the statistic
  int allTime = -1, weekly = -1;
  ASSERT_TRUE(WaitUntil([&] {
    if (allTime == (won ? 1 : 0) && weekly == allTime) return true;
    backend->GetPlayerStatistic(std::string(Game::HIGHSCORELEADERBOARD), [&](bool, int v) { allTime = v; });
    backend->GetPlayerStatistic(std::string(Game::WEEKLYLEADERBOARD), [&](bool, int v) { weekly = v; });
    Frames(0.5);
    return false;
  }, 60, 20)) << server->Admin({"show-account", PlayerProfile::backendID()}).out << " allTime " << allTime << " weekly " << weekly;
  Tap("LeaderboardButton");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->leaderboardPanel->loaded(UILeaderboardPanel::Board::AllTime); }, 10, 20));
  Frames(0.3);
  const auto rows = Intro()->leaderboardPanel->rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0]->isLocalPlayer());
  EXPECT_EQ(rows[0]->nameLabel()->GetText(), Game::GetLocTxt(LKeys::YOU));
  EXPECT_EQ(rows[0]->standingLabel()->GetText(), "1");
  EXPECT_EQ(rows[0]->scoreLabel()->GetText(), won ? "1" : "0");
  Tap("WeeklyTab");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->leaderboardPanel->loaded(UILeaderboardPanel::Board::Weekly); }, 10, 20));
  Frames(0.3);
  ASSERT_EQ(Intro()->leaderboardPanel->rows().size(), 1u);
  EXPECT_EQ(Intro()->leaderboardPanel->rows()[0]->scoreLabel()->GetText(), won ? "1" : "0");
}

}  // namespace
}  // namespace zindle::testing
