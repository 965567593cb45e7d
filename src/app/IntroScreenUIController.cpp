/*
 * Runs the menus from the splash to the start of a game. InitApp shows the splash or goes straight
 * to the menu; CloseSplashScreen then picks login, language choice or menu, and the login paths
 * meet again in ContinueToMainMenu, which fills the menu and schedules the delayed prompts. Events
 * subscribed while the controller is enabled keep the name, coins, level and picture current.
 * Starting a game, the wheel and the free coins are left to helper objects that call back into
 * this controller to open and close their windows. Many asynchronous answers arrive through a
 * NodeHandle and do nothing once the controller is gone.
 */
#include "app/IntroScreenUIController.h"

#include "chat/VoiceChatManager.h"
#include "engine/styles/UIStyleLibrary.h"
#include "online/MultiplayerManager.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "app/AdsManager.h"
#include "app/AppDialogs.h"
#include "app/AppServices.h"
#include "app/AppVoiceChat.h"
#include "app/FortuneWheelManager.h"
#include "app/MenuRules.h"
#include "app/MenuWidgets.h"
#include "app/SiblingAppBridge.h"
#include "app/UIAchievementsPanel.h"
#include "app/UIFortuneWheelWindow.h"
#include "app/UIFriendsPanel.h"
#include "app/UIGameRequestNotification.h"
#include "app/UILeaderboardPanel.h"
#include "backend/BackendManager.h"
#include "core/AudioClips.h"
#include "core/Currency.h"
#include "core/ExtensionUtils.h"
#include "core/GameData.h"
#include "core/GameManager.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "core/SoundManager.h"
#include "engine/Engine.h"
#include "engine/Tween.h"
#include "engine/screens/UIServices.h"
#include "table/AvatarArt.h"
#include "table/GameScene.h"

