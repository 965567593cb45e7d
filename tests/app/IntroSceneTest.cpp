// The intro scene in an offline build, played through its panels: the first launch, the main
// menu, settings, the back key, rate-us, the free-coins video and the way into a game.
#include <gtest/gtest.h>

#include <chrono>

#include "app/AdsManager.h"
#include "app/FortuneWheelManager.h"
#include "app/HouseAdView.h"
#include "app/IntroFixture.h"
#include "app/MenuRules.h"
#include "app/MenuWidgets.h"
#include "app/UIFortuneWheelWindow.h"
#include "backend/Achievement.h"
#include "core/ExtensionUtils.h"
#include "engine/InputField.h"
#include "engine/screens/UIWindow.h"
#include "engine/styles/ResetScrollView.h"
#include "engine/styles/UIFlashAnimation.h"
#include "table/AvatarArt.h"

namespace zindle::testing {
namespace {

struct IntroOffline : IntroTest {
  void SetUp() override { Start(GameMode::Offline); }
  // From the splash to the main menu as a first-time player.
  void FirstLaunch(const std::string& name = "Robin") {
    Frames(2.1);
    ASSERT_EQ(Game::uiScreen, UIScreens::SplashScreen) << "an offline build has no login screen";
    Tap("Lang_en");
    ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
    Tap("GuestAvatar1");
    Type("NameField", name);
    Tap("SubmitButton");
    ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
  }
};

TEST(MenuRulesTest, NamesAreCleanedAndCut) {
  EXPECT_EQ(MenuRules::CleanPlayerName("  Jo  Ann! "), "Jo Ann");
  EXPECT_EQ(MenuRules::FirstWord(MenuRules::CleanPlayerName("  Jo  Ann! ")), "Jo");
  EXPECT_EQ(MenuRules::CleanPlayerName("J!o"), "Jo");
  EXPECT_EQ(MenuRules::CleanPlayerName("\t\n"), "");
  EXPECT_EQ(MenuRules::CleanPlayerName("Zo\xC3\xAB 42"), "Zo 42");  // letters beyond ASCII go
  EXPECT_EQ(MenuRules::CleanPlayerName("a\tb\n\nc"), "a b c");
}

TEST(MenuRulesTest, RateUsEveryFifthLaunchOnce) {
  struct Case {
    int launch;
    bool reachable, rated, window, asked, ask;
  };
  const Case cases[] = {{5, true, false, false, false, true},   {6, true, false, false, false, false},
                        {10, true, false, false, false, true},  {0, true, false, false, false, false},
                        {5, false, false, false, false, false}, {5, true, true, false, false, false},
                        {5, true, false, true, false, false},   {5, true, false, false, true, false}};
  for (const Case& c : cases)
    EXPECT_EQ(MenuRules::ShouldAskToRate(c.launch, c.reachable, c.rated, c.window, c.asked), c.ask) << c.launch;
  EXPECT_EQ(MenuRules::StoreListingUrl("https://s.example/app", "org.zindle game"),
            "https://s.example/app?id=org.zindle%20game");
}

TEST_F(IntroOffline, FirstLaunchAsksLanguageNameAndAvatarThenOpensTheMainMenu) {
  EXPECT_EQ(Game::uiScreen, UIScreens::SplashScreen);
  EXPECT_TRUE(Visible("SplashScreen"));
  Frames(2.1);
  // An offline build asks on the splash, and the guest window follows: no login screen.
  EXPECT_EQ(Game::uiScreen, UIScreens::SplashScreen);
  EXPECT_FALSE(Visible("LoginScreen"));
  EXPECT_TRUE(Visible("SelectLangButtons"));
  EXPECT_FALSE(Visible("SplashArt")) << "the card fan makes room for the languages";
  Tap("Lang_de");
  EXPECT_TRUE(PlayerPreference::defaultLangSelected());
  EXPECT_EQ(PlayerPreference::defaultSelectedLangCode(), LanguageCode::de);
  EXPECT_EQ(Localization::Instance().CurrentLanguage(), LanguageCode::de);
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
  EXPECT_FALSE(Visible("SelectLangButtons"));
  EXPECT_EQ(Game::uiScreen, UIScreens::SplashScreen);
  EXPECT_FALSE(Visible("LoginScreen"));
  EXPECT_EQ(FindAs<InputField>("NameField")->Placeholder()->GetText(), Game::GetLocTxt(LKeys::ENTERTHEGUESTNAME))
      << "the field's hint is in the language picked";
  EXPECT_NE(Game::GetLocTxt(LKeys::ENTERTHEGUESTNAME), "Enter your name");

  Tap("GuestAvatar2");
  EXPECT_EQ(PlayerPreference::avatarIndex(), 2);
  Type("NameField", "J!o");
  Tap("SubmitButton");
  ASSERT_TRUE(DialogShowing());
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::PLAYERNAMEERROR));
  Answer(true);
  EXPECT_FALSE(PlayerPreference::isLoggedIn());

