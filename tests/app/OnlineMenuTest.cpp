// The main menu's account windows against a real zindle-server: news, the profile and its
// editor, achievements, logout and the takeover of a retired sibling app's progress.
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppVoiceChat.h"
#include "app/OnlineFixture.h"
#include "chat/VoiceChatManager.h"
#include "app/UIAchievementsNotification.h"
#include "app/UIAchievementsPanel.h"
#include "backend/Achievement.h"
#include "engine/InputField.h"
#include "table/AvatarArt.h"

namespace zindle::testing {
namespace {

using OnlineMenu = OnlineIntroTest;

// The operator command runs before the client starts, so the news is already on the server at the
// first login. The test then follows the same item along two paths, the dialog on arrival and the
// window behind the news button.
TEST_F(OnlineMenu, NewsShowsOnceOnArrivalAndInTheNewsWindow) {
  StartOnline({{"add-news", "Big update", "The wheel has new prizes."}});
  NewPlayer("Robin", 1);
  // NewPlayer returns as soon as the menu stands and does not look for dialogs, so the news may
  // open a little later.
  ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 3));
  EXPECT_EQ(DialogBody(), "The wheel has new prizes.");
  Answer(true);
  EXPECT_TRUE(Game::showedTitleNewsOnlaunch);

  Tap("NewsButton");
  // The title is polled because the window's text comes from the server: at most 10 s of game time
  // or 20 s of wall time.
  ASSERT_TRUE(WaitUntil([&] { return Intro()->titleNewsTitleText->GetText() == "Big update"; }, 10, 20));
  EXPECT_EQ(Intro()->titleNewsBodyText->GetText(), "The wheel has new prizes.");
  // The loading cover has to be gone first, so that the back key is meant for the news window.
  ASSERT_TRUE(WaitUntil([&] { return !DialogBox::showingLoadingScreen(); }, 3));
  Back();
  // This is not written as !WindowOpen(...): that helper is already false while a window is still
  // sliding, so its negation would end the wait in the middle of the animation.
  ASSERT_TRUE(WaitUntil([&] { return !Intro()->IsWindowOpen(UIWindows::TitleNewsWindow) && !Game::tweeningUI; }, 3))
      << "dialog " << DialogShowing() << " '" << DialogBody() << "' loading " << DialogBox::showingLoadingScreen()
      << " tweening " << Game::tweeningUI << " screen " << static_cast<int>(Game::uiScreen);
  // Three more seconds at the menu give a second dialog the time to appear if the news were
  // offered again.
  Frames(3.0);
  EXPECT_FALSE(DialogShowing()) << "the news is shown once per run";
}

// With no news stored, arrival must stay silent, while asking by the button must give an answer.
// Confirming that answer also closes the window behind it.
TEST_F(OnlineMenu, WithoutNewsTheWindowSaysSoAndCloses) {
  StartOnline();
  NewPlayer("Robin", 1);
  Frames(2.0);
  EXPECT_FALSE(DialogShowing());
  Tap("NewsButton");
  ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 10, 20));
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::NONEWS));
  Answer(true);
  ASSERT_TRUE(WaitUntil([&] { return !Intro()->IsWindowOpen(UIWindows::TitleNewsWindow) && !Game::tweeningUI; }, 3));
}