namespace zindle {

namespace {

// Names for delayed calls, so that one pending call can be cancelled without touching the others.
// ContinueToMainMenu relies on this to keep a single retry and a single rating prompt waiting.
constexpr const char* kCloseSplashInvoke = "CloseSplashScreen";
constexpr const char* kRateInvoke = "Rate";
constexpr const char* kContinueInvoke = "ContinueToMainMenu";
// The menu's prompts are spread out by these delays. Counted from the moment the menu screen is
// up, the data migration comes at 0.2, the news at 1.0 and the rating question at 3.0. The launch
// ad's 2.0 counts from the ContinueToMainMenu call itself, not from the end of the screen change.
constexpr double kRateDelay = 3.0;
constexpr double kLaunchAdDelay = 2.0;
constexpr double kNewsDelay = 1.0;
constexpr double kMigrateDelay = 0.2;
constexpr double kNotificationDelay = 2.0;

// Whether the splash has been shown in this run (an offline build goes straight to the menu
// when the player comes back from a game).
bool splashShownThisRun = false;

// Works byte by byte. The cast to unsigned char matters: std::toupper has undefined behaviour for
// a negative char, which bytes of non-ASCII text can be.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Builds the helpers and wires them back to this controller. The start flow is given the
// controller itself as its user interface, and the lambdas below hold this or a reference to
// services, so the services must outlive the controller.
IntroScreenUIController::IntroScreenUIController(AppServices& services)
    : UIController("IntroScreenUIController"), services_(services), dialogs_(services.dialogs()) {
  startFlow_ = std::make_unique<GameStartFlow>(*this, dialogs_, services.engine().GetScheduler(), &services.saves());
  freeCoins_ = std::make_unique<FreeCoinsOffer>(dialogs_, &services.ads());
  freeCoins_->playButtonAnimation = [this](const std::string& clip) { PlayFreeChips(clip); };
  wheel_ = std::make_unique<FortuneWheelManager>(services.options().wheel, services.engine().GetScheduler(), dialogs_,
                                                 &services.ads(), services.options().wallClock);
  wheel_->openWindow = [this] { ShowWindow(UIWindows::DailyRewardWindow); };
  // Goes to HideWindow and not to CloseWindow: CloseWindow hands the daily reward window back to
  // the wheel's ClosePanel, so the request would come round again.
  wheel_->closeWindow = [this] { HideWindow(UIWindows::DailyRewardWindow, {}); };
  // Without a multiplayer service the start flow gets no online part, and the hook for accepted
  // challenges is left unset.
  if (MultiplayerManager* multiplayer = services.multiplayer()) {
    OnlineStartServices online;
    online.multiplayer = multiplayer;
    online.requireNetworkAndLogin = [this] {
      // The order counts: with no connection the && stops at the first check, so the player is
      // told about the network and not about the login as well.
      return CheckIfConnectedToInternet(true) && CheckIfLoggedInToCurrentSession(true);
    };
    online.checkInternetConnection = [&services](std::function<void(bool)> done) {
      services.CheckInternetConnection(std::move(done));
    };
    online.copyToClipboard = [&services](const std::string& text) { services.CopyToClipboard(text); };
    online.share = [&services](const std::string& text, const std::string& subject) { services.Share(text, subject); };
    online.advanceRateUs = [] {
      if (auto* backend = GetBackendLink()) backend->AdvanceAchievement("rateus", 1);
    };
    startFlow_->SetOnline(std::move(online));
    // A friend's challenge accepted at the menus joins its room through the private-game start.
    UIGameRequestNotification::joinRoom = [this](const std::string& room) { startFlow_->JoinFriendsRoom(room); };
  }
}

IntroScreenUIController::~IntroScreenUIController() = default;

BackendManager* IntroScreenUIController::Backend() const { return services_.backend(); }

// Takes back what others hold of this controller. joinRoom is static and its lambda keeps this, so
// it has to be emptied here; the delayed calls, many of which capture this too, are cancelled
// before the base class finishes.
void IntroScreenUIController::OnDestroy() {
  UIGameRequestNotification::joinRoom = {};
  // Cleared only while it still points here. If another controller has already registered itself
  // in InitApp, its pointer must survive the end of this one.
  if (GameManager::instance && GameManager::instance->introScreenUIController == this)
    GameManager::instance->introScreenUIController = nullptr;
  CanceAllInvokes();
  UIController::OnDestroy();
}

// The start flow has delayed calls of its own on the scheduler it was given, so cancelling the
// controller's alone would leave those running.
void IntroScreenUIController::CanceAllInvokes() {
  CancelInvoke();
  startFlow_->CanceAllInvokes();
}

// ---- subscriptions while enabled ----

void IntroScreenUIController::OnEnable() {
  // The subscriptions are gathered in enabledSubs_ so that OnDisable can drop them together. Both
  // the account's coins and the offline coins lead to OnPlayerCoinsUpdated, since one label shows
  // whichever balance the build uses.
  UIController::OnEnable();
  enabledSubs_ += PlayerProfile::onPlayerXPModifiedEvent.Subscribe([this](int xp) { OnPlayerXPModified(xp); });
  enabledSubs_ += PlayerProfile::onPlayerNameUpdatedEvent.Subscribe([this](std::string n) { OnPlayerNameUpdated(n); });
  enabledSubs_ += PlayerProfile::onPlayerFBImageUpdatedEvent.Subscribe(
      [this](const Picture& p) { OnPlayerFBImageUpdated(p); });
  enabledSubs_ += Currency::OnPlayerCoinsUpdatedEvent.Subscribe([this](int a, int b) { OnPlayerCoinsUpdated(a, b); });
  enabledSubs_ += PlayerPreference::OnPlayerOfflineCoinsUpdatedEvent.Subscribe(
      [this](int a, int b) { OnPlayerCoinsUpdated(a, b); });
  enabledSubs_ += AdsManager::onRewardAdLoadedEvent.Subscribe([this](bool loaded) { OnRewardAdLoaded(loaded); });
  enabledSubs_ += BackendManager::onLoginEvent.Subscribe(
      [this](bool ok, LoginType type, bool, const std::optional<BackendError>&) { OnLogin(ok, type); });
  // The wheel takes the balance again when a login has brought the server's.
  wheelSetupComplete_ = BackendManager::onBackendSetupCompleteEvent.Subscribe([this](bool) {
    // Only an open wheel is set up again; a closed one gets its Init from ShowFreeRewardWindow
    // when it is next opened.
    if (IsWindowOpen(UIWindows::DailyRewardWindow)) wheel_->Init();
  });
}

void IntroScreenUIController::OnDisable() {
  enabledSubs_.Clear();
  wheelSetupComplete_.Reset();
  UIController::OnDisable();
}

// ---- start ----

void IntroScreenUIController::InitApp() {
  UIController::InitApp();
  // The menus start out in offline mode, and the tutorial overlay is put away before any screen is
  // shown, whatever state the scene was built in.
  Game::SetGameMode(PlayModes::Offline);
  HideTutorialOverlay();
  if (versionLabel) {
    const std::string& version = GameData::Current().bundleVersion;
    versionLabel->SetText("V " + (version.empty() ? std::string("1.0") : version));
  }
  // Registers this controller as the current one; OnDestroy undoes it.
  if (GameManager::instance) GameManager::instance->introScreenUIController = this;

  // The avatar cells of the guest login, one per guest avatar of the skin.
  if (guestAvatarParent) {
    // guestAvatars holds plain pointers to these child nodes, so the list is emptied together with
    // them and filled again below.
    for (Node* n : guestAvatarParent->Children()) n->Destroy();
    guestAvatars.clear();
    const auto count = static_cast<int>(GameData::Current().guestAvatars.size());
    for (int i = 0; i < count; ++i) {
      auto* cell = guestAvatarParent->AddChild<UIGuestAvatar>(i, Vec2{104, 104});
      cell->SetName("GuestAvatar" + std::to_string(i));
      const int perRow = 4;
      // Four cells to a row, 120 apart, centred on the parent: the columns stand at -180, -60, 60
      // and 180. Cell 5 has column 5 % 4 = 1 and row 5 / 4 = 1, which gives x = -180 + 120 = -60
      // and y = 60 - 120 = -60.
      cell->Place({0.5f, 0.5f}, {-180.0f + 120.0f * static_cast<float>(i % perRow), 60.0f - 120.0f * static_cast<float>(i / perRow)},
                  {104, 104});
      cell->onSelected = [this](UIGuestAvatar& c) { SelectAvatar(c); };
      guestAvatars.push_back(cell);
    }
    TintAll(guestAvatars, nullptr);
  }

  BackendManager* backend = Backend();
  // splashShownThisRun lives outside the controller, so it is still set when a new controller is
  // made after a game. An online build does not use this shortcut: there the backend's current
  // session decides.
  const bool backFromGameOffline = !services_.online() && splashShownThisRun && PlayerPreference::isLoggedIn();
  if ((backend && backend->loggedInToCurrentSession()) || backFromGameOffline) {
    ContinueToMainMenu();
    return;
  }
  splashShownThisRun = true;
  canUseBackButton = true;
  ShowScreen(UIScreens::SplashScreen);
  // The splash stays up for its set time, and only then does CloseSplashScreen decide where to go,
  // by the login and network state of that moment.
  Invoke(kCloseSplashInvoke, splashScreenDisplayDuration, [this] { CloseSplashScreen(); });
}

void IntroScreenUIController::OnUIStateChanged(UIScreens /*state*/) {}

// ---- splash and login ----

void IntroScreenUIController::SubscribeSetupComplete() {
  // Good for one answer: OnBackendSetupComplete drops it when the first one arrives. A login that
  // should end in the menu therefore needs it made anew, which CloseSplashScreen and the logout
  // both do.
  setupComplete_ = BackendManager::onBackendSetupCompleteEvent.Subscribe([this](bool ok) { OnBackendSetupComplete(ok); });
}

// Chooses the way on by three questions: is the build online, is the network reachable, and has
// the player logged in before. A known player reaches the menu in each case, though with a
// reachable network and no current session only after a fresh backend login. A new player gets the
// login screen online, a dialog that quits when an online build has no network, and the guest
// window or the language choice offline.
void IntroScreenUIController::CloseSplashScreen() {
  BackendManager* backend = Backend();
  const bool reachable = Game::isConnectedToInternet();
  if (services_.online() && reachable) {
    // Subscribed before Login is called, so that an answer that comes at once is not missed.
    SubscribeSetupComplete();
    if (backend->loggedInToCurrentSession()) {
      ContinueToMainMenu();
    } else if (PlayerPreference::isLoggedIn()) {
      backend->Login(PlayerPreference::loginType());  // the splash stays until setup completes
    } else {
      // The login screen is found as the parent of the login buttons. The language buttons are
      // moved there before the screen is shown, because ShowLoginScreenButtons only switches them
      // on and off.
      PresentLanguageChoiceOn(loginButtons ? loginButtons->Parent() : nullptr);
      ShowScreen(UIScreens::LoginScreen, [this] { ShowLoginScreenButtons(); });
      TintAll(guestAvatars, nullptr);
    }
  } else if (services_.online()) {
    // A first login needs the backend, so without a network the dialog's only way on is to quit. A
    // player who has logged in before may still go to the menu.
    if (!PlayerPreference::isLoggedIn()) {
      dialogs_.ShowDialog({Game::GetLocTxt(LKeys::NONET), Game::GetLocTxt(LKeys::CHECKCONNECTION),
                           Game::GetLocTxt(LKeys::OK), {}, false, false, false,
                           [this](bool, bool) { services_.Quit(); }});
    } else {
      ContinueToMainMenu();
    }
  } else {
    if (!PlayerPreference::isLoggedIn()) {
      // An offline build has no account to choose: the first launch goes from the splash to
      // the guest window, after the language when none was picked yet.
      if (splashSpinner) splashSpinner->SetActive(false);
      if (splashScreenStatusLabel) splashScreenStatusLabel->SetActive(false);
      PresentLanguageChoiceOn(splashArt ? splashArt->Parent() : nullptr);
      ShowLoginScreenButtons();
      TintAll(guestAvatars, nullptr);
    } else {
      ContinueToMainMenu();
    }
  }
}

// The language buttons show on the screen in front: the login screen of an online build, the
// splash of an offline one (where the splash's own art makes room for them).
void IntroScreenUIController::PresentLanguageChoiceOn(Node* screen) {
  if (!selectLangButtons || !screen) return;
  if (selectLangButtons->Parent() != screen) selectLangButtons->SetParent(screen, false);
  // The art is hidden only when it shares the screen with the language buttons and no language has
  // been picked. On the offline splash of a first launch both hold and it makes room; when the
  // buttons go to the login screen the parents differ, and the art stays on.
  if (splashArt) splashArt->SetActive(splashArt->Parent() != screen || PlayerPreference::defaultLangSelected());
}

// Language first, then the name: until a language is stored only its buttons show, and afterwards
// the guest window opens directly. The login buttons are hidden in both cases. ChangeLanguage sets
// the stored mark, so calling this again after it moves the player on.
void IntroScreenUIController::ShowLoginScreenButtons() {
  if (PlayerPreference::defaultLangSelected()) {
    if (splashArt) splashArt->SetActive(true);
    if (selectLangButtons) selectLangButtons->SetActive(false);
    if (loginButtons) loginButtons->SetActive(false);
    _signInUsingAppleID = false;
    ShowGuestLoginWindow();
  } else {
    if (selectLangButtons) selectLangButtons->SetActive(true);
    if (loginButtons) loginButtons->SetActive(false);
  }
}

void IntroScreenUIController::ShowGuestLoginWindow() {
  // The offline build skips the network question. Online, a failed check has already put up its
  // dialog, whose callback quits, so the window is not opened beneath it.
  if (services_.online() && !CheckIfConnectedToInternet(true, [this] { services_.Quit(); })) return;
  ShowWindow(UIWindows::GuestLoginWindow);
}

// Clears the Apple mark so that SubmitUserName will sign in as a guest.
void IntroScreenUIController::LoginAsGuest() {
  _signInUsingAppleID = false;
  ShowGuestLoginWindow();
}

// The guest window goes first and the language buttons are moved before the screen change, so the
// screen's callback finds them under the right parent.
void IntroScreenUIController::ShowLoginScreen() {
  HideWindow(UIWindows::GuestLoginWindow, {});
  PresentLanguageChoiceOn(loginButtons ? loginButtons->Parent() : nullptr);
  ShowScreen(UIScreens::LoginScreen, [this] { ShowLoginScreenButtons(); });
  TintAll(guestAvatars, nullptr);
}

void IntroScreenUIController::ShowSplashStatus(LKeys status) {
  if (splashScreenStatusLabel) splashScreenStatusLabel->SetText(Game::GetLocTxt(status));
}

// Colours the whole row anew, so at most one cell is marked. A null selection marks none, which is
// how the lists are reset.
void IntroScreenUIController::TintAll(std::vector<UIGuestAvatar*>& cells, UIGuestAvatar* selected) {
  for (UIGuestAvatar* cell : cells)
    if (cell) cell->SetColor(cell == selected ? guestAvatarSelectedColor : guestAvatarDeselectedColor);
}

// The choice is written to the preferences at once, not when the name is submitted; CheckName
// reads it from there.
void IntroScreenUIController::SelectAvatar(UIGuestAvatar& cell) {
  TintAll(guestAvatars, &cell);
  PlayerPreference::avatarIndex(cell.index);
}

// A dialog with a single OK button. The follow-up is moved into the dialog's callback and may be
// empty, in which case OK only closes the dialog.
void IntroScreenUIController::Alert(LKeys body, std::function<void()> then) {
  dialogs_.ShowDialog({Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(body), Game::GetLocTxt(LKeys::OK), {}, false,
                       false, false, [then = std::move(then)](bool, bool) {
                         if (then) then();
                       }});
}

// Returns the cleaned name, or nothing after an alert has told the player what is wrong, so
// callers just stop. The avatar is checked before the length, and -1 stands for no avatar chosen.
// With both missing the player hears about the avatar first and about the name on the next try.
std::optional<std::string> IntroScreenUIController::CheckName(const std::string& raw, bool requireAvatar) {
  const std::string cleaned = MenuRules::CleanPlayerName(raw);
  if (requireAvatar && PlayerPreference::avatarIndex() == -1) {
    Alert(LKeys::CHOOSESUITABLEAVATAR);
    return std::nullopt;
  }
  if (cleaned.size() < MenuRules::kMinNameLength) {
    Alert(LKeys::PLAYERNAMEERROR);
    return std::nullopt;
  }
  return cleaned;
}

void IntroScreenUIController::SubmitUserName() { SubmitUserName(guestNameInputField ? guestNameInputField->GetText() : ""); }

// Checks the network, avatar and name, stores the name, and then splits: an offline build marks
// the player as logged in itself, while an online one returns to the splash and leaves the rest to
// the backend's login and setup events.
void IntroScreenUIController::SubmitUserName(const std::string& name) {
  const bool online = services_.online();
  // Only an online build needs the network to sign in; the offline build keeps the name here.
  if (online && !Game::isConnectedToInternet()) {
    dialogs_.ShowDialog({Game::GetLocTxt(LKeys::NONET), Game::GetLocTxt(LKeys::CHECKCONNECTION),
                         Game::GetLocTxt(LKeys::OK)});
    return;
  }
  // Both builds ask for an avatar rather than picking one for the player.
  const std::optional<std::string> cleaned = CheckName(name, /*requireAvatar=*/true);
  if (!cleaned) return;
  // The length rule was applied to the whole cleaned name; what is stored is only what FirstWord
  // leaves of it.
  PlayerProfile::playerName(MenuRules::FirstWord(*cleaned));
  if (!online) {
    PlayerPreference::isLoggedIn(true);
    // The menu waits for the window's closing callback, so the screen change does not begin while
    // the window is still moving.
    HideWindow(UIWindows::GuestLoginWindow, [this] { ContinueToMainMenu(); });
    return;
  }
  const LoginType type = _signInUsingAppleID ? LoginType::Apple : LoginType::Guest;
  // The login starts once the splash is up, so its answer never meets a panel still moving.
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  HideWindow(UIWindows::GuestLoginWindow, [self, type] {
    IntroScreenUIController* c = self.Get();
    if (!c) return;
    c->ShowScreen(UIScreens::SplashScreen);
    if (BackendManager* backend = c->Backend()) backend->Login(type);
  });
}

void IntroScreenUIController::OnLogin(bool success, LoginType /*type*/) {
  // A success needs nothing here, since the setup event that follows leads to the menu. A failure
  // matters only for a player not yet logged in, who is sent back from the splash to try again.
  if (success || PlayerPreference::isLoggedIn()) return;
  ShowScreen(UIScreens::LoginScreen, [this] { ShowLoginScreenButtons(); });
}

void IntroScreenUIController::OnBackendSetupComplete(bool /*success*/) {
  // Dropped first, so that a later setup, such as one after a new login during play of the menus,
  // does not pull the player back to the main menu. The result is not looked at: a failed setup
  // also leads to the menu.
  setupComplete_.Reset();
  ContinueToMainMenu();
  if (BackendManager* backend = Backend()) backend->SetupGameSpecificStats();
}

void IntroScreenUIController::ChangeLanguage(LanguageCode code) {
  // Stored before anything else, as ShowLoginScreenButtons and the splash art go by this mark.
  PlayerPreference::defaultLangSelected(true);
  PlayerPreference::defaultSelectedLangCode(code);
  SoundManager::PlayOneShot(AudioClips::ButtonTap, 1.0f);
  // The language has to change before the calls below, because they fetch their texts and the
  // highlighted button from the current language.
  Localization::Instance().SetLanguage(code);
  HighlightLanguage();
  UpdateMicrophoneLabel();
  // The fields' hints are texts of the language too.
  if (guestNameInputField) guestNameInputField->SetPlaceholder(Game::GetLocTxt(LKeys::ENTERTHEGUESTNAME));
  if (updateGuestNameInputField) updateGuestNameInputField->SetPlaceholder(Game::GetLocTxt(LKeys::ENTERTHEGUESTNAME));
  if (privateRoomCodeInputField) privateRoomCodeInputField->SetPlaceholder(Game::GetLocTxt(LKeys::ROOMCODE));
  if (BackendManager* backend = Backend())
    backend->LogEvent(GameEvents::ChangeLanguage, {"language", std::string(LanguageCodeName(code))});
}

void IntroScreenUIController::HighlightLanguage() {
  const LanguageCode current = Localization::Instance().CurrentLanguage();
  // Buttons and languages are paired by position: langButtons[i] belongs to kAllLanguages[i], so
  // the two orders must stay the same. Missing buttons are skipped.
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    UIButton* button = langButtons[i];
    if (!button) continue;
    if (Text* label = button->ButtonText())
      label->SetColor(kAllLanguages[i] == current ? langSelectedColor : langDeselectedColor);
  }
}

// ---- main menu ----

void IntroScreenUIController::ContinueToMainMenu() {
  // A screen change asked for during another one would be dropped: ask again once it is over.
  if (Game::tweeningUI) {
    // Cancelling first keeps one retry pending however many callers ask during the same change.
    // The retry comes back here every 0.1 until tweeningUI is clear.
    CancelInvoke(kContinueInvoke);
    Invoke(kContinueInvoke, 0.1, [this] { ContinueToMainMenu(); });
    return;
  }
  dialogs_.HideLoadingScreen();
  RefreshMainMenuPicture();
  SoundManager::ToggleGlobalAudio(true);
  canUseBackButton = true;
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  // The prompts start only once the menu is up. Inside, the delayed calls may hold the plain
  // pointer, because they belong to the controller and OnDestroy cancels them; the screen's own
  // callback goes through the handle.
  ShowScreen(UIScreens::MainMenuScreen, [self] {
    IntroScreenUIController* c = self.Get();
    if (!c) return;
    c->CheckForNotification();
    // The player can return to the menu before an earlier rating prompt has fired. Cancelling it
    // restarts the wait and avoids two prompts.
    c->CancelInvoke(kRateInvoke);
    c->Invoke(kRateInvoke, kRateDelay, [c] { c->Rate(); });
    c->freeCoins_->Refresh();
    UIServices::RequestGarbageCollection();
    c->Invoke(kNewsDelay, [c] { c->ShowTitleNewsOnLaunch(); });
    c->Invoke(kMigrateDelay, [c] { c->TryMigrateGameData(); });
  });
  // From here on the work does not wait for the screen change, so the menu's labels are already
  // filled while it appears.
  UpdateMainMenuButtons();
  if (mainMenuProfileNameLabel)
    mainMenuProfileNameLabel->SetText(MenuRules::MenuName(PlayerProfile::playerName()));
  // A device that never stored coins reports -1: it has none.
  const int coins = std::max(PlayerProfile::totalCoins(), 0);
  // Records what the label shows, so that the next change of coins counts on from this number.
  coinsShown_ = static_cast<float>(coins);
  coinsInitialised_ = true;
  if (mainMenuCoinsLabel) mainMenuCoinsLabel->SetText(std::to_string(coins));
  OnPlayerXPModified(PlayerProfile::playerXP());
  Game::SetUIState(UIScreens::MainMenuScreen);
  services_.ads().HideBanner();
  Game::tweeningUI = false;
  // The voice records of the last private game are for nobody now.
  if (VoiceChatManager* voice = VoiceChatManager::Instance()) voice->ClearPlayerDataCache();
  // Without a backend the frequency passed on is 1.
  Invoke(kLaunchAdDelay, [this] {
    services_.ads().ShowInterstitialOnLaunch(Backend() ? Backend()->interstitialLaunchFrequncy() : 1);
  });
}

void IntroScreenUIController::UpdateMainMenuButtons() {
  // Which buttons show is settled when the menu is built (by the services the build has); the
  // row closes up around the hidden ones. The picture stays on the menu, touchable; only its
  // profile window needs the account.
  LayOutMenuRow();
}

// Places the visible buttons in centred rows. With three buttons of width 100 and the gap of 12,
// total is 324, so the first stands at -162 + 50 = -112 and the others at 0 and 112. Each further
// row lies menuRowSpacing lower.
void IntroScreenUIController::LayOutMenuRow() {
  std::vector<UIButton*> shown;
  for (UIButton* b : menuRowButtons)
    if (b && b->ActiveSelf()) shown.push_back(b);
  const float gap = 12;
  // Kept at 1 or more: the loop below steps by this number and would not end with a step of 0.
  const std::size_t perRow = static_cast<std::size_t>(std::max(1, menuRowMax));
  for (std::size_t start = 0; start < shown.size(); start += perRow) {
    // The last row takes what is left and is centred by its own width. Seven buttons at four per
    // row give rows of four and three.
    const std::size_t n = std::min(perRow, shown.size() - start);
    const float total = static_cast<float>(n) * menuRowButtonWidth + static_cast<float>(n - 1) * gap;
    const float y = menuRowY - menuRowSpacing * static_cast<float>(start / perRow);
    for (std::size_t i = 0; i < n; ++i)
      shown[start + i]->SetAnchoredPosition(
          {-total / 2 + menuRowButtonWidth / 2 + (menuRowButtonWidth + gap) * static_cast<float>(i), y});
  }
}

// The picture may arrive after the menu has gone, hence the handle. When no art can be made from
// it, the image keeps what it had.
void IntroScreenUIController::RefreshMainMenuPicture() {
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  PlayerProfile::GetLocalPlayerProfileImage([self](Picture picture) {
    IntroScreenUIController* c = self.Get();
    if (!c || !c->mainMenuProfileImage) return;
    if (ArtPtr art = PictureArt(picture)) c->mainMenuProfileImage->SetArt(std::move(art));
  });
}

void IntroScreenUIController::CheckForNotification() {
  if (Game::didCheckForNotification) return;
  Game::didCheckForNotification = true;
  // Local notifications are not scheduled on this platform: the check finds none.
  Invoke(kNotificationDelay, [] {});
}

void IntroScreenUIController::OnPlayerCoinsUpdated(int prevBalance, int curBalance) {
  if (!mainMenuCoinsLabel) return;
  // Counts from the number last aimed at, not from prevBalance, which serves only before anything
  // was shown. coinsShown_ takes the new target at once: if 100 goes to 150 and then to 120 during
  // the animation, the second count runs from 150 to 120.
  const float from = coinsInitialised_ ? coinsShown_ : static_cast<float>(prevBalance);
  coinsInitialised_ = true;
  coinsShown_ = static_cast<float>(curBalance);
  Text* label = mainMenuCoinsLabel;
  // An earlier count still running would keep writing its own numbers into the same label.
  label->KillTweens();
  // The count runs in floats and is rounded for display. The completion writes the integer itself,
  // because a float cannot hold all whole numbers above 16,777,216 and could end slightly off for
  // a large balance.
  Tweens::Value(label, from, static_cast<float>(curBalance), 1.0, [label](float v) {
    label->SetText(std::to_string(static_cast<int>(std::lround(v))));
  })
      .SetDelay(0.1)
      .SetEase(Ease::OutCubic)
      .OnComplete([label, curBalance] { label->SetText(std::to_string(curBalance)); });
  // An update that leaves the balance as it was moves no chips, and an animation already playing
  // is not restarted.
  if (prevBalance != curBalance && chipsAnimation && !chipsAnimation->IsPlaying())
    chipsAnimation->Play(curBalance > prevBalance ? "com_coin_add" : "com_coin_deduct", LoopModes::Once);
}

void IntroScreenUIController::AnimateLevelBar(Slider* slider, float normalized) {
  if (!slider) return;
  slider->KillTweens();
  const float from = slider->Value();
  // A bar that has to fall does so quickly. After a level-up from 0.9 to 0.1 it drops in 0.1,
  // while a gain from 0.1 to 0.4 takes 1.0.
  const double seconds = normalized < from ? 0.1 : 1.0;
  Tweens::Value(slider, from, normalized, seconds, [slider](float v) { slider->SetValue(v, false); })
      .SetDelay(0.5)
      .SetEase(Ease::InCubic);
}

void IntroScreenUIController::OnPlayerXPModified(int /*xp*/) {
  // The XP passed in is not used: GetPlayerLevel works out the level and the bar's fill itself.
  // ContinueToMainMenu calls this too, to fill the bar when the menu opens.
  Game::GetPlayerLevel([this](int level, float normalized, bool didLevelUp, float, float) {
    AnimateLevelBar(mainMenuProfileLevelSlider, normalized);
    if (mainMenuLevelLabel) mainMenuLevelLabel->SetText(Game::GetLocTxt(LKeys::LEVEL) + " " + std::to_string(level));
    if (didLevelUp) {
      if (BackendManager* backend = Backend()) {
        // A level-up moves all three achievements on by one step; which of them is thereby
        // complete is not decided here.
        for (const char* id : {"completelevel2", "completelevel5", "completelevel10"})
          backend->achievements().IncrementAchievement(id, 1);
      }
    }
  });
}

void IntroScreenUIController::OnPlayerNameUpdated(const std::string& name) {
  if (mainMenuProfileNameLabel) mainMenuProfileNameLabel->SetText(MenuRules::MenuName(name));
}

void IntroScreenUIController::OnPlayerFBImageUpdated(const Picture& picture) {
  // An empty picture is ignored, so the one already on the menu stays.
  if (picture.empty() || !mainMenuProfileImage) return;
  if (ArtPtr art = PictureArt(picture)) mainMenuProfileImage->SetArt(std::move(art));
}

void IntroScreenUIController::OnRewardAdLoaded(bool loaded) {
  // The button this concerns is on the main menu, so news of an ad is ignored elsewhere;
  // ContinueToMainMenu refreshes the offer when the player comes back. Handling goes through
  // Invoke instead of running inside the ad event.
  if (Game::uiScreen != UIScreens::MainMenuScreen) return;
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  Invoke(0.0, [self, loaded] {
    if (IntroScreenUIController* c = self.Get()) c->freeCoins_->OnRewardAdLoaded(loaded);
  });
}

void IntroScreenUIController::PlayFreeChips(const std::string& clip) {
  freeChipsClip_ = clip;
  if (!freeChipsButton) return;
  // The pulse loops without end until it is stopped here. It can be stopped at any size up to
  // 1.08, so the scale is put back to 1 before the new look is set.
  freeChipsButton->KillTweens();
  freeChipsButton->SetScale(1);
  if (clip == FreeCoinsOffer::kEnabledClip) {
    freeChipsButton->SetAlpha(1);
    Tweens::Scale(freeChipsButton, {1, 1}, {1.08f, 1.08f}, 0.6).SetLoops(-1, LoopType::PingPong).SetEase(Ease::InOutSine);
  } else {
    // Any clip other than the enabled one shows the button at half strength and still.
    freeChipsButton->SetAlpha(0.5f);
  }
}

void IntroScreenUIController::ShowRewardAd() { freeCoins_->ShowRewardAd(); }

bool IntroScreenUIController::didShowRateUsThisRun() const { return Game::didShowRateUsDialog; }

void IntroScreenUIController::Rate() {
  if (!MenuRules::ShouldAskToRate(PlayerPreference::launchCount(), Game::isConnectedToInternet(),
                                  PlayerPreference::didRate(), IsAnyWindowOpen(), Game::didShowRateUsDialog))
    return;
  // Set before the dialog opens, so coming back to the menu does not bring the question up again,
  // whichever answer was given.
  Game::didShowRateUsDialog = true;
  const std::string title = GameData::Current().gameTitle.empty() ? "Zindle" : GameData::Current().gameTitle;
  dialogs_.ShowDialog({title, Game::GetLocTxt(LKeys::RATEUSREQUEST), Game::GetLocTxt(LKeys::RATENOW),
                       Game::GetLocTxt(LKeys::LATER), false, false, false, [this](bool yes, bool) {
                         // The answer is logged in both cases; only a yes goes on to the store.
                         if (yes) RateNow();
                         if (BackendManager* backend = Backend())
                           backend->LogEvent(GameEvents::RateUs, {"RateUs", yes ? "True" : "False"});
                       }});
}

// The player counts as having rated once the network check has passed and the store page is about
// to open. Without a network the mark is not set, so the question can come again in another run.
void IntroScreenUIController::RateNow() {
  if (!CheckIfConnectedToInternet(true)) return;
  PlayerPreference::didRate(true);
  services_.OpenURL(MenuRules::StoreListingUrl(services_.options().storeUrl, GameData::Current().bundleIdentifier));
}

void IntroScreenUIController::ShowTitleNewsOnLaunch() {
  if (Game::showedTitleNewsOnlaunch) return;
  BackendManager* backend = Backend();
  // Checked before the mark is set: while the backend has no news text yet, the next return to the
  // menu tries again.
  if (!backend || backend->titleNewsTitle().empty() || backend->titleNewsBody().empty()) return;
  Game::showedTitleNewsOnlaunch = true;
  dialogs_.ShowDialog({backend->titleNewsTitle(), backend->titleNewsBody(), Game::GetLocTxt(LKeys::OK)});
}

// Takes over the progress of a removed app through the bridge. It runs only when the backend asks
// for it, when the two skin indexes agree, and before the launch ad has been shown.
void IntroScreenUIController::TryMigrateGameData() {
  BackendManager* backend = Backend();
  if (!backend || Game::showedInterstitialAdOnlaunch || !backend->useSyncData() ||
      backend->skinIndex() != backend->safeGameIndex())
    return;
  const std::string removed = backend->removedGameBundleID();
  // The done mark counts for one app id only. If the last sync was for app A and the backend now
  // names app B, the mark is cleared and B gets a sync of its own.
  if (PlayerPreference::syncedRemovedAppID() != removed && PlayerPreference::didSyncRemovedApp())
    PlayerPreference::didSyncRemovedApp(false);
  if (PlayerPreference::didSyncRemovedApp()) return;

  dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::SYNCDATA) + "\n" + Game::GetLocTxt(LKeys::PLEASEWAIT));
  // Limits how long the loading screen can stay up, since the bridge may report a failure, which
  // is ignored below, or take long to answer.
  Invoke(3.0, [this] { dialogs_.HideLoadingScreen(); });
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  services_.bridge().SyncData(removed, [self](bool success, std::string /*data*/) {
    IntroScreenUIController* c = self.Get();
    if (!c || !success) return;
    c->dialogs_.HideLoadingScreen();
    PlayerPreference::launchCount(1);
    // The profile is brought level with the values now in the preferences.
    PlayerProfile::gamesPlayed(PlayerPreference::gamesPlayed());
    PlayerProfile::playerXP(PlayerPreference::playerXP());
    PlayerProfile::winCount(PlayerPreference::winCount());
    // Coins are changed by the difference, through the same calls as any other gain or loss. With
    // 500 in the preferences and 300 in the profile, 200 are added; the other way round, 200 are
    // subtracted; equal balances change nothing.
    const int difference = PlayerPreference::coins() - PlayerProfile::totalCoins();
    if (difference > 0) PlayerProfile::AddCoins(difference);
    if (difference < 0) PlayerProfile::SubtractCoins(-difference);
    // The dialog offers one button, and that quits, so the player goes on with the synced data
    // only after starting the app again.
    c->Invoke(0.1, [c] {
      c->dialogs_.ShowDialog({Game::GetLocTxt(LKeys::SYNCOMP), Game::GetLocTxt(LKeys::SYNCOMPMSG),
                              Game::GetLocTxt(LKeys::RELOAD), {}, false, false, /*keepDialog=*/true,
                              [c](bool, bool) { c->services_.Quit(); }});
    });
  });
  // Recorded as soon as the request has been made, without waiting for its result, so returning to
  // the menu does not ask again for the same app id.
  PlayerPreference::didSyncRemovedApp(true);
  PlayerPreference::syncedRemovedAppID(removed);
  PlayerPreference::Save();
}