  FindAs<InputField>("NameField")->SetText("");
  Type("NameField", "  Jo  Ann! ");
  Tap("SubmitButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
  EXPECT_EQ(PlayerPreference::playerName(), "Jo");
  EXPECT_TRUE(PlayerPreference::isLoggedIn());
  EXPECT_EQ(Intro()->mainMenuProfileNameLabel->GetText(), "Jo");
  // An offline build hides what needs the account.
  EXPECT_FALSE(Visible("LeaderboardButton"));
  EXPECT_FALSE(Visible("ShareButton"));
  EXPECT_FALSE(Visible("PlayOnlineButton")) << "rooms need the room service";
  EXPECT_FALSE(Find("LogoutButton")->ActiveSelf());
  EXPECT_TRUE(Visible("LuckyDrawButton"));
}

// A language picked before (a first launch left at the guest window) is not asked again: the
// splash opens the guest window itself.
TEST_F(IntroTest, AnOfflineFirstLaunchWithALanguageOpensTheGuestWindowOverTheSplash) {
  Start(GameMode::Offline);
  PlayerPreference::defaultLangSelected(true);  // while the splash shows
  Frames(2.1);
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
  EXPECT_EQ(Game::uiScreen, UIScreens::SplashScreen);
  EXPECT_FALSE(Visible("LoginScreen"));
  EXPECT_FALSE(Visible("SelectLangButtons"));
}

TEST_F(IntroOffline, AKnownPlayerGoesFromTheSplashStraightToTheMenu) {
  services.reset();
  engine.reset();
  // A second run: the player has picked everything before.
  PlayerPreference::isLoggedIn(true);
  PlayerPreference::defaultLangSelected(true);
  PlayerPreference::playerName("Robin");
  Start(GameMode::Offline);
  PlayerPreference::isLoggedIn(true);
  PlayerPreference::defaultLangSelected(true);
  PlayerPreference::playerName("Robin");
  Frames(2.1);
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen; }, 2));
  EXPECT_FALSE(Intro()->IsWindowOpen(UIWindows::GuestLoginWindow));
  EXPECT_EQ(Intro()->mainMenuProfileNameLabel->GetText(), "Robin");
}

