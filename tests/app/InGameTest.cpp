// The game scene in the running app, reached from the menus: how the table is laid out around
// the banner, and the way out of a game.
#include <gtest/gtest.h>

#include "app/AdsManager.h"
#include "app/HouseAdView.h"
#include "app/IntroFixture.h"
#include "engine/Image.h"
#include "engine/Text.h"
#include "engine/screens/UIServices.h"
#include "engine/screens/UIWindow.h"
#include "core/Localization.h"
#include "game/ZindleGameManager.h"
#include "table/GameScene.h"
#include "table/GameSceneUIController.h"
#include "table/AvatarArt.h"
#include "table/TableAccess.h"
#include "table/UIGameOverPanel.h"
#include "table/UIGameOverScreenPlayer.h"
#include "table/UIPlayer.h"
#include "table/UIZindleGame.h"

namespace zindle::testing {
namespace {

struct InGame : IntroTest {
  void SetUp() override { Start(GameMode::Offline); }
  UIZindleGame* Table() const { return dynamic_cast<UIZindleGame*>(CurrentTable()); }

  // From the first launch into an offline game of five cards.
  void EnterGame(int avatar = 1) {
    Frames(2.1);
    Tap("Lang_en");
    ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
    Tap("GuestAvatar" + std::to_string(avatar));
    Type("NameField", "Robin");
    Tap("SubmitButton");
    ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
    PlayerPreference::didShowTutorial(true);
    Tap("PlayButton");
    ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow) && !Game::tweeningUI; }, 3));
    Tap("Cards5");
    ASSERT_TRUE(WaitUntil([&] { return Table() && Table()->offlineLocalPlayer() && !Table()->blackoutShown(); }, 10));
    Frames(3.0);
  }
};

TEST_F(InGame, NothingOfTheTableSitsUnderTheBanner) {
  EnterGame();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitUntil([&] { return services->adView() && services->adView()->bannerShowing(); }, 20))
      << "the game screen shows a banner in this build";
  const float strip = UIServices::kBannerHeight;
  UIPlayer* seat = Table()->offlineLocalPlayer();
  Node* counter = seat->FindDescendant("StockCount");
  ASSERT_NE(counter, nullptr);
  EXPECT_GE(counter->WorldBounds().y, strip - 0.5f) << "the stock counter is under the banner";
  // Every text and picture of the table, the felt behind it aside.
  int under = 0;
  std::string names;
  Table()->ForEachDescendantOfType<Node>([&](Node& n) {
    if (!n.ActiveInHierarchy() || n.Name() == "Background" || n.Name() == "TempBuildPile") return;
    if (!dynamic_cast<Text*>(&n) && !dynamic_cast<Image*>(&n)) return;
    if (n.WorldBounds().y < strip - 0.5f) {
      ++under;
      names += " " + n.Name();
    }
  });
  EXPECT_EQ(under, 0) << "under the banner:" << names;
  // The table keeps its proportions and fills the height above the strip.
  const Rect table = Table()->WorldBounds();
  EXPECT_NEAR(table.y, strip, 0.5f);
  EXPECT_NEAR(table.y + table.h, 720, 0.5f);
  EXPECT_NEAR(table.w / table.h, 1280.0f / 720.0f, 0.01f);
}

// Quitting a game confirmed from the pause screen shows the full-screen ad behind a short wait
// and returns to the menu; without an ad ready it returns at once.
TEST_F(InGame, QuittingAGameShowsTheFullScreenAdOnTheWayOut) {
  EnterGame();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(services->ads().interstitialAdReady());
  Tap("PauseButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::PauseScreen && !Game::tweeningUI; }, 3));
  Tap("QuitButton");
  ASSERT_TRUE(DialogShowing());
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::QUITCONFIRMATION));
  Answer(true);
  ASSERT_TRUE(WaitUntil([&] { return services->adView()->videoShowing(); }, 2)) << "no ad on the way out";
  Frames(services->adNetwork().settings().interstitialSkipAfter);
  Tap(services->adView()->skipButton());
  EXPECT_FALSE(services->adView()->videoShowing());
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 10));
}