void IntroScreenUIController::ShareOnFacebook() {
  if (!CheckIfConnectedToInternet(true)) return;
  services_.ShareGame();
}

// ---- profile ----

void IntroScreenUIController::SetupProfileLevel(Slider* slider, Text* label) {
  // Emptied first, so that an earlier level does not show until the new one is known.
  if (label) label->SetText("");
  Game::GetPlayerLevel([this, slider, label](int level, float normalized, bool, float xp, float next) {
    if (label)
      label->SetText(Upper(Game::GetLocTxt(LKeys::LEVEL)) + " : " + std::to_string(level) + "\nXP      : " +
                     std::to_string(static_cast<int>(xp)) + "/" + std::to_string(static_cast<int>(next)));
    AnimateLevelBar(slider, normalized);
  });
}

void IntroScreenUIController::ShowPlayerProfileWindow() {
  // The picture keeps its look in an offline build; a tap says why there is no profile.
  if (!services_.online()) {
    dialogs_.ShowToast(Localization::Instance().GetLocalizedString("PROFILENEEDSACCOUNT"), 2.0f, true);
    return;
  }
  // The network is checked first, so only one of the two messages can appear, and the window stays
  // closed if either check fails.
  if (!CheckIfConnectedToInternet(true) || !CheckIfLoggedInToCurrentSession(true)) return;
  ShowWindow(UIWindows::ProfileWindow);
  // Name and avatar can be changed here unless the player logged in through Facebook.
  const bool editable = PlayerPreference::loginType() != LoginType::Facebook;
  if (updateProfileButton) updateProfileButton->SetActive(editable);
  if (profileWindowEditNameButton) profileWindowEditNameButton->SetActive(editable);
  if (profileWindowPlayerNameLabel) profileWindowPlayerNameLabel->SetText(PlayerProfile::playerName());
  if (profileWindowPlayerCoinsLabel)
    profileWindowPlayerCoinsLabel->SetText(std::to_string(std::max(PlayerProfile::totalCoins(), 0)));
  if (profileWindowGamePlayedStatsLabel)
    profileWindowGamePlayedStatsLabel->SetText(std::to_string(std::max(0, PlayerProfile::gamesPlayed())));
  if (profileWindowWinCountLabel) profileWindowWinCountLabel->SetText(std::to_string(std::max(0, PlayerProfile::winCount())));
  if (profileLoader) profileLoader->SetActive(true);
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  PlayerProfile::GetLocalPlayerProfileImage([self](Picture picture) {
    IntroScreenUIController* c = self.Get();
    if (!c) return;
    // The loader goes away as soon as an answer comes, even when it holds no usable picture; then
    // the old picture stays.
    if (c->profileLoader) c->profileLoader->SetActive(false);
    if (ArtPtr art = PictureArt(picture); art && c->profileWindowPlayerProfileSprite)
      c->profileWindowPlayerProfileSprite->SetArt(std::move(art));
  });
  SetupProfileLevel(profileWindowProfileLevelSlider, profileWindowPlayerLevelLabel);
  if (profileWindowFriendCodeLabel && Backend())
    profileWindowFriendCodeLabel->SetText(BackendManager::FriendCodeShown(Backend()->friendCode()));
}