TEST_F(IntroOffline, BackKeyClosesTheCardsWindowOnlyThenAsksToQuit) {
  FirstLaunch();
  PlayerPreference::didShowTutorial(true);
  Tap("PlayButton");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow) && !Game::tweeningUI; }, 3));
  Back();
  ASSERT_TRUE(WaitUntil([&] { return !Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow) && !Game::tweeningUI; }, 3));
  EXPECT_FALSE(DialogShowing());
  EXPECT_EQ(Game::uiScreen, UIScreens::MainMenuScreen);

  // The question comes first, even with the exit ad loaded; cancelling shows no ad.
  ASSERT_TRUE(services->ads().androidExitInterstitialAdReady());
  Back();
  ASSERT_TRUE(DialogShowing()) << "the player did not see the question first";
  EXPECT_FALSE(services->adView()->videoShowing());
  EXPECT_FALSE(DialogBox::showingLoadingScreen());
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::QUITCONFIRMATION));
  Back();  // the back key cancels the dialog
  EXPECT_FALSE(DialogShowing());
  Frames(2.0);
  EXPECT_FALSE(services->adView()->videoShowing());
  EXPECT_EQ(CountCalls("quit"), 0);
  // Asked again and confirmed: a short wait, the exit ad, and the app closes when it has gone.
  Back();
  ASSERT_TRUE(DialogShowing());
  Answer(true);
  EXPECT_EQ(CountCalls("quit"), 0);
  Frames(1.1);
  ASSERT_TRUE(services->adView()->videoShowing());
  EXPECT_EQ(CountCalls("quit"), 0);
  Frames(services->adNetwork().settings().interstitialSkipAfter);
  Tap(services->adView()->skipButton());
  EXPECT_FALSE(services->adView()->videoShowing());
  EXPECT_EQ(CountCalls("quit"), 1);
}

TEST_F(IntroOffline, SettingsSwitchLanguageAndSoundAndBackReturnsToTheMenu) {
  FirstLaunch();
  auto* title = dynamic_cast<LocalizedText*>(Find("SettingsButton")->FindChild("Label"));
  ASSERT_NE(title, nullptr);
  const int englishSize = title->FontSize();
  Tap("SettingsButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::SettingsScreen && !Game::tweeningUI; }, 3));
  const bool music = PlayerPreference::isMusicEnabled();
  Tap("MusicToggle");
  EXPECT_EQ(PlayerPreference::isMusicEnabled(), !music);
  EXPECT_EQ(Intro()->toggleMusicTickMark->ActiveSelf(), !music);

  Tap("SettingsLang_fr");
  EXPECT_EQ(Localization::Instance().CurrentLanguage(), LanguageCode::fr);
  EXPECT_EQ(PlayerPreference::defaultSelectedLangCode(), LanguageCode::fr);
  // The selected language's button is highlighted.
  EXPECT_EQ(Intro()->langButtons[1]->ButtonText()->GetColor(), Intro()->langSelectedColor);
  EXPECT_EQ(Intro()->langButtons[0]->ButtonText()->GetColor(), Intro()->langDeselectedColor);

  Back();
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
  EXPECT_EQ(title->GetText(), Game::GetLocTxt(LKeys::SETTINGS));
  EXPECT_EQ(title->FontSize(), englishSize - 5);
}

TEST_F(IntroOffline, RateUsIsAskedOnTheFifthLaunchOnly) {
  PlayerPreference::launchCount(5);
  FirstLaunch();
  Frames(3.5);
  ASSERT_TRUE(DialogShowing());
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::RATEUSREQUEST));
  Answer(true);  // RATENOW
  EXPECT_TRUE(PlayerPreference::didRate());
  ASSERT_EQ(CountCalls("open "), 1);
  EXPECT_EQ(services->platformCalls().back(), "open " + MenuRules::StoreListingUrl(services->options().storeUrl,
                                                                                      GameData::Current().bundleIdentifier));

  // Back at the menu in the same run: not again.
  Tap("SettingsButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::SettingsScreen && !Game::tweeningUI; }, 3));
  Back();
  Frames(4.0);
  EXPECT_FALSE(DialogShowing());
}

TEST_F(IntroOffline, RateUsIsNotAskedOnTheSixthLaunch) {
  PlayerPreference::launchCount(6);
  FirstLaunch();
  Frames(4.0);
  EXPECT_FALSE(DialogShowing());
}