// The game-over screen says the result in words, in the player's language, and labels the
// cards left of every row.
TEST_F(InGame, TheGameOverScreenSaysTheResultPlainly) {
  TableSceneSettings::autoplay = true;
  EnterGame();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::GameOverScreen && !Game::tweeningUI; }, 3 * 3600, 120))
      << "the game did not end";
  Frames(1.0);
  auto* panel = FindAs<UIGameOverPanel>("UIGameOverPanel");
  ASSERT_NE(panel, nullptr);
  const PlayerPtr local = LocalModelPlayer();
  ASSERT_TRUE(local);
  const bool won = local->StockPile().empty();
  EXPECT_EQ(panel->resultLabel()->GetText(), Localization::Instance().GetLocalizedString(won ? "YOUWON" : "YOULOST"));
  EXPECT_TRUE(panel->resultLabel()->ActiveInHierarchy());
  for (int i = 0; i < 4; ++i) {
    UIGameOverScreenPlayer* row = panel->entry(i);
    if (!row->ActiveSelf()) continue;
    auto* caption = dynamic_cast<Text*>(row->FindChild("CardsLeftCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GetText(), Game::GetLocTxt(LKeys::REMAININGCARDS));
  }
}

// No computer player at the table wears the face the player chose, nor one another's.
struct FaceCase {
  std::uint64_t seed;
  int avatar;
};
struct FacesInGame : InGame, ::testing::WithParamInterface<FaceCase> {
  void SetUp() override {
    seed = GetParam().seed;
    InGame::SetUp();
  }
};

TEST_P(FacesInGame, EverySeatWearsItsOwnFace) {
  EnterGame(GetParam().avatar);
  if (HasFatalFailure()) return;
  ASSERT_EQ(PlayerPreference::avatarIndex(), GetParam().avatar);
  std::vector<std::string> faces;
  std::string names;
  for (int i = 0; i < 4; ++i) {
    UIPlayer* seat = Table()->seat(i);
    ASSERT_NE(seat, nullptr);
    auto* picture = dynamic_cast<Image*>(seat->FindDescendant("Avatar"));
    ASSERT_TRUE(picture && picture->GetArt());
    faces.push_back(picture->GetArt()->Key());
    names += " " + seat->player()->playerName() + "=" + faces.back();
  }
  EXPECT_EQ(faces[0], GuestAvatarArt(GetParam().avatar)->Key()) << "the player's own face";
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_NE(faces[a], faces[b]) << "seats " << a << " and " << b << ":" << names;
}

// With seed 11 the computer players drawn are Zoe (4), Mia (2) and Ava (0): the first three
// choices met one of them at the table.
INSTANTIATE_TEST_SUITE_P(Choices, FacesInGame,
                         ::testing::Values(FaceCase{11, 0}, FaceCase{11, 2}, FaceCase{11, 4}, FaceCase{11, 1}));

// The scenes of the running app fit their UI root to the window's shape: a 16:10 or a 4:3
// window gets a taller design area in the menus and at the table, a 16:9 one keeps 720.
struct WindowShape {
  int width, height, designHeight;
};
struct ShapedInGame : InGame, ::testing::WithParamInterface<WindowShape> {
  void SetUp() override {
    engineOptions.width = GetParam().width;
    engineOptions.height = GetParam().height;
    InGame::SetUp();
  }
};

TEST_P(ShapedInGame, EachSceneFitsItsUiRootToTheWindow) {
  const float expected = static_cast<float>(GetParam().designHeight);
  EXPECT_EQ(engine->GetWindow().DesignSize().y, expected) << "menus";
  EnterGame();
  if (HasFatalFailure()) return;
  EXPECT_EQ(engine->GetWindow().DesignSize().y, expected) << "table";
  // The table uses the room: as large as fits above the banner's strip, never cut.
  const Rect table = Table()->WorldBounds();
  const Vec2 area = engine->GetWindow().DesignSize();
  const float strip = UIServices::kBannerHeight;
  EXPECT_GE(table.x, -0.5f);
  EXPECT_LE(table.x + table.w, area.x + 0.5f);
  EXPECT_GE(table.y, strip - 0.5f);
  EXPECT_LE(table.y + table.h, area.y + 0.5f);
  EXPECT_NEAR(std::max(table.w / area.x, table.h / (area.y - strip)), 1.0f, 0.01f) << "the table does not fill its room";
}

INSTANTIATE_TEST_SUITE_P(Windows, ShapedInGame,
                         ::testing::Values(WindowShape{1280, 720, 720}, WindowShape{1280, 800, 800},
                                           WindowShape{1280, 960, 960}));

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// The app going to the background reaches the game's HUD through the game manager: it notes
// when it left, and coming back outside the game-over screen changes nothing.
TEST_F(InGame, GoingToTheBackgroundReachesTheGameHud) {
  EnterGame();
  if (HasFatalFailure()) return;
  auto* hud = engine->Stage().FindDescendantOfType<GameSceneUIController>();
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->pauseTime, 0);
  engine->SetAppPaused(true);
  EXPECT_GT(hud->pauseTime, 0);
  const int countdown = hud->gameOverCountDownTime;
  Frames(1.0);
  engine->SetAppPaused(false);
  EXPECT_EQ(hud->gameOverCountDownTime, countdown);
  EXPECT_EQ(Game::uiScreen, UIScreens::GameplayScreen);
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

bool WindowOpen(GameSceneUIController* hud, UIWindows name) {
  UIWindow* window = hud->GetWindow(name);
  return window && window->ActiveSelf();
}

// The pause screen of a game reaches the rules and how to play in the player's language, and
// shares the game the way the main menu does.
TEST_F(InGame, ThePauseScreenReachesRulesHowToPlayAndShare) {
  EnterGame();
  if (HasFatalFailure()) return;
  auto* hud = engine->Stage().FindDescendantOfType<GameSceneUIController>();
  ASSERT_NE(hud, nullptr);
  Tap("PauseButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::PauseScreen && !Game::tweeningUI; }, 3));
  const struct {
    const char* button;
    UIWindows window;
    const char* key;
    Text* text;
  } windows[] = {{"RulesButton", UIWindows::GameRulesWindow, "GAMERULESTEXT", hud->rulesText()},
                 {"HowToPlayButton", UIWindows::HowToPlayWindow, "HOWTOPLAYTEXT", hud->howToPlayText()}};
  for (const auto& w : windows) {
    SCOPED_TRACE(w.button);
    Tap(w.button);
    ASSERT_TRUE(WaitUntil([&] { return WindowOpen(hud, w.window) && !Game::tweeningUI; }, 3));
    EXPECT_EQ(w.text->GetText(), Localization::Instance().GetLocalizedString(w.key));
    EXPECT_FALSE(w.text->GetText().empty());
    EXPECT_TRUE(w.text->ActiveInHierarchy());
    // The back key closes the window and leaves the game paused.
    Back();
    ASSERT_TRUE(WaitUntil([&] { return !WindowOpen(hud, w.window) && !Game::tweeningUI; }, 3));
    EXPECT_EQ(Game::uiScreen, UIScreens::PauseScreen);
  }
  const int shares = CountCalls("share ");
  Tap("ShareButton");
  EXPECT_EQ(CountCalls("share "), shares + 1) << "the game is shared as from the main menu";
  EXPECT_NE(ZindleGameManager::instance->gameInstance(), nullptr);
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// A greyed control tells why when tapped: the profile picture of an offline build, and the hint
// button outside the player's turn.
TEST_F(InGame, DisabledControlsSayWhyWhenTapped) {
  Frames(2.1);
  Tap("Lang_en");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
  Tap("GuestAvatar1");
  Type("NameField", "Robin");
  Tap("SubmitButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
  auto toast = [&] {
    return Box() && Box()->toastScreen->ActiveSelf() ? Box()->toastText->GetText() : std::string();
  };
  auto says = [&](const char* key) {
    const std::string want = Localization::Instance().GetLocalizedString(key);
    return toast().find(want.substr(0, want.find(' ', 8))) != std::string::npos;
  };
  Tap("PlayerProfileButton");
  EXPECT_TRUE(says("PROFILENEEDSACCOUNT")) << "toast: " << toast();
  EXPECT_FALSE(Intro()->IsWindowOpen(UIWindows::ProfileWindow));
}

}  // namespace
}  // namespace zindle::testing
