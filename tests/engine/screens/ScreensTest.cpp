/*
 * Tests the screen and window controller, the boot scene and the dialog front on a real engine
 * scene in virtual time. The panel tests ask the controller for a change, step through the slide,
 * and check positions, alpha, pixels and the transition lock Game::tweeningUI. The dialog tests go
 * through DialogBox's static functions, press buttons or keys through injected input, and count
 * the answers. Game, UIServices and the backend link are global, so the fixtures reset them before
 * or after each test. Many checks come in pairs just before and just after a moment, which pins
 * down when something happens without depending on the exact frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/BackendLink.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "engine/EngineTestSupport.h"
#include "engine/Image.h"
#include "engine/screens/BootLoader.h"
#include "engine/screens/DialogBox.h"
#include "engine/screens/UIController.h"
#include "engine/screens/UIScreen.h"
#include "engine/screens/UIServices.h"
#include "engine/screens/UIWindow.h"

namespace zindle {
namespace {

using testing::EngineTest;
using testing::Near;

// A strong colour makes it possible to tell from a single rendered pixel whether a panel covers
// that point.
const Color kPanelColor = Color::Hex(0xD04020);

// A scene with a controller, two screens and two windows, each a coloured full-size panel.
class ScreensTest : public EngineTest {
 protected:
  // The global state is reset before the scene is built, so the controller does not start with an
  // active screen or a lock left by an earlier test.
  ScreensTest() {
    Game::ResetState();
    UIServices::Reset();
    UIServices::showBanner = [this] { banner.push_back("show"); };
    UIServices::hideBanner = [this] { banner.push_back("hide"); };
    controller = Stage().AddChild<UIController>();
    menu = AddScreen(UIScreens::MainMenuScreen);
    settings = AddScreen(UIScreens::SettingsScreen);
    settings->showBannerAd = false;
    profile = AddWindow(UIWindows::ProfileWindow);
    friends = AddWindow(UIWindows::FriendsWindow);
    Frame();  // the controller starts: every panel hidden
    // Drops whatever was logged during setup, so a test sees just its own banner calls.
    banner.clear();
  }
  ~ScreensTest() override {
    // The scene goes first because destroying a panel can still write to Game, for example to
    // release the lock. The reset after it clears that, and also drops the banner hooks, which
    // capture this fixture.
    engine.reset();
    Game::ResetState();
    UIServices::Reset();
  }

  UIScreen* AddScreen(UIScreens name) {
    auto* s = controller->AddChild<UIScreen>(name);
    // Screens enter from below and leave upwards, one frame height each way, while windows enter
    // from the right and leave to the left. An unfinished slide therefore shows in the position.
    s->panelEntryPos = {0, -720};
    s->panelExitPos = {0, 720};
    auto* bg = s->AddChild<Image>("Background");
    bg->Stretch();
    bg->SetColor(kPanelColor);
    controller->AddScreen(s);
    return s;
  }
  UIWindow* AddWindow(UIWindows name) {
    auto* w = controller->AddChild<UIWindow>(name);
    w->panelEntryPos = {1280, 0};
    w->panelExitPos = {-1280, 0};
    controller->AddWindow(w);
    return w;
  }

  // These point into the scene tree and do not own the panels. A pointer must not be used once its
  // panel has been destroyed.
  UIController* controller = nullptr;
  UIScreen* menu = nullptr;
  UIScreen* settings = nullptr;
  UIWindow* profile = nullptr;
  UIWindow* friends = nullptr;
  std::vector<std::string> banner;
};

TEST_F(ScreensTest, ControllerStartsWithEveryPanelHidden) {
  for (UIScreen* s : controller->screens()) EXPECT_FALSE(s->ActiveSelf());
  for (UIWindow* w : controller->windows()) EXPECT_FALSE(w->ActiveSelf());
  EXPECT_FALSE(controller->IsAnyWindowOpen());
}

TEST_F(ScreensTest, ScreenSlidesInOverItsTweenTime) {
  int done = 0;
  std::vector<UIScreens> states;
  auto sub = Game::onUIStateChangedEvent.Subscribe([&](UIScreens s) { states.push_back(s); });
  controller->ShowScreen(UIScreens::MainMenuScreen, [&] { ++done; });
  EXPECT_TRUE(menu->ActiveSelf());
  EXPECT_TRUE(Game::tweeningUI);
  EXPECT_EQ(Game::activeScreen, menu);
  EXPECT_EQ(banner, std::vector<std::string>{"show"});
  // The panel is put at its entry position inside the call itself, before any time passes, so it
  // does not flash at its final place.
  EXPECT_EQ(menu->AnchoredPosition(), (Vec2{0, -720}));
  EXPECT_FLOAT_EQ(menu->Alpha(), 0);

  Step(0.25);
  // Ease-out circular: at half time the panel has come sqrt(1 - 0.5^2) = 86.6 % of the way.
  EXPECT_NEAR(menu->AnchoredPosition().y, -720 * (1 - 0.8660254f), 2.0f);
  EXPECT_NEAR(menu->Alpha(), 0.866f, 0.01f);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(states.empty()) << "the screen state changes when the slide has arrived";
  // The panel's top edge is still below the top of the frame.
  EXPECT_FALSE(Near(engine->PixelAt({640, 700}), kPanelColor));
  // The panel sits about 96 units low, so its top edge is near 624 of 720: y = 300 lies on it and
  // y = 700 does not. The tolerance is wide because at alpha 0.866 the background still shows
  // through.
  EXPECT_TRUE(Near(engine->PixelAt({640, 300}), kPanelColor, 0.2f));

  // Brings the total to 0.51 s, just past the 0.5 s slide.
  Step(0.26);
  EXPECT_EQ(menu->AnchoredPosition(), (Vec2{0, 0}));
  EXPECT_FLOAT_EQ(menu->Alpha(), 1);
  EXPECT_FALSE(Game::tweeningUI);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(states, std::vector<UIScreens>{UIScreens::MainMenuScreen});
  EXPECT_EQ(Game::uiScreen, UIScreens::MainMenuScreen);
  EXPECT_TRUE(Near(engine->PixelAt({640, 700}), kPanelColor));
}

TEST_F(ScreensTest, ShowingAnotherScreenClosesTheActiveOneFirst) {
  controller->ShowScreen(UIScreens::MainMenuScreen);
  Step(0.6);
  int done = 0;
  controller->ShowScreen(UIScreens::SettingsScreen, [&] { ++done; });
  EXPECT_TRUE(menu->ActiveSelf()) << "the menu slides out first";
  EXPECT_FALSE(settings->ActiveSelf());
  // A screen closes within 0.26 s, faster than its 0.5 s entry. The next screen starts in the same
  // step, once the old one is gone.
  Step(0.26);
  EXPECT_FALSE(menu->ActiveSelf());
  EXPECT_TRUE(settings->ActiveSelf());
  EXPECT_EQ(banner.back(), "hide") << "the settings screen has no banner";
  Step(0.5);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Game::uiScreen, UIScreens::SettingsScreen);
  EXPECT_EQ(Game::prevUIScreen, UIScreens::MainMenuScreen);
}

// A change asked of the controller during another transition is not lost: the last one asked is
// made once the running one has arrived (the earlier ones never happen and never call back).
TEST_F(ScreensTest, TheLastChangeAskedDuringATransitionIsMadeAfterIt) {
  controller->ShowScreen(UIScreens::MainMenuScreen);
  Step(0.2);
  ASSERT_TRUE(Game::tweeningUI);
  // One change is kept waiting at a time. The settings request is overwritten by the first window
  // request and that one by the second, so made ends at 1 rather than 2 and replaced stays 0.
  int replaced = 0, made = 0;
  controller->ShowScreen(UIScreens::SettingsScreen, [&] { ++replaced; });
  controller->ShowWindow(UIWindows::ProfileWindow, [&] { ++made; });
  controller->ShowWindow(UIWindows::ProfileWindow, [&] { ++made; });  // a second quick tap
  EXPECT_FALSE(profile->ActiveSelf()) << "nothing starts while the menu slides in";
  // Long enough for the remaining 0.3 s of the menu's slide and then the window's whole 0.5 s
  // entry.
  Step(1.5);
  EXPECT_TRUE(menu->ActiveSelf());
  EXPECT_FALSE(settings->ActiveSelf());
  EXPECT_TRUE(profile->ActiveSelf());
  EXPECT_EQ(made, 1);
  EXPECT_EQ(replaced, 0);
  EXPECT_FALSE(Game::tweeningUI);
  // The panels themselves still drop what is asked of them under the lock.
  controller->ShowScreen(UIScreens::SettingsScreen);
  Step(0.2);
  ASSERT_TRUE(Game::tweeningUI);
  // Asked of the panel itself, not of the controller, so nothing is remembered: the menu finishes
  // closing and does not return after the settings screen has arrived.
  menu->ShowScreen();
  Step(1.5);
  EXPECT_TRUE(settings->ActiveSelf());
  EXPECT_FALSE(menu->ActiveSelf());
}

TEST_F(ScreensTest, ScreenWithoutEntryAnimationAppearsAtOnce) {
  // With no entry animation the screen is placed, the state changed and the callback run before
  // ShowScreen returns. The lock is not left held.
  menu->hasEntryAnimation = false;
  int done = 0;
  controller->ShowScreen(UIScreens::MainMenuScreen, [&] { ++done; });
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(Game::tweeningUI);
  EXPECT_EQ(menu->AnchoredPosition(), (Vec2{0, 0}));
  EXPECT_EQ(Game::uiScreen, UIScreens::MainMenuScreen);
  EXPECT_TRUE(banner.empty()) << "the banner is not touched";
}

TEST_F(ScreensTest, UnknownNamesShowNothingAndHideCallsBackAtOnce) {
  controller->ShowScreen(UIScreens::MainMenuScreen);
  Step(0.6);
  // No screen was added under this name. The controller still closes the active one and then has
  // nothing to open.
  controller->ShowScreen(UIScreens::GameOverScreen);
  Step(1.0);
  EXPECT_FALSE(menu->ActiveSelf()) << "the active screen is still closed";
  int called = 0;
  // Neither panel was ever added. The callbacks must still run, at once, or a caller that
  // continues from them would wait for ever.
  controller->HideScreen(UIScreens::PauseScreen, false, [&] { ++called; });
  controller->HideWindow(UIWindows::ChatWindow, [&] { ++called; });
  EXPECT_EQ(called, 2);
}

TEST_F(ScreensTest, ShowingAWindowWhileAnotherIsOpenSlidesTheFirstOutThenTheSecondIn) {
  // The settings screen has no banner, so giving the banner back to it shows up as a "hide" entry,
  // which is logged as soon as the closing starts.
  controller->ShowScreen(UIScreens::SettingsScreen);  // no banner on this screen
  Step(0.6);
  controller->ShowWindow(UIWindows::ProfileWindow);
  EXPECT_EQ(Game::activeWindow, profile);
  Step(0.6);
  banner.clear();
  int shown = 0;
  controller->ShowWindow(UIWindows::FriendsWindow, [&] { ++shown; });
  EXPECT_TRUE(profile->ActiveSelf());
  EXPECT_EQ(banner, std::vector<std::string>{"hide"}) << "closing gives the banner back to the screen";
  Step(0.3);
  EXPECT_TRUE(profile->ActiveSelf()) << "the close slide takes 0.5 s";
  EXPECT_FALSE(friends->ActiveSelf());
  // Now 0.55 s after the request: the first window's 0.5 s exit is over and the second window's
  // entry has begun.
  Step(0.25);
  EXPECT_FALSE(profile->ActiveSelf());
  EXPECT_TRUE(friends->ActiveSelf());
  Step(0.5);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(friends->AnchoredPosition(), (Vec2{0, 0}));

  // Forced, the open window goes at once and the next one slides in straight away.
  controller->ShowWindow(UIWindows::ProfileWindow, {}, /*forceClose=*/true);
  EXPECT_FALSE(friends->ActiveSelf());
  EXPECT_TRUE(profile->ActiveSelf());
  Step(0.6);
  // Reopening the open window closes it and shows it again.
  controller->ShowWindow(UIWindows::ProfileWindow);
  // Covers both halves, 0.5 s to close and 0.5 s to open again, with some time to spare.
  Step(1.2);
  EXPECT_TRUE(profile->ActiveSelf());
  EXPECT_FALSE(Game::tweeningUI);
}