TEST_F(IntroOffline, FreeCoinsVideoPlaysToItsEndAndPaysOnce) {
  FirstLaunch();
  auto coins = [] { return std::max(PlayerProfile::totalCoins(), 0); };
  const int before = coins();
  ASSERT_TRUE(WaitUntil([&] { return services->ads().rewardVideoReady(); }, 5));
  Frames(5.0);  // the next readiness report switches the button on
  EXPECT_EQ(Intro()->freeChipsClip(), "FreeChips");
  Tap("FreeChipsButton");
  ASSERT_TRUE(DialogShowing());
  Answer(true);  // WATCH
  HouseAdView* video = services->adView();
  ASSERT_TRUE(video->videoShowing());
  EXPECT_TRUE(video->skipButton()->ActiveSelf());  // a rewarded video can be skipped, unpaid
  ASSERT_TRUE(WaitUntil([&] { return !video->videoShowing(); }, services->adNetwork().settings().rewardedSeconds + 1));
  Frames(0.2);
  ASSERT_TRUE(DialogShowing());
  EXPECT_EQ(coins(), before);
  Answer(true);
  EXPECT_EQ(coins(), before + GameData::Current().rewardAdCoins);
  Frames(2.0);
  EXPECT_EQ(coins(), before + GameData::Current().rewardAdCoins);
}

TEST_F(IntroOffline, LuckyDrawWindowShowsTheWheelAndItsCountdown) {
  FirstLaunch();
  Tap("LuckyDrawButton");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::DailyRewardWindow) && !Game::tweeningUI; }, 3));
  auto* window = Intro()->freeRewardWindow;
  ASSERT_NE(window, nullptr);
  Frames(0.1);
  // A new player's first free spin is there at once (the wheel's own tests spin it and count down).
  EXPECT_EQ(window->NextFreeTurnTimerText()->GetText(), Game::GetLocTxt(LKeys::READY));
  auto* free = FindAs<UIButton>("FreeTurnButton");
  ASSERT_NE(free, nullptr);
  EXPECT_TRUE(free->ActiveInHierarchy());
  EXPECT_FALSE(window->PaidTurnButton()->ActiveSelf());
  Back();
  ASSERT_TRUE(WaitUntil([&] { return !Intro()->IsWindowOpen(UIWindows::DailyRewardWindow) && !Game::tweeningUI; }, 3));
}

TEST_F(IntroOffline, PlayOffersTheTutorialThenTheStockSizeThenLoadsTheGame) {
  FirstLaunch();
  Tap("PlayButton");
  ASSERT_TRUE(DialogShowing());
  EXPECT_EQ(DialogTitle(), Dialog::ToUpper(Game::GetLocTxt(LKeys::TUTORIAL)));
  Answer(false);  // SKIP
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow) && !Game::tweeningUI; }, 3));
  Tap("Cards5");
  ASSERT_TRUE(WaitUntil([&] { return engine->Scenes().IsLoaded(std::string(Game::GAMESCENENAME)); }, 3));
  EXPECT_EQ(Game::stockPileCardsCount, 5);
  EXPECT_EQ(Game::playMode(), PlayModes::Offline);
  EXPECT_TRUE(engine->Scenes().IsLoaded(std::string(Game::GAMESCENEHUDNAME)));
  EXPECT_FALSE(engine->Scenes().IsLoaded(std::string(Game::INTROSCENENAME)));
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// The avatar picked on the first launch is the one the main menu shows, drawn as the table
// draws it.
TEST_F(IntroOffline, TheChosenAvatarShowsInTheMenus) {
  Frames(2.1);
  Tap("Lang_en");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
  Tap("GuestAvatar2");
  Type("NameField", "Robin");
  Tap("SubmitButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
  auto shows = [](Image* image, int avatar) {
    return image && image->GetArt() && image->GetArt()->Key() == GuestAvatarArt(avatar)->Key();
  };
  EXPECT_TRUE(shows(Intro()->mainMenuProfileImage, 2));
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// The rules are shown in the player's language and follow a change of it.
TEST_F(IntroOffline, TheRulesAreShownInThePlayersLanguage) {
  Frames(2.1);
  Tap("Lang_de");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
  Type("NameField", "Robin");
  // Without an avatar the player is asked for one; none is picked for them.
  Tap("SubmitButton");
  ASSERT_TRUE(DialogShowing());
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::CHOOSESUITABLEAVATAR));
  Answer(true);
  EXPECT_FALSE(PlayerPreference::isLoggedIn());
  Tap("GuestAvatar4");
  Tap("SubmitButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
  Tap("SettingsButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::SettingsScreen && !Game::tweeningUI; }, 3));
  Tap("GameRulesButton");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GameRulesWindow) && !Game::tweeningUI; }, 3));
  auto* rules = FindAs<Text>("Rules");
  ASSERT_NE(rules, nullptr);
  const auto german = Localization::Instance().FindText("GAMERULESTEXT", LanguageCode::de);
  ASSERT_TRUE(german);
  EXPECT_EQ(rules->GetText(), *german);
  Localization::Instance().SetLanguage(LanguageCode::fr);
  Frame();
  EXPECT_EQ(rules->GetText(), *Localization::Instance().FindText("GAMERULESTEXT", LanguageCode::fr));
  EXPECT_EQ(PlayerPreference::avatarIndex(), 4);
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