// Sends the typed code to the backend and waits for its answer. An empty field is ignored without
// a message.
void IntroScreenUIController::AddFriendByCode() {
  if (!addByCodeInputField || !Backend()) return;
  const std::string code = addByCodeInputField->GetText();
  if (code.empty()) return;
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  Backend()->AddFriendByCode(code, [self](bool ok, const std::string& id, const std::string& name,
                                           const std::string& error) {
    IntroScreenUIController* c = self.Get();
    if (!c) return;
    if (!ok) {
      // The service says what was wrong with the code; anything else is the network's.
      static const std::map<std::string, std::string, std::less<>> kTexts = {
          {"InvalidFriendCode", "INVALIDFRIENDCODE"},
          {"FriendCodeNotFound", "UNKNOWNFRIENDCODE"},
          {"AlreadyFriends", "ALREADYFRIENDS"},
          {"CannotAddSelf", "OWNFRIENDCODE"},
          {"FriendLimit", "FRIENDLIMIT"},
      };
      // Known error names get their own text: "AlreadyFriends" leads to ALREADYFRIENDS. A name not
      // in the table, such as "Timeout", falls back to the general network message.
      const auto text = kTexts.find(error);
      c->dialogs_.ShowDialog({Game::GetLocTxt(LKeys::ALERT),
                              text == kTexts.end() ? Game::GetLocTxt(LKeys::NETWORKERROR)
                                                   : Localization::Instance().GetLocalizedString(text->second),
                              Game::GetLocTxt(LKeys::OK), {}});
      return;
    }
    // Emptied only after a success. After an error the code stays in the field, so the player can
    // correct it instead of typing it again.
    if (c->addByCodeInputField) c->addByCodeInputField->SetText("");
    if (MultiplayerManager* mp = c->services_.multiplayer()) mp->AddFriend(id, name);
  });
}