TEST_F(ScreensTest, APanelDestroyedMidTransitionReleasesTheLock) {
  controller->ShowScreen(UIScreens::MainMenuScreen);
  Step(0.1);
  ASSERT_TRUE(Game::tweeningUI);
  // The slide can no longer finish, so the destroyed panel has to release the lock and clear the
  // active screen itself. Otherwise the request below would wait for a transition that never ends.
  menu->Destroy();
  EXPECT_FALSE(Game::tweeningUI);
  EXPECT_EQ(Game::activeScreen, nullptr);
  controller->ShowScreen(UIScreens::SettingsScreen);
  Step(0.6);
  EXPECT_TRUE(settings->ActiveSelf());
}

TEST_F(ScreensTest, PanelChangesWithoutACallbackAskForACollection) {
  // The counter is compared with its earlier value because requests may already have been counted
  // during setup.
  const auto before = UIServices::collectGarbageRequests;
  menu->ShowScreen();
  Step(0.6);
  menu->ShowScreen([] {});  // with a callback: no request
  Step(0.6);
  EXPECT_EQ(UIServices::collectGarbageRequests, before + 1);
}

class BootTest : public EngineTest {};

TEST_F(BootTest, BootSceneLoadsTheIntroSceneAfterItsDelay) {
  auto& scenes = engine->Scenes();
  scenes.Register("Boot", [](Scene& s) { s.Root().AddChild<BootLoader>(); });
  int built = 0;
  scenes.Register("IntroScene", [&](Scene&) { ++built; });
  scenes.LoadScene("Boot");
  Frame();
  ASSERT_TRUE(scenes.IsLoaded("Boot"));
  // The builder has not run at 0.9 s and has run at 1.1 s, which puts the boot delay between the
  // two.
  Step(0.9);
  EXPECT_EQ(built, 0);
  Step(0.2);
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(scenes.IsLoaded("IntroScene"));
  EXPECT_FALSE(scenes.IsLoaded("Boot")) << "the intro scene replaces the boot scene";
}