TEST(MenuRulesTest, ALongNameIsCutWithAnEllipsis) {
  EXPECT_EQ(MenuRules::MenuName("Robin"), "Robin");
  EXPECT_EQ(MenuRules::MenuName("Marian"), "Marian");
  EXPECT_EQ(MenuRules::MenuName("Alexandra"), "Alexa\u2026");
  EXPECT_EQ(MenuRules::MenuName(""), "");
}

// The main menu names what it shows: a long name is cut visibly, the level number has its
// label, and the language in use is marked the first time the settings open.
TEST_F(IntroOffline, TheMainMenuLabelsWhatItShows) {
  FirstLaunch("Alexandra");
  if (HasFatalFailure()) return;
  EXPECT_EQ(Intro()->mainMenuProfileNameLabel->GetText(), "Alexa\u2026");
  EXPECT_EQ(Intro()->mainMenuLevelLabel->GetText().rfind(Game::GetLocTxt(LKeys::LEVEL) + " ", 0), 0u)
      << Intro()->mainMenuLevelLabel->GetText();
  Tap("SettingsButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::SettingsScreen && !Game::tweeningUI; }, 3));
  Frames(1.0);
  auto* english = FindAs<UIButton>("SettingsLang_en");
  auto* french = FindAs<UIButton>("SettingsLang_fr");
  ASSERT_TRUE(english && french && english->ButtonText() && french->ButtonText());
  EXPECT_TRUE(english->ButtonText()->GetColor() == Intro()->langSelectedColor) << "the language in use is not marked";
  EXPECT_FALSE(french->ButtonText()->GetColor() == Intro()->langSelectedColor);
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// Texts in German and French are whole: the play button's label, the standings' ordinals and
// the achievements' titles, not English or glued from two words.
TEST_F(IntroOffline, LabelsStandingsAndAchievementsReadInThePlayersLanguage) {
  Frames(2.1);
  Tap("Lang_de");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
  Tap("GuestAvatar1");
  Type("NameField", "Robin");
  Tap("SubmitButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
  auto* play = dynamic_cast<Text*>(Find("PlayButton")->FindChild("Label"));
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->GetText(), "Einzelspieler");
  EXPECT_EQ(ExtensionUtils::LocalizedOrdinal(1, LanguageCode::de), "1.");
  EXPECT_EQ(ExtensionUtils::LocalizedOrdinal(1, LanguageCode::fr), "1er");
  EXPECT_EQ(ExtensionUtils::LocalizedOrdinal(2, LanguageCode::fr), "2e");
  EXPECT_EQ(ExtensionUtils::LocalizedOrdinal(3, LanguageCode::en), "3rd");
  for (const Achievement& a : DefaultAchievements()) {
    EXPECT_NE(a.LocalizedTitle(), a.achievementTitle) << a.achievementID << " has no German title";
  }
  Localization::Instance().SetLanguage(LanguageCode::fr);
  Frame();
  EXPECT_EQ(play->GetText(), "Un joueur");
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// A greyed control of the wheel says why when it is tapped.
TEST_F(IntroOffline, AGreyedWheelButtonSaysWhyWhenTapped) {
  FirstLaunch();
  if (HasFatalFailure()) return;
  // The free spin was taken just now.
  PlayerPreference::Store().SetString(FortuneWheelManager::LAST_FREE_TURN_TIME_NAME,
                                      std::to_string(FortuneWheelManager::ToTicks(std::chrono::system_clock::now())));
  Tap("LuckyDrawButton");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::DailyRewardWindow) && !Game::tweeningUI; }, 3));
  Frames(1.0);
  auto* paid = FindAs<UIButton>("PaidTurnButton");
  ASSERT_NE(paid, nullptr);
  ASSERT_TRUE(paid->ActiveInHierarchy());
  ASSERT_EQ(paid->state(), ButtonState::Disabled) << "a new player cannot pay for a spin";
  const int coins = PlayerProfile::totalCoins();
  engine->Input().InjectClick(paid->WorldPosition());
  Frames(0.3);
  ASSERT_TRUE(Box() && Box()->toastText);
  auto words = [](std::string s) {
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
    return s;
  };
  EXPECT_EQ(words(Box()->toastText->GetText()), words(Game::GetLocTxt(LKeys::NOTENOUGHCOINS)));
  EXPECT_EQ(PlayerProfile::totalCoins(), coins);
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// A tap that lands while a panel slides is not lost: the screen it asks for opens once the slide
// is over.
TEST_F(IntroOffline, ATapDuringASlideOpensWhatItAskedFor) {
  FirstLaunch();
  Intro()->ShowScreen(UIScreens::SettingsScreen);
  Frames(0.1);
  ASSERT_TRUE(Game::tweeningUI) << "the settings slide in";
  Intro()->ShowScreen(UIScreens::MainMenuScreen);  // back to the menu, asked during the slide
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
  EXPECT_TRUE(Visible("MainMenuScreen"));
  EXPECT_FALSE(Visible("SettingsScreen"));
}