void IntroScreenUIController::RebuildUpdateAvatars() {
  // The same grid as the guest login's, built afresh on each opening so that it matches the
  // current skin. It ends with nothing marked, so the caller has to mark the current avatar
  // afterwards.
  if (!updateGuestAvatarParent) return;
  for (Node* n : updateGuestAvatarParent->Children()) n->Destroy();
  updateGuestAvatars.clear();
  const auto count = static_cast<int>(GameData::Current().guestAvatars.size());
  for (int i = 0; i < count; ++i) {
    auto* cell = updateGuestAvatarParent->AddChild<UIGuestAvatar>(i, Vec2{104, 104});
    cell->SetName("UpdateAvatar" + std::to_string(i));
    cell->Place({0.5f, 0.5f}, {-180.0f + 120.0f * static_cast<float>(i % 4), 60.0f - 120.0f * static_cast<float>(i / 4)},
                {104, 104});
    cell->onSelected = [this](UIGuestAvatar& c) { SelectUpdateAvatar(c); };
    updateGuestAvatars.push_back(cell);
  }
  TintAll(updateGuestAvatars, nullptr);
}

void IntroScreenUIController::ShowUpdateProfileWindow() {
  // Kept because a tap on a cell overwrites the stored avatar at once; LeaveUpdateProfile needs
  // the old index to undo that.
  tmpGuestAvatarIndex = PlayerPreference::avatarIndex();
  ShowWindow(UIWindows::UpdateProfileWindow);  // the profile window closes first
  RebuildUpdateAvatars();
  if (updateGuestNameInputField) updateGuestNameInputField->SetText(PlayerProfile::playerName(), false);
  const int current = PlayerPreference::avatarIndex();
  // Stays null when the stored index is -1 or matches no cell of this skin, and then none is
  // marked.
  UIGuestAvatar* selected = nullptr;
  for (UIGuestAvatar* cell : updateGuestAvatars)
    if (cell->index == current) selected = cell;
  TintAll(updateGuestAvatars, selected);
}