// ---------------------------------------------------------------- dialogs

class DialogTest : public EngineTest {
 protected:
  DialogTest() {
    Game::ResetState();
    UIServices::Reset();
    front = Stage().AddChild<DialogBox>();
    // The frame lets the front start, so that its dialog box exists before a test asks for it.
    Frame();
  }
  ~DialogTest() override {
    engine.reset();
    Game::ResetState();
    // A test may link a backend that lives on its own stack. Clearing the link keeps the next test
    // from reaching an object that is gone.
    SetBackendLink(nullptr);
  }
  // Dereferences without a check, so it needs a living front whose template holds a dialog. The
  // tests without one compare mBox or mInst with null instead.
  Dialog& Box() { return *DialogBox::mBox(); }
  // Clicks where the node is at this moment. Tests step 0.6 s after Show first, so that the box
  // has come to rest.
  void Click(Node* node) { Input().InjectClick(node->WorldBounds().Center()); }

  DialogBox* front = nullptr;
};

struct Answer {
  int calls = 0;
  bool response = false;
  bool didCancel = false;
  // The callback keeps a pointer to this object, so an Answer must stay in place for as long as
  // its dialog can still answer. Since response starts as false, a "no" means something only
  // together with calls.
  Dialog::Callback Recorder() {
    return [this](bool r, bool c) {
      ++calls;
      response = r;
      didCancel = c;
    };
  }
};