// Follows one edit from the editor through the local profile and both menu pictures to the account
// on the server, after first checking that an abandoned edit leaves nothing behind.
TEST_F(OnlineMenu, ProfileEditorChangesNameAndAvatarOnTheAccount) {
  StartOnline();
  NewPlayer("Robin", 1);
  // The menus draw the chosen avatar as the table does.
  auto shows = [](Image* image, int avatar) {
    // Art is compared by key, not by pointer. An image that is missing or has no art yet counts as
    // not showing the avatar, so the waits below simply go on polling.
    return image && image->GetArt() && image->GetArt()->Key() == GuestAvatarArt(avatar)->Key();
  };
  ASSERT_TRUE(WaitUntil([&] { return shows(Intro()->mainMenuProfileImage, 1); }, 5, 10));
  Tap("PlayerProfileButton");
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::ProfileWindow); }, 3));
  EXPECT_TRUE(WaitUntil([&] { return shows(Intro()->profileWindowPlayerProfileSprite, 1); }, 5, 10));
  // One labelled button edits the profile; the name has a pencil of its own.
  int editButtons = 0;
  // Hidden buttons and buttons without a label are passed over, so only what the player can see is
  // counted.
  Find("ProfileWindow")->ForEachDescendantOfType<UIButton>([&](UIButton& b) {
    if (b.ActiveInHierarchy() && b.ButtonText() && b.ButtonText()->GetText() == Game::GetLocTxt(LKeys::UPDATEPROFILE))
      ++editButtons;
  });
  EXPECT_EQ(editButtons, 1) << "\"" << Game::GetLocTxt(LKeys::UPDATEPROFILE) << "\" appears more than once";
  EXPECT_EQ(Intro()->profileWindowPlayerNameLabel->GetText(), "Robin");
  EXPECT_EQ(Intro()->profileWindowGamePlayedStatsLabel->GetText(), "0");
  EXPECT_NE(Intro()->profileWindowPlayerLevelLabel->GetText().find("LEVEL : "), std::string::npos);

  // Leaving the editor with the back key keeps the old avatar.
  Tap("UpdateProfileButton");
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::UpdateProfileWindow); }, 3));
  Tap("UpdateAvatar6");
  // A tap in the editor changes the preference at once, before any saving. Leaving by the back key
  // therefore has to put the old value back: 1 becomes 6 on the tap and is 1 again after Back.
  EXPECT_EQ(PlayerPreference::avatarIndex(), 6);
  Back();
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::ProfileWindow); }, 3));
  EXPECT_EQ(PlayerPreference::avatarIndex(), 1);

  Tap("UpdateProfileButton");
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::UpdateProfileWindow); }, 3));
  EXPECT_EQ(Intro()->updateGuestNameInputField->GetText(), "Robin");
  Tap("UpdateAvatar5");
  // The old name is cleared directly, but the new one goes in as typed text. The field is tapped
  // first to take the focus, and the extra frame lets the injected text arrive before the save.
  Intro()->updateGuestNameInputField->SetText("");
  Tap(Intro()->updateGuestNameInputField, kFrame);
  engine->Input().InjectTextInput("Marian  Lee");
  Frame();
  Tap("SaveButton");
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::ProfileWindow); }, 3));
  // The typed name has two words with two spaces between them. The local profile gives only the
  // first word, "Marian", while the account below is expected to hold "Marian Lee" with a single
  // space.
  EXPECT_EQ(PlayerProfile::playerName(), "Marian");
  EXPECT_EQ(PlayerPreference::avatarIndex(), 5);
  EXPECT_TRUE(WaitUntil([&] { return shows(Intro()->profileWindowPlayerProfileSprite, 5); }, 5, 10));
  EXPECT_TRUE(shows(Intro()->mainMenuProfileImage, 5));
  const std::string account = PlayerProfile::backendID();
  // The save reaches the server some time after the window has changed, so the account is read
  // again with an operator command on each poll. Name and avatar must both be in the same answer;
  // the avatar is stored as text, hence the quotes around 5.
  ASSERT_TRUE(WaitUntil([&] {
    const std::string shown = server->Admin({"show-account", account}).out;
    return shown.find("Marian Lee") != std::string::npos && shown.find("\"5\"") != std::string::npos;
  }, 30, 20)) << server->Admin({"show-account", account}).out;
}

// Compares the rows on screen with the client's own achievement list, so the test holds whatever
// achievements are defined.
TEST_F(OnlineMenu, AchievementsWindowListsEveryAchievementWithItsProgress) {
  StartOnline();
  NewPlayer("Robin", 1);
  Tap("AchievementsButton");
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::AchievementsWindow); }, 3));
  const auto rows = Intro()->achievementsPanel->rows();
  const auto& assets = backend()->achievements().achievements();
  ASSERT_EQ(rows.size(), assets.size());
  // Two empty lists would also have equal sizes; this stops the test before rows[0] and assets[0]
  // are read.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]->titleLabel()->GetText(), assets[0].LocalizedTitle());
  EXPECT_EQ(rows[0]->stepsLabel()->GetText(), "0/" + std::to_string(assets[0].stepsToComplete));
  EXPECT_EQ(rows[0]->rewardLabel()->GetText(), std::to_string(assets[0].completionReward));
  EXPECT_FALSE(rows[0]->completedTick()->ActiveSelf());
}