void IntroScreenUIController::SelectUpdateAvatar(UIGuestAvatar& cell) {
  TintAll(updateGuestAvatars, &cell);
  PlayerPreference::avatarIndex(cell.index);
}

void IntroScreenUIController::SubmitUpdateUserName() {
  UpdateProfile(updateGuestNameInputField ? updateGuestNameInputField->GetText() : "");
}

// Saves the new name here and, with a backend, sends name and avatar there as well. The avatar
// itself was already stored when its cell was tapped. A refused name leaves the window open for
// another try.
void IntroScreenUIController::UpdateProfile(const std::string& name) {
  if (services_.online() && !CheckIfConnectedToInternet(true)) return;
  const std::optional<std::string> cleaned = CheckName(name, /*requireAvatar=*/true);
  if (!cleaned) return;
  PlayerProfile::playerName(MenuRules::FirstWord(*cleaned));
  if (BackendManager* backend = Backend()) {
    backend->UpdateUserAvatarURL(std::to_string(PlayerPreference::avatarIndex()));
    // The backend receives the whole cleaned name, while the profile on the device keeps only what
    // FirstWord returns.
    backend->UpdateUserTitleDisplayName(*cleaned);
  }
  RefreshMainMenuPicture();
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  // The profile window opens again after this one has closed, and so shows the new name and
  // picture.
  HideWindow(UIWindows::UpdateProfileWindow, [self] {
    if (IntroScreenUIController* c = self.Get()) c->ShowPlayerProfileWindow();
  });
}

// Leaves without saving: the avatar stored by taps is set back to the one noted on opening.
// Closing the window by another way would keep the tapped avatar, which is why HandleBack treats
// this window separately.
void IntroScreenUIController::LeaveUpdateProfile() {
  PlayerPreference::avatarIndex(tmpGuestAvatarIndex);
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  HideWindow(UIWindows::UpdateProfileWindow, [self] {
    if (IntroScreenUIController* c = self.Get()) c->ShowPlayerProfileWindow();
  });
}

// ---- other windows ----

void IntroScreenUIController::ShowLeaderboardWindow() {
  if (!CheckIfConnectedToInternet(true) || !CheckIfLoggedInToCurrentSession(true)) return;
  ShowWindow(UIWindows::LeaderboardWindow);
  if (leaderboardPanel) leaderboardPanel->Open();
}

void IntroScreenUIController::ShowAchievementsWindow() {
  if (!CheckIfConnectedToInternet(true) || !CheckIfLoggedInToCurrentSession(true)) return;
  ShowWindow(UIWindows::AchievementsWindow);
  // The panel is opened even without a backend and is then given a null pointer in place of the
  // achievements.
  if (achievementsPanel) achievementsPanel->Open(Backend() ? &Backend()->achievements() : nullptr);
}

void IntroScreenUIController::ShowFriendsWindow() {
  if (!CheckIfConnectedToInternet(true) || !CheckIfLoggedInToCurrentSession(true)) return;
  ShowWindow(UIWindows::FriendsWindow);
  if (friendsPanel) friendsPanel->Open();
}

void IntroScreenUIController::ShowTitleNewsWindow() {
  if (!CheckIfConnectedToInternet(true) || !CheckIfLoggedInToCurrentSession(true)) return;
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  // The callback given to the loading screen closes the news window, so giving up the wait does
  // not leave an empty window behind.
  dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::FETCHINGNEWS), true, [self] {
    if (IntroScreenUIController* c = self.Get()) c->CloseWindow(UIWindows::TitleNewsWindow);
  });
  ShowWindow(UIWindows::TitleNewsWindow);
  // Cleared so that the texts of an earlier visit do not show while new ones are fetched.
  if (titleNewsTitleText) titleNewsTitleText->SetText("");
  if (titleNewsBodyText) titleNewsBodyText->SetText("");
  BackendManager* backend = Backend();
  if (!backend) return;
  backend->FetchTitleNews([self](bool ok, std::string title, std::string body) {
    IntroScreenUIController* c = self.Get();
    if (!c) return;
    if (!ok) {
      // The loading screen has to go before the alert is shown; the alert's OK then closes the
      // empty news window.
      c->dialogs_.HideLoadingScreen();
      c->Alert(LKeys::NONEWS, [self] {
        if (IntroScreenUIController* cc = self.Get()) cc->CloseWindow(UIWindows::TitleNewsWindow);
      });
      return;
    }
    if (c->titleNewsTitleText) c->titleNewsTitleText->SetText(title);
    if (c->titleNewsBodyText) c->titleNewsBodyText->SetText(body);
    c->dialogs_.HideLoadingScreen();
  });
}