TEST_F(DialogTest, TwoButtonDialogAnswersWhenItsButtonIsClicked) {
  struct Case {
    bool yes;
    bool skipCallbackDelay;
  };
  // The passes share one dialog box, and Show is ignored while a dialog is up, so each pass has to
  // end with its dialog closed before the next can begin.
  for (Case c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "yes=" << c.yes << " skip=" << c.skipCallbackDelay);
    Answer answer;
    DialogBox::Show("Quit game", "Are you sure?", "Yes", "No", answer.Recorder(), false, false, c.skipCallbackDelay);
    ASSERT_TRUE(DialogBox::showingDialog());
    EXPECT_EQ(Box().title->GetText(), "QUIT GAME");
    EXPECT_FALSE(Box().okButton->ActiveSelf());
    Step(0.6);  // the box has dropped in
    Node* button = c.yes ? static_cast<Node*>(Box().yesButton) : Box().noButton;
    Click(button);
    Click(button);  // a second press during the fade changes nothing
    if (c.skipCallbackDelay) {
      EXPECT_EQ(answer.calls, 1) << "answers before the fade-out";
    } else {
      EXPECT_EQ(answer.calls, 0);
      // The delayed answer has not come 0.45 s after the click and has come by 0.55 s, so it waits
      // for the fade of about half a second.
      Step(0.45);
      EXPECT_EQ(answer.calls, 0);
      Step(0.1);
    }
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.response, c.yes);
    EXPECT_FALSE(answer.didCancel);
    EXPECT_FALSE(DialogBox::showingDialog());
    EXPECT_FALSE(Box().dialogPanel->ActiveSelf());
    // Time runs on while this pass's Answer still exists, so a late second callback would be
    // counted here.
    Step(0.6);
    EXPECT_EQ(answer.calls, 1);
  }
}