// Needs neither server nor client, because BuildItems works from its two arguments alone. Two
// assets meet one stored entry: position 0 takes its 2 completed steps, and position 1 has no
// partner and is filled in from the asset.
TEST(AchievementRows, EntriesPairWithAssetsByPosition) {
  const std::vector<Achievement> assets = {{"a", "First", 3, 10, ""}, {"b", "Second", 1, 50, ""}};
  AchievementsData data;
  data.achievements = {{"a", 2, 3, false}};
  const auto items = UIAchievementsPanel::BuildItems(assets, data);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].achievementData.completedSteps, 2);
  EXPECT_EQ(items[0].reward, 10);
  // An asset the stored list does not have yet shows as not started.
  EXPECT_EQ(items[1].achievementData.achievementID, "b");
  EXPECT_EQ(items[1].achievementData.completedSteps, 0);
  EXPECT_EQ(items[1].achievementTitle, "Second");
}

// Logging out clears the login, the avatar choice and the name field, but not the link between
// this device and its account. The account id is noted first so that it can be compared after the
// second login.
TEST_F(OnlineMenu, LogoutGoesBackToTheLoginAndTheNextLoginReachesTheMenu) {
  StartOnline();
  NewPlayer("Robin", 1);
  const std::string account = PlayerProfile::backendID();
  Tap("SettingsButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::SettingsScreen && !Game::tweeningUI; }, 3));
  Tap("LogoutButton");
  ASSERT_TRUE(DialogShowing());
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::AREYOUSURETOLOGOUT));
  Answer(true);
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::GuestLoginWindow); }, 5));
  EXPECT_EQ(Game::uiScreen, UIScreens::LoginScreen);
  EXPECT_FALSE(PlayerPreference::isLoggedIn());
  // -1 stands for no avatar chosen, which is why one is tapped again before the next login.
  EXPECT_EQ(PlayerPreference::avatarIndex(), -1);
  EXPECT_EQ(Intro()->guestNameInputField->GetText(), "");

  Tap("GuestAvatar2");
  Type("NameField", "Robin");
  Tap("SubmitButton");
  ASSERT_TRUE(WaitUntil([&] { return AtMainMenu(); }, 60, 30));
  EXPECT_EQ(PlayerProfile::backendID(), account);  // the device keeps its account
}