// Choosing the lesson while another window slides in still opens the stock-size window: the
// choice is not lost, so the tutorial question does not come back on the next tap.
TEST_F(IntroOffline, TheLessonChosenDuringASlideIsNotAskedAgain) {
  FirstLaunch();
  Tap("PlayButton");
  ASSERT_TRUE(DialogShowing());
  Intro()->ShowWindow(UIWindows::GameRulesWindow);
  ASSERT_TRUE(Game::tweeningUI);
  engine->Input().InjectClick(Box()->yesButton->WorldPosition());  // CONTINUE, during the slide
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow) && !Game::tweeningUI; }, 3));
  EXPECT_TRUE(Game::showingTutorial);
  Tap("Cards5");
  ASSERT_TRUE(WaitUntil([&] { return engine->Scenes().IsLoaded(std::string(Game::GAMESCENENAME)); }, 3));
  EXPECT_FALSE(DialogShowing());
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// The skin's styles reach the running menus: the splash's loader plays the clip of the skin's
// "Loading" flash style, and the lists of the account's windows start at the top when reopened.
TEST_F(IntroOffline, TheSkinsStylesDressTheMenus) {
  auto* loader = FindAs<UIFlashAnimation>("Loading");
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->StyledClipName(), "loading_spinner");
  EXPECT_TRUE(loader->IsPlaying());
  for (const char* window : {"LeaderboardWindow", "AchievementsWindow"}) {
    Node* w = Find(window);
    ASSERT_NE(w, nullptr) << window;
    EXPECT_NE(w->FindDescendantOfType<ResetScrollView>(), nullptr) << window;
  }
}

}  // namespace
}  // namespace zindle::testing