TEST_F(DialogTest, ADialogAskedForWhileAnotherShowsIsDropped) {
  Answer first, second;
  DialogBox::Show("One", "first", "OK", first.Recorder());
  DialogBox::Show("Two", "second", "Yes", "No", second.Recorder());
  EXPECT_EQ(Box().title->GetText(), "ONE");
  Step(0.6);
  Click(Box().okButton);
  Step(0.6);
  EXPECT_EQ(first.calls, 1);
  EXPECT_TRUE(first.response);
  // The second dialog was not queued: it neither appeared nor answered after the first one closed.
  EXPECT_EQ(second.calls, 0);
}

TEST_F(DialogTest, AnAnswerMayShowTheNextDialog) {
  Answer next;
  // Show is dropped while a dialog is showing, so the first dialog must count as closed before its
  // callback runs. If the order were reversed, "Next" would never appear.
  DialogBox::Show("First", "", "Yes", "No", [&](bool, bool) { DialogBox::Show("Next", "", "OK", next.Recorder()); });
  Step(0.6);
  Click(Box().yesButton);
  Step(0.6);
  ASSERT_TRUE(DialogBox::showingDialog());
  EXPECT_EQ(Box().title->GetText(), "NEXT");
  Step(1.0);
  EXPECT_TRUE(Box().dialogPanel->ActiveSelf()) << "the first dialog's fade-out leaves the next one up";
  EXPECT_GT(Box().dialogScreenCanvasGroup->Alpha(), 0.99f);
}

TEST_F(DialogTest, CancelAnswersFalseTrueOnce) {
  Answer answer;
  DialogBox::Show("Leave", "", "Yes", "No", answer.Recorder());
  DialogBox::CloseDialogWithCancelCallback();
  // Cancelling answers inside the call, with no fade to wait for. The forced cancel below finds
  // nothing to answer, so the count stays 1.
  EXPECT_EQ(answer.calls, 1);
  EXPECT_FALSE(answer.response);
  EXPECT_TRUE(answer.didCancel);
  DialogBox::ForceCloseDialogWithCancelCallback();  // nothing shows any more
  Step(1.0);
  EXPECT_EQ(answer.calls, 1);
}

TEST_F(DialogTest, AutoClosingDialogHasNoButtonAndGoesAfterTwoSeconds) {
  Answer answer;
  // The close delay of 9 does not change the time: the dialog is still up at 1.9 s and gone by 2.1
  // s. Closing by itself is not an answer, so the callback is not run.
  DialogBox::Show("Saved", "", "OK", answer.Recorder(), false, /*autoClose=*/true, /*closeDelay=*/9.0f);
  EXPECT_FALSE(Box().okButton->ActiveSelf());
  Step(1.9);
  EXPECT_TRUE(DialogBox::showingDialog());
  Step(0.2);
  EXPECT_FALSE(DialogBox::showingDialog());
  EXPECT_EQ(answer.calls, 0);
  // A later dialog is not closed by an earlier dialog's timer.
  DialogBox::Show("A", "", "OK", {}, false, true);
  Step(1.0);
  DialogBox::HideDialogIfAutoCloseEnabled();
  DialogBox::Show("B", "", "OK", {});
  // Dialog A's timer would have fired at 2 s. This step runs from 1 s to 2.5 s and passes that
  // moment while B is showing.
  Step(1.5);
  EXPECT_TRUE(DialogBox::showingDialog());
}