void IntroScreenUIController::ShowFreeRewardWindow() {
  // An offline build opens the wheel without any check, as it has no account to ask for.
  if (services_.online() && (!CheckIfConnectedToInternet(true) || !CheckIfLoggedInToCurrentSession(true))) return;
  SoundManager::PlayOneShot(AudioClips::ButtonTap, 1.0f);
  wheel_->ShowPanel();
  wheel_->Init();
}

void IntroScreenUIController::ShowGameRulesWindow() { ShowWindow(UIWindows::GameRulesWindow); }

void IntroScreenUIController::ShowHowToPlayWindow() { startFlow_->ShowHowToPlay(); }

void IntroScreenUIController::ShowSettingsScreen() {
  // Marked again once the screen is up: its buttons take their style's colours as they appear.
  ShowScreen(UIScreens::SettingsScreen, [this] { HighlightLanguage(); });
  HighlightLanguage();
  UpdateTickMarks();
  UpdateMicrophoneLabel();
}

void IntroScreenUIController::ChooseNextMicrophone() {
  AppVoiceChat* voice = services_.voiceChat();
  if (!voice) return;
  SoundManager::PlayOneShot(AudioClips::ButtonTap, 1.0f);
  voice->ChooseNextCaptureDevice();
  UpdateMicrophoneLabel();
}

namespace {
// A text with its "{0}" filled in.
std::string FillIn(std::string text, const std::string& value) {
  // Only the first "{0}" is replaced, 3 being its length: "Mic: {0}" with "USB" becomes "Mic:
  // USB". A text without the mark comes back unchanged.
  if (const auto at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, value);
  return text;
}
}  // namespace

void IntroScreenUIController::UpdateMicrophoneLabel() {
  AppVoiceChat* voice = services_.voiceChat();
  // Does nothing in a build without voice chat or before the button exists, so callers such as
  // ChangeLanguage need not check.
  Text* label = microphoneButton ? microphoneButton->ButtonText() : nullptr;
  if (!voice || !label) return;
  const Localization& texts = Localization::Instance();
  const std::string chosen = voice->chosenCaptureDevice();
  std::string name = texts.GetLocalizedString("MICROPHONEDEFAULT");
  // An empty choice means the system's default device, and then the default text stands in for a
  // name.
  if (!chosen.empty()) {
    // Device names can be long: the start says which one it is.
    name = ExtensionUtils::Truncate(chosen, 18);
    // The sign is added only when something was cut: a name of 30 characters is shortened and gets
    // it, one of 10 is shown whole.
    if (name.size() < chosen.size()) name += "…";
    const auto devices = voice->CaptureDevices();
    // Looks for the full name, not the shortened one. A device that is no longer connected stays
    // chosen, but the label says that it is missing.
    if (std::find(devices.begin(), devices.end(), chosen) == devices.end())
      name = FillIn(texts.GetLocalizedString("MICROPHONEMISSING"), name);
  }
  label->SetText(FillIn(texts.GetLocalizedString("MICROPHONE"), name));
}

void IntroScreenUIController::UpdateTickMarks() {
  // The marks are read from the stored preferences and not flipped here, so they have to be
  // refreshed after the sound manager has made its change.
  if (toggleMusicTickMark) toggleMusicTickMark->SetActive(PlayerPreference::isMusicEnabled());
  if (toggleSFXTickMark) toggleSFXTickMark->SetActive(PlayerPreference::isSFXEnabled());
}

void IntroScreenUIController::ToggleMusic() {
  SoundManager::ToggleMusic();
  UpdateTickMarks();
}

void IntroScreenUIController::ToggleSFX() {
  SoundManager::ToggleFX();
  UpdateTickMarks();
}

void IntroScreenUIController::ShowTermsOfUse() {
  if (!CheckIfConnectedToInternet(true)) return;
  services_.OpenURL(GameData::Current().privacyPolicyURL);
}

void IntroScreenUIController::ShowFacebookPage() {
  if (Game::isConnectedToInternet()) services_.OpenURL(GameData::Current().facebookPageURL);
  if (BackendManager* backend = Backend()) backend->achievements().IncrementAchievement("likefacebookpage", 1);
}

// Asks first, then forgets the login and the avatar and returns to the login screen. With the
// avatar at -1, CheckName will insist on a new choice. The chosen language is kept, so the guest
// window follows directly.
void IntroScreenUIController::LogOutFromBackend() {
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  dialogs_.ShowDialog({Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::AREYOUSURETOLOGOUT),
                       Game::GetLocTxt(LKeys::LOGOUT), Game::GetLocTxt(LKeys::CANCEL), false, false, false,
                       [self](bool yes, bool cancelled) {
                         IntroScreenUIController* c = self.Get();
                         if (!c || !yes || cancelled) return;
                         if (c->guestNameInputField) c->guestNameInputField->SetText("", false);
                         PlayerPreference::isLoggedIn(false);
                         PlayerPreference::avatarIndex(-1);
                         c->HideAllWindows(true);
                         c->ShowScreen(UIScreens::LoginScreen, [self] {
                           if (IntroScreenUIController* cc = self.Get()) cc->ShowLoginScreenButtons();
                         });
                         c->TintAll(c->guestAvatars, nullptr);
                         // The subscription of the last login was used up by its answer; without a
                         // new one the next login would not lead to the menu.
                         c->SubscribeSetupComplete();
                       }});
}

bool IntroScreenUIController::IsWindowOpen(UIWindows window) const {
  UIWindow* w = GetWindow(window);
  // A window missing from the scene counts as closed.
  return w && w->ActiveSelf();
}

// Closes a window by way of whatever runs it, so its owner learns of it: the wheel and the card
// count window are closed by their own helpers, and the leaderboard and friends panels are told
// before their window is hidden. Calling HideWindow directly would skip these steps.
void IntroScreenUIController::CloseWindow(UIWindows window) {
  switch (window) {
    case UIWindows::DailyRewardWindow:
      wheel_->ClosePanel();  // closes the window itself
      return;
    case UIWindows::LeaderboardWindow:
      if (leaderboardPanel) leaderboardPanel->OnClosed();
      break;
    case UIWindows::FriendsWindow:
      if (friendsPanel) friendsPanel->OnClosed();
      break;
    case UIWindows::CardsCountSelectorWindow:
      startFlow_->CloseSelectCardsWindow();
      return;
    default:
      break;
  }
  HideWindow(window, {});
}

// ---- back key and quitting ----

void IntroScreenUIController::HandleBack() {
  // The key is ignored while something moves or loads, since a screen change asked for then would
  // be dropped.
  if (!canUseBackButton || Game::tweeningUI || dialogs_.showingLoadingScreen()) return;
  // A dialog lies over everything else, so it takes the key first, and back counts as its cancel
  // answer.
  if (dialogs_.showingDialog()) {
    dialogs_.CloseDialogWithCancelCallback();
    return;
  }
  const UIScreens screen = Game::uiScreen;
  auto closeOpenWindows = [this] {
    // Goes through CloseWindow and not HideWindow, so that panels with work to finish are told.
    for (UIWindow* w : windows())
      if (w->ActiveSelf()) CloseWindow(w->windowName);
  };
  if (screen > UIScreens::MainMenuScreen) {
    if (!IsAnyWindowOpen()) {
      // Steps back by the order of the UIScreens values: a screen after the main menu leads to the
      // one just before it. A new screen therefore has to be placed in the enum with this in mind.
      ShowScreen(static_cast<UIScreens>(static_cast<int>(screen) - 1));
      return;
    }
    if (tutorialCanvas && tutorialCanvas->ActiveSelf()) HideTutorialOverlay();
    closeOpenWindows();
    // Back also ends a tutorial that was opened from the settings: it is recorded as seen, and the
    // stock size buttons, which can be limited to the first during a lesson, are all enabled
    // again.
    if (Game::showTutFromSettings) {
      Game::showTutFromSettings = false;
      PlayerPreference::didShowTutorial(true);
      Game::showingTutorial = false;
      SetStockSizeButtons(false);
    }
    return;
  }
  if (screen == UIScreens::MainMenuScreen) {
    // Tested before the general case because this window has to restore the avatar and reopen the
    // profile.
    if (IsWindowOpen(UIWindows::UpdateProfileWindow)) {
      LeaveUpdateProfile();
    } else if (IsWindowOpen(UIWindows::CardsCountSelectorWindow)) {
      startFlow_->CloseSelectCardsWindow();
    } else if (IsAnyWindowOpen()) {
      closeOpenWindows();
    } else {
      QuitFlow();
    }
    return;
  }
  // Reached on the screens before the main menu, such as the splash and the login, where there is
  // nothing to go back to.
  QuitFlow();
}