TEST_F(OnlineMenu, TheMicrophoneIsChosenInTheSettingsAndKept) {
  std::vector<std::string> devices = {"USB Microphone", "Headset Microphone Deluxe"};
  AppOptions options;
  // The list is captured by reference, so erasing an entry further down looks to the app like
  // unplugging that device.
  options.voice.captureDevices = [&devices] { return devices; };
  StartOnline({}, std::move(options));
  NewPlayer("Robin", 1);
  const auto openSettings = [&] {
    Tap("SettingsButton");
    return WaitUntil([&] { return Game::uiScreen == UIScreens::SettingsScreen && !Game::tweeningUI; }, 3);
  };
  ASSERT_TRUE(openSettings());
  UIButton* mic = Intro()->microphoneButton;
  ASSERT_TRUE(mic && mic->ActiveInHierarchy());
  const auto label = [&] { return mic->ButtonText()->GetText(); };
  EXPECT_EQ(label(), "Microphone: system default");

  // Each tap takes the next device, then the system's default again.
  struct Step {
    const char* chosen;
    const char* label;
  };
  // Two devices and the default make a round of three, so the fourth tap is back at the first
  // device. Only the label is shortened: the second name is cut after "Headset Microphone", while
  // the stored choice keeps it whole.
  for (const Step& step : std::initializer_list<Step>{{"USB Microphone", "Microphone: USB Microphone"},
                                                      {"Headset Microphone Deluxe", "Microphone: Headset Microphone…"},
                                                      {"", "Microphone: system default"},
                                                      {"USB Microphone", "Microphone: USB Microphone"}}) {
    Tap("MicrophoneButton");
    EXPECT_EQ(VoiceChatManager::captureDevice(), step.chosen);
    EXPECT_EQ(label(), step.label);
  }

  // Unplugged: still the choice, shown as missing, until another is taken; in the player's language.
  devices.erase(devices.begin());
  Back();
  ASSERT_TRUE(WaitUntil([&] { return AtMainMenu(); }, 3));
  // The settings are left and opened again before the label is read, now with the shorter device
  // list.
  ASSERT_TRUE(openSettings());
  EXPECT_EQ(label(), "Microphone: USB Microphone (not connected)");
  EXPECT_EQ(VoiceChatManager::captureDevice(), "USB Microphone");
  // Changing the language must redraw the label in place, without reopening the screen; the
  // device's own name stays untranslated.
  Tap("SettingsLang_de");
  EXPECT_EQ(label(), "Mikrofon: USB Microphone (nicht verbunden)");
  // The missing device is no longer in the list, so the tap moves on to the one device that is
  // left.
  Tap("MicrophoneButton");
  EXPECT_EQ(VoiceChatManager::captureDevice(), "Headset Microphone Deluxe");

  EXPECT_EQ(store.GetString("voiceCaptureDevice"), "Headset Microphone Deluxe") << "kept in the preferences";
}