TEST_F(DialogTest, KeptDialogAnswersEveryPressAndStays) {
  Answer answer;
  DialogBox::Show("Pick", "", "Yes", "No", answer.Recorder(), false, false, false, /*keepDialog=*/true);
  Step(0.6);
  Click(Box().yesButton);
  Click(Box().noButton);
  EXPECT_EQ(answer.calls, 2);
  // The last press was "no", so its answer has replaced the "yes". Both came without any step,
  // because a kept dialog has no fade to wait for.
  EXPECT_FALSE(answer.response);
  EXPECT_TRUE(DialogBox::showingDialog());
}

TEST_F(DialogTest, ToastDisappearsAfterItsTime) {
  DialogBox::ShowToastMessage("one two three four five six seven", 2.0f);
  Node* toast = Box().toastScreen;
  EXPECT_TRUE(toast->ActiveSelf());
  EXPECT_EQ(Box().toastText->GetText(), "one two three four five \nsix seven ");
  Step(1.9);
  EXPECT_TRUE(toast->ActiveSelf());
  EXPECT_FLOAT_EQ(toast->Alpha(), 1);
  // At 2.25 s the toast is past its 2 s but still active while its alpha falls; by 2.55 s it is
  // switched off.
  Step(0.35);
  EXPECT_TRUE(toast->ActiveSelf()) << "fading out";
  EXPECT_LT(toast->Alpha(), 1);
  Step(0.3);
  EXPECT_FALSE(toast->ActiveSelf());
}

TEST_F(DialogTest, ANewToastRestartsTheTime) {
  DialogBox::ShowToastMessage("first", 1.0f);
  Step(0.8);
  DialogBox::ShowToastMessage("second", 1.0f);
  Step(0.8);
  // At 1.6 s the first toast's time has passed, but the second is only 0.8 s old. The first timer
  // must not hide it.
  EXPECT_TRUE(Box().toastScreen->ActiveSelf());
  EXPECT_EQ(Box().toastText->GetText(), "second ");
  Step(0.8);
  EXPECT_FALSE(Box().toastScreen->ActiveSelf());
}

TEST(DialogToast, TextIsBrokenBeforeTheSixthWord) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A text without line breaks is split at blanks, and each word is written back with a blank
  // after it, which explains the trailing blanks. A new line starts before the sixth word. A text
  // that already has a line break comes back unchanged, however long it is. An empty text counts
  // as one empty word and gives a single blank.
  const Case cases[] = {
      {"one two three four five six seven", "one two three four five \nsix seven "},
      {"one two three four five", "one two three four five "},
      {"one two three four five six", "one two three four five \nsix "},
      {"already\nbroken line of more than five words here", "already\nbroken line of more than five words here"},
      {"windows\r\nbreak", "windows\r\nbreak"},
      {"", " "},
      {"a  b", "a  b "},  // blanks are split one by one
  };
  for (const Case& c : cases) EXPECT_EQ(Dialog::FormatToastText(c.in), c.out) << c.in;
}

TEST(DialogTitle, UpperCaseCoversTheGamesLanguages) {
  EXPECT_EQ(Dialog::ToUpper("connexion réseau"), "CONNEXION RÉSEAU");
  // The letter ß has no single capital in common use and is left alone, while the umlauts around
  // it change.
  EXPECT_EQ(Dialog::ToUpper("größe ändern"), "GRÖßE ÄNDERN");
  EXPECT_EQ(Dialog::ToUpper("ação"), "AÇÃO");
  // These do not follow the fixed distance of 0x20 between small and capital Latin-1 letters. The
  // capital of ÿ is U+0178, œ lies outside Latin-1, and ÷ sits among the small letters but is no
  // letter: shifting it would give ×.
  EXPECT_EQ(Dialog::ToUpper("cœur ÿ 1/2 ÷"), "CŒUR Ÿ 1/2 ÷");
}