// The question comes first; the exit ad, when one is ready, is shown once the player has
// confirmed, and the app closes when it has gone.
void IntroScreenUIController::QuitFlow() { ShowQuitDialog(); }

void IntroScreenUIController::ShowQuitDialog() {
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  dialogs_.ShowDialog({Game::GetLocTxt(LKeys::QUIT), Game::GetLocTxt(LKeys::QUITCONFIRMATION),
                       Game::GetLocTxt(LKeys::QUIT), Game::GetLocTxt(LKeys::CANCEL), false, /*skipCallbackDelay=*/true,
                       false, [self](bool yes, bool cancelled) {
                         if (!yes || cancelled) return;
                         // Saved at once on the confirmed answer, before any ad, so that the
                         // preferences are stored whatever happens while the ad is up.
                         PlayerPreference::Save();
                         if (IntroScreenUIController* c = self.Get()) c->QuitAfterExitAd();
                       }});
}

void IntroScreenUIController::QuitAfterExitAd() {
  // With no ad ready the app closes directly, without the loading screen and the wait.
  if (!services_.ads().androidExitInterstitialAdReady()) {
    services_.Quit();
    return;
  }
  dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
  NodeHandle<IntroScreenUIController> self = Handle<IntroScreenUIController>();
  // The delayed call belongs to the controller and may use this. The ad's callback can come much
  // later, so it uses the handle.
  Invoke(1.1, [this, self] {
    dialogs_.HideLoadingScreen();
    services_.ads().ShowAndroidExitInterstitial([self] {
      if (IntroScreenUIController* c = self.Get()) c->services_.Quit();
    });
  });
}

// ---- GameStartUi ----

void IntroScreenUIController::OpenCardsCountWindow(bool onlinePosition, bool showTimerPanel, bool showPlayersCountPanel) {
  // One window serves offline, online and private games, which differ in the height of the list
  // and the extra panels. These are set before the window opens, so nothing jumps while it is
  // seen.
  if (_cardsSelectionList) {
    Vec2 p = _cardsSelectionList->AnchoredPosition();
    p.y = onlinePosition ? _cardSelectionVerticalPosOnline : _cardSelectionVerticalPosOffline;
    _cardsSelectionList->SetAnchoredPosition(p);
  }
  if (useMPTimerPanel) useMPTimerPanel->SetActive(showTimerPanel);
  if (createPrivateRoomPlayersCountPanel) createPrivateRoomPlayersCountPanel->SetActive(showPlayersCountPanel);
  ShowWindow(UIWindows::CardsCountSelectorWindow);
}

void IntroScreenUIController::CloseCardsCountWindow(std::function<void()> whenClosed) {
  HideWindow(UIWindows::CardsCountSelectorWindow, std::move(whenClosed));
}

bool IntroScreenUIController::IsCardsCountWindowOpen() const { return IsWindowOpen(UIWindows::CardsCountSelectorWindow); }

// With onlyFirst set, the button at index 0 stays enabled and the rest are disabled. Passing false
// enables them all, which also undoes an earlier limit.
void IntroScreenUIController::SetStockSizeButtons(bool onlyFirst) {
  for (std::size_t i = 0; i < _selectStockCardsCountButtons.size(); ++i) {
    UIButton* b = _selectStockCardsCountButtons[i];
    if (b) b->ChangeButtonState(onlyFirst && i > 0 ? ButtonState::Disabled : ButtonState::Enabled);
  }
}

void IntroScreenUIController::SetTimerLabel(bool on) {
  if (useMPTimerLabel) useMPTimerLabel->SetText(Game::GetLocTxt(on ? LKeys::ON : LKeys::OFF));
}

void IntroScreenUIController::ShowTutorialPanel(int index) {
  // A missing overlay or an index outside the list is ignored, so the caller may count past the
  // last panel.
  if (!tutorialCanvas || index < 0 || static_cast<std::size_t>(index) >= _tutorialScreens.size()) return;
  tutorialCanvas->SetActive(true);
  tutorialCanvas->SetAsLastSibling();
  Node* panel = _tutorialScreens[static_cast<std::size_t>(index)];
  // The panel may still be fading out from HideTutorialPanel, and that fade would switch it off at
  // its end. Stopping it first lets the new fade from 0 to 1 run undisturbed.
  panel->KillTweens();
  panel->SetAlpha(0);
  panel->SetActive(true);
  Tweens::Alpha(panel, 0, 1, 0.4);
}

void IntroScreenUIController::HideTutorialPanel(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= _tutorialScreens.size()) return;
  Node* panel = _tutorialScreens[static_cast<std::size_t>(index)];
  // A panel that is already off is left alone; the fade below starts at full strength and belongs
  // only to a visible one.
  if (!panel->ActiveSelf()) return;
  panel->KillTweens();
  Tweens::Alpha(panel, 1, 0, 0.4).OnComplete([panel] { panel->SetActive(false); });
}

// Switches everything off at once, without a fade, and the panels too, so that the next opening of
// the overlay starts with none showing.
void IntroScreenUIController::HideTutorialOverlay() {
  if (tutorialCanvas) tutorialCanvas->SetActive(false);
  for (Node* panel : _tutorialScreens) panel->SetActive(false);
}

void IntroScreenUIController::LoadGameScene() {
  // Without a running engine there are no scenes to load into, and the call does nothing.
  if (Engine* engine = Engine::CurrentOrNull()) LoadGameScenes(engine->Scenes());
}

// ---- private rooms ----

void IntroScreenUIController::JoinPrivateRoom() {
  startFlow_->JoinPrivateRoom(privateRoomCodeInputField ? privateRoomCodeInputField->GetText() : std::string());
}

void IntroScreenUIController::SetPlayersCountSelected(int count) {
  const UIStyleLibrary& styles = UIStyleLibrary::Current();
  UIButton* buttons[3] = {twoPlayersButton, threePlayersButton, fourPlayersButton};
  for (int n = 2; n <= 4; ++n) {
    // The array begins with the two-player button, hence n - 2. For a count of 3, index 1 gets the
    // "Primary" style and indexes 0 and 2 get "Secondary"; a count outside 2 to 4 highlights none.
    if (UIButton* b = buttons[n - 2]) b->SwapStyle(styles.Button(n == count ? "Primary" : "Secondary"));
  }
}

void IntroScreenUIController::OpenShareCodeWindow(const std::string& code) {
  // The code is written before the window opens, so the one from an earlier room is not seen.
  if (privateRoomCodeShareLabel) privateRoomCodeShareLabel->SetText(code);
  ShowWindow(UIWindows::SharePrivateRoomCodeWindow);
}

void IntroScreenUIController::CloseShareCodeWindow() { HideWindow(UIWindows::SharePrivateRoomCodeWindow, {}); }

bool IntroScreenUIController::IsShareCodeWindowOpen() const { return IsWindowOpen(UIWindows::SharePrivateRoomCodeWindow); }

void IntroScreenUIController::OpenEnterCodeWindow() {
  ShowWindow(UIWindows::EnterPrivateRoomCodeWindow, [this] {
    // Emptied on each opening, so that the code of the last room is not left in the field.
    if (privateRoomCodeInputField) privateRoomCodeInputField->SetText("", false);
  });
}

void IntroScreenUIController::CloseEnterCodeWindow() { HideWindow(UIWindows::EnterPrivateRoomCodeWindow, {}); }

}  // namespace zindle