TEST_F(OnlineMenu, ProgressOfARetiredSiblingAppIsTakenOverOnce) {
  // The process id in the name keeps test processes running side by side out of each other's
  // folder.
  const auto apps = std::filesystem::temp_directory_path() / ("zindle-siblings-" + std::to_string(::getpid()));
  std::filesystem::create_directories(apps / "org.zindle.classic");
  {
    // The inner block closes the stream at its end, so the file is completely written before the
    // client starts and looks for it.
    std::ofstream f(apps / "org.zindle.classic" / "preferences.json");
    f << R"({"gamesPlayed": 12, "playerXP": 3400, "winCount": 7, "coins": 950, "playerName": "Old"})";
  }
  AppOptions options;
  options.siblingAppsFolder = apps;
  // The "remid" value is the name of the folder made above; that is how the client finds the old
  // preferences, and the same id is expected back as the synced app below.
  StartOnline({{"set-title-data", "synsoldstats", R"({"remid":"org.zindle.classic","remindex":1,"safeindex":0,"syncdata":true})"}},
              std::move(options));
  NewPlayer("Robin", 1);
  // Waits for this very message, since any other dialog would not prove that the takeover has
  // finished.
  ASSERT_TRUE(WaitUntil([&] { return DialogShowing() && DialogBody() == Game::GetLocTxt(LKeys::SYNCOMPMSG); }, 10, 20));
  EXPECT_EQ(PlayerProfile::gamesPlayed(), 12);
  EXPECT_EQ(PlayerProfile::playerXP(), 3400);
  EXPECT_EQ(PlayerProfile::winCount(), 7);
  EXPECT_EQ(PlayerProfile::totalCoins(), 950);
  EXPECT_EQ(PlayerPreference::launchCount(), 1);
  EXPECT_TRUE(PlayerPreference::didSyncRemovedApp());
  EXPECT_EQ(PlayerPreference::syncedRemovedAppID(), "org.zindle.classic");
  Answer(true);  // RELOAD
  // The harness records the quit request as a call, so the test can go on and count it.
  EXPECT_EQ(CountCalls("quit"), 1);
  std::filesystem::remove_all(apps);
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// A build the operators have withdrawn with a forced update: after the login the running app
// shows the redirect, its button opens the target's store page, and the dialog stays.
TEST_F(OnlineMenu, AWithdrawnBuildLeadsToTheOtherAppAndCannotBeDismissed) {
  // The entry carries the running build's own bundle identifier, so the redirect applies to this
  // client. The identifier is spliced between raw string pieces to keep the JSON valid.
  StartOnline({{"set-title-data", "gameredirectconfig",
                R"([{"targetstoreidandroid":"org.zindle.next","suspended":true,"forceupdate":true,)"
                R"("bundleid":")" + GameData::Current().bundleIdentifier + R"("}])"}});
  NewPlayer("Robin", 1);
  ASSERT_TRUE(WaitUntil([&] { return DialogShowing(); }, 5, 10)) << "the withdrawn build shows nothing";
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::DOWNLOADMESSAGE));
  Answer(true);
  EXPECT_EQ(CountCalls("open https://play.google.com/store/apps/details?id=org.zindle.next"), 1);
  EXPECT_TRUE(DialogShowing()) << "a forced update can be dismissed";
  // The button and the back key are two separate ways out, so the dialog is checked after each.
  Back();
  EXPECT_TRUE(DialogShowing()) << "the back key dismissed a forced update";
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// Completing an achievement slides the banner in with its title, over the game scene, and out
// again; the coins grow by its reward.
TEST_F(OnlineMenu, ACompletedAchievementIsAnnouncedByTheBanner) {
  StartOnline();
  NewPlayer("Robin", 1);
  // The banner comes from the services, not from the menu, and the same pointer is used after the
  // game scene has been entered.
  UIAchievementsNotification* banner = services->achievementsNotification();
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->Shown());
  // Read before the game starts, so that the reward can be checked as a difference and not as a
  // fixed total.
  const int coins = PlayerProfile::totalCoins();
  // The first game started completes "play1game".
  Tap("PlayButton");
  ASSERT_TRUE(DialogShowing());
  Answer(false);  // no tutorial
  ASSERT_TRUE(WaitUntil([&] { return WindowOpen(UIWindows::CardsCountSelectorWindow); }, 3));
  Tap("Cards5");
  ASSERT_TRUE(WaitUntil([&] { return banner->Shown(); }, 10, 20)) << "no banner after the first game started";
  const Achievement* asset = nullptr;
  // The expected title and reward are looked up by id, so changing either in the definitions does
  // not break the test.
  for (const Achievement& a : DefaultAchievements())
    if (a.achievementID == "play1game") asset = &a;
  ASSERT_NE(asset, nullptr);
  // Time for the slide-in to end; only then does the banner rest at height 0, give or take half a
  // unit.
  Frames(1.3);
  EXPECT_EQ(banner->achievementsNameLabel->GetText(), asset->LocalizedTitle());
  EXPECT_NEAR(banner->achievementsRoot->AnchoredPosition().y, 0, 0.5f);
  EXPECT_TRUE(banner->ActiveInHierarchy());
  EXPECT_TRUE(WaitUntil([&] { return PlayerProfile::totalCoins() == coins + asset->completionReward; }, 5, 10));
  // Nobody taps the banner: it leaves by itself after its hide delay, and the 2 s on top leave
  // room for the slide-out.
  ASSERT_TRUE(WaitUntil([&] { return !banner->Shown(); }, banner->hideDelay + 2.0));
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// Sharing from the menu says what happened: the text is ready to paste, nothing was sent.
TEST_F(OnlineMenu, ShareSaysTheTextWasCopied) {
  // The share request is counted as a recorded call, and then the toast is checked for what it
  // must not claim as well as for what it must say.
  StartOnline();
  NewPlayer("Robin", 1);
  ASSERT_TRUE(Visible("ShareButton"));
  Tap("ShareButton");
  EXPECT_EQ(CountCalls("share "), 1);
  ASSERT_TRUE(Box() && Box()->toastText);
  EXPECT_EQ(Box()->toastText->GetText().find(Game::GetLocTxt(LKeys::MESSAGESENT)), std::string::npos);
  // The toast breaks long lines; the words are the same.
  auto words = [](std::string s) {
    // Spaces go as well as line breaks, because a break may stand where a space was: "a b" and
    // "a\nb" both become "ab". The string is taken by value, so the label's own text is not
    // touched.
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
    return s;
  };
  EXPECT_EQ(words(Box()->toastText->GetText()), words(Localization::Instance().GetLocalizedString("COPIEDTOCLIPBOARD")));
}

}  // namespace
}  // namespace zindle::testing