TEST_F(DialogTest, CancellableLoadingOverlayHidesOnTheBackKeyAndCallsBackOnce) {
  int cancelled = 0;
  DialogBox::ShowLoadingScreen("Please wait", /*canCancel=*/true, [&] { ++cancelled; });
  EXPECT_TRUE(DialogBox::showingLoadingScreen());
  EXPECT_FALSE(Box().cancelLoadingButton->ActiveSelf());
  Step(0.6);
  // The overlay is already up, so this call must not replace the cancel flag or the callback from
  // the first one. The back key below still cancels and still reaches that callback.
  DialogBox::ShowLoadingScreen("Still waiting");  // only the text changes
  EXPECT_EQ(Box().loadingText->GetText(), "Still waiting");
  Input().InjectKeyDown(SDLK_ESCAPE);
  Input().InjectKeyUp(SDLK_ESCAPE);
  EXPECT_FALSE(DialogBox::showingLoadingScreen());
  Step(0.45);
  // The overlay stops counting as shown at once, but the callback waits for the fade-out: not yet
  // at 0.45 s, done by 0.55 s.
  EXPECT_EQ(cancelled, 0);
  Step(0.1);
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(Box().loadingScreen->ActiveSelf());
  // With the overlay gone, another back key has nothing to cancel and must not call back again.
  Input().InjectKeyUp(SDLK_ESCAPE);
  Step(1.0);
  EXPECT_EQ(cancelled, 1);
}

TEST_F(DialogTest, LoadingOverlayThatCannotBeCancelledIgnoresTheBackKey) {
  int cancelled = 0;
  DialogBox::ShowLoadingScreen("Please wait", false, [&] { ++cancelled; });
  Step(0.6);
  Input().InjectKeyUp(SDLK_ESCAPE);
  Step(1.0);
  EXPECT_TRUE(DialogBox::showingLoadingScreen());
  EXPECT_EQ(cancelled, 0);
  // A quick hide skips the fade, so the overlay is inactive as soon as the call returns.
  DialogBox::HideLoadingScreen(/*quickHide=*/true);
  EXPECT_FALSE(Box().loadingScreen->ActiveSelf());
}

TEST_F(DialogTest, ShowingTheOverlayAgainDuringItsFadeOutKeepsIt) {
  DialogBox::ShowLoadingScreen("one");
  Step(0.6);
  DialogBox::HideLoadingScreen();
  Step(0.2);
  DialogBox::ShowLoadingScreen("two");
  // Runs past the moment when the interrupted fade-out would have ended. Its final step must not
  // switch off the overlay that was shown again.
  Step(0.6);
  EXPECT_TRUE(Box().loadingScreen->ActiveSelf());
  EXPECT_TRUE(DialogBox::showingLoadingScreen());
}

TEST_F(DialogTest, WithoutAFrontNothingShows) {
  front->Destroy();
  Frame();
  Answer answer;
  DialogBox::Show("T", "B", "OK", answer.Recorder());
  DialogBox::ShowToastMessage("toast");
  EXPECT_FALSE(DialogBox::showingDialog());
  EXPECT_EQ(DialogBox::mInst(), nullptr);
}

TEST_F(DialogTest, ATemplateWithoutADialogIsDropped) {
  // This front's template builds a plain node, so the front exists but has no dialog. Show must
  // then do nothing and must not set the showing flag, which would block later dialogs.
  auto* other = Stage().AddChild<DialogBox>([] { return std::make_unique<Node>("NotADialog"); });
  EXPECT_EQ(DialogBox::mInst(), other) << "the last front created wins";
  EXPECT_EQ(DialogBox::mBox(), nullptr);
  DialogBox::Show("T", "B", "OK", {});
  EXPECT_FALSE(DialogBox::showingDialog());
  other->Destroy();
  EXPECT_EQ(DialogBox::mInst(), front) << "the earlier front takes over again";
}

// ---------------------------------------------------------------- preconditions

class FakeBackend : public BackendLink {
 public:
  // The tests change this flag alone. The other overrides do nothing, and GetProfileImage never
  // runs its callback.
  bool loggedIn = false;
  bool loggedInToCurrentSession() const override { return loggedIn; }
  std::string profileURL() const override { return {}; }
  void UpdateUserData(std::string_view, std::string_view, bool) override {}
  void SubmitStatistic(std::string_view, int) override {}
  void AdvanceAchievement(std::string_view, int) override {}
  void GetProfileImage(std::string_view, std::string_view, std::function<void(Picture)>) override {}
};

TEST_F(DialogTest, NoConnectionShowsItsDialogAndOkCallsBack) {
  auto* controller = Stage().AddChild<UIController>();
  Game::reachabilityProbe = [] { return true; };
  EXPECT_TRUE(controller->CheckIfConnectedToInternet(true));
  EXPECT_FALSE(DialogBox::showingDialog());

  Game::reachabilityProbe = [] { return false; };
  int called = 0;
  // Both failing checks add to the same counter. Since it ends at 1, the callback given here
  // without a dialog was not run; the other one ran on the OK click.
  EXPECT_FALSE(controller->CheckIfConnectedToInternet(false, [&] { ++called; }));
  EXPECT_FALSE(DialogBox::showingDialog()) << "no dialog unless asked";
  EXPECT_FALSE(controller->CheckIfConnectedToInternet(true, [&] { ++called; }));
  ASSERT_TRUE(DialogBox::showingDialog());
  // The expected texts come from the same lookup that the dialog uses, so the check does not
  // depend on the language.
  EXPECT_EQ(Box().title->GetText(), Dialog::ToUpper(Game::GetLocTxt(LKeys::NONET)));
  EXPECT_EQ(Box().body->GetText(), Game::GetLocTxt(LKeys::CHECKCONNECTION));
  EXPECT_EQ(Box().okButtonText->GetText(), Game::GetLocTxt(LKeys::OK));
  Step(0.6);
  Click(Box().okButton);
  Step(0.6);
  EXPECT_EQ(called, 1);
}

TEST_F(DialogTest, NoLoginInThisRunShowsItsDialog) {
  auto* controller = Stage().AddChild<UIController>();
  int called = 0;
  EXPECT_FALSE(controller->CheckIfLoggedInToCurrentSession(true, [&] { ++called; })) << "no backend: not logged in";
  ASSERT_TRUE(DialogBox::showingDialog());
  EXPECT_EQ(Box().body->GetText(), Game::GetLocTxt(LKeys::NOTLOGGEDINMESSAGE));
  Step(0.6);
  Click(Box().okButton);
  Step(0.6);
  EXPECT_EQ(called, 1);

  FakeBackend backend;
  SetBackendLink(&backend);
  // A linked backend is not enough: the answer comes from its login state, which is still false
  // here.
  EXPECT_FALSE(controller->CheckIfLoggedInToCurrentSession(false));
  backend.loggedIn = true;
  EXPECT_TRUE(controller->CheckIfLoggedInToCurrentSession(true));
  EXPECT_FALSE(DialogBox::showingDialog());
}

// ---------------------------------------------------------------- back key and state events

class RecordingController : public UIController {
 public:
  int backs = 0;
  std::vector<UIScreens> states;
  // Overriding the two hooks records what the controller hears, without the base class acting on
  // it.
  void HandleBack() override { ++backs; }
  void OnUIStateChanged(UIScreens s) override { states.push_back(s); }
};

TEST_F(DialogTest, ControllerHearsTheBackKeyAndScreenStatesOnlyWhileEnabled) {
  auto* c = Stage().AddChild<RecordingController>();
  // The frame lets the new controller start listening before the first key is sent.
  Frame();
  Input().InjectKeyUp(SDLK_ESCAPE);
  Game::SetUIState(UIScreens::PauseScreen);
  EXPECT_EQ(c->backs, 1);
  EXPECT_EQ(c->states, std::vector<UIScreens>{UIScreens::PauseScreen});
  // A disabled controller must stop listening to both sources. The key and the state change below
  // still happen, but neither is recorded.
  c->SetActive(false);
  Input().InjectKeyUp(SDLK_ESCAPE);
  Game::SetUIState(UIScreens::GameplayScreen);
  EXPECT_EQ(c->backs, 1);
  EXPECT_EQ(c->states.size(), 1u);
}

}  // namespace
}  // namespace zindle
