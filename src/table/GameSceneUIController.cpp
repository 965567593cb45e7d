/*
 * Builds the HUD over the table in code and runs what happens around a game: coins, hints, pause,
 * windows, quitting, game over and the countdown to the next game. The constructor builds the
 * screens and windows, Start makes the HUD known to the managers, and InitApp shows the gameplay
 * screen. Ways out to the menu meet in ContinueToMainMenu, which acts once, while Countdown
 * reloads both scenes for another game. Game::uiScreen, Game::tweeningUI and gameOverShown_ decide
 * which requests are taken. Callbacks that may run after the HUD is gone hold a node handle and
 * check it.
 */
#include "table/GameSceneUIController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/BackendLink.h"
#include "core/Currency.h"
#include "core/Game.h"
#include "core/GameManager.h"
#include "core/LKeys.h"
#include "core/Localization.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "core/SoundManager.h"
#include "engine/DrawnArt.h"
#include "engine/Engine.h"
#include "engine/Tween.h"
#include "engine/screens/DialogBox.h"
#include "engine/screens/UIScreen.h"
#include "engine/screens/UIServices.h"
#include "engine/screens/UIWindow.h"
#include "engine/styles/UIFitInParent.h"
#include "engine/styles/UIOrientationLayout.h"
#include "game/DialogLink.h"
#include "game/RoomLink.h"
#include "game/SceneLink.h"
#include "game/ZindleGameManager.h"
#include "table/TableFrame.h"
#include "table/TableLayout.h"
#include "table/HudChat.h"
#include "table/HudFriends.h"
#include "table/TableAccess.h"
#include "table/VoiceLink.h"
#include "table/UIGameOverPanel.h"
#include "table/UIZindleGame.h"

namespace zindle {

namespace {
// Moves each named achievement on by one step; without a backend link nothing is counted.
void Advance(std::initializer_list<const char*> ids) {
  if (BackendLink* link = GetBackendLink()) {
    for (const char* id : ids) link->AdvanceAchievement(id, 1);
  }
}

// Seconds on the steady clock, which a change of the device's time does not move. Its zero point
// is arbitrary, so only the difference of two readings has a meaning, as in OnAppPause.
double WallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Image* AddImage(Node* parent, const char* name, Vec2 anchor, Vec2 pos, Vec2 size, ArtPtr art,
                Color color = Color::White()) {
  auto* image = parent->AddChild<Image>(name);
  image->Place(anchor, pos, size);
  image->SetArt(std::move(art));
  image->SetColor(color);
  return image;
}

Text* AddText(Node* parent, const char* name, Vec2 anchor, Vec2 pos, Vec2 size, const std::string& text, int fontSize,
              Color color = Color::White()) {
  auto* label = parent->AddChild<Text>(name, text, fontSize);
  label->Place(anchor, pos, size);
  label->SetColor(color);
  label->SetWrap(false);
  label->SetBestFit(true, 10);
  return label;
}

// A full-size screen panel that blocks touches on what lies beneath it.
UIScreen* AddScreenPanel(UIController* controller, UIScreens name, bool blocking, Color dim) {
  auto* screen = controller->AddChild<UIScreen>(name, std::string(EnumName(name)));
  screen->Stretch();
  // The cover is the first child, so that panels added later lie over it and get their touches.
  // Without blocking, the table beneath stays open to touches, as the gameplay screen needs.
  if (blocking) {
    auto* cover = screen->AddChild<Image>("Cover");
    cover->Stretch();
    cover->SetColor(dim);
    cover->SetRaycastTarget(true);
  }
  controller->AddScreen(screen);
  return screen;
}

std::string LocText(const char* key) { return Localization::Instance().GetLocalizedString(key); }

const PanelStyle kButtonStyle{Color::RGBA8(40, 60, 110), Color::RGBA8(250, 210, 90), 3, 16};
}  // namespace

GameSceneUIController::GameSceneUIController() : UIController("GameSceneUIController") {
  Stretch();
  // Later children are drawn over earlier ones, so the windows are built last to lie over the
  // screens.
  BuildGameplayScreen();
  BuildPauseScreen();
  BuildGameOverScreen();
  BuildWindows();
}

GameSceneUIController::~GameSceneUIController() {
  if (instance == this) instance = nullptr;
  // The chat window is one of our children and goes after this destructor has run.
  if (chat_) chat_->DetachFromHud();
  if (friends_) friends_->DetachFromHud();
}

Button* GameSceneUIController::MakeButton(Node* parent, const char* name, Vec2 anchor, Vec2 pos, Vec2 size,
                                          const std::string& label, int fontSize) {
  auto* button = parent->AddChild<Button>(name);
  button->Place(anchor, pos, size);
  button->SetArt(DrawnArt::Panel(kButtonStyle));
  button->pressedScale = 0.94f;
  auto* text = button->AddChild<Text>("Label", label, fontSize);
  text->Stretch({6, 4}, {6, 4});
  text->SetWrap(false);
  text->SetBestFit(true, 10);
  return button;
}

void GameSceneUIController::BuildGameplayScreen() {
  UIScreen* screen = AddScreenPanel(this, UIScreens::GameplayScreen, false, Color::Clear());
  screen->showBannerAd = true;
  // The gameplay parts lie beside the piles: they follow the table's canvas and its shape.
  auto* frame = screen->AddChild<TableFrame>();
  frame->SetRaycastTarget(false);
  AddImage(frame, "CoinIcon", {0, 0}, {1110, 458}, {40, 40}, DrawnArt::Coin());
  gamePlayScreenCoinsLabel_ = AddText(frame, "Coins", {0, 0}, {1185, 458}, {110, 40}, "0", 30, Color::RGBA8(255, 230, 120));
  gamePlayScreenCoinsLabel_->SetAlignment(HAlign::Left);
  gamePlayScreenCoinsLabel_->SetOutline(2);
  chipsAnimation_ = frame->AddChild<EffectPlayer>("ChipsAnimation");
  chipsAnimation_->Place({0, 0}, {1110, 458}, {120, 120});

  _gameScreenMusicIcon = MakeButton(frame, "MusicButton", {0, 0}, {1115, 378}, {56, 56}, "\u266B", 30);
  musicOffMark_ = AddImage(_gameScreenMusicIcon, "Off", {0.5f, 0.5f}, {0, 0}, {50, 6}, DrawnArt::RoundedRect(3),
                           Color::RGBA8(230, 60, 60));
  musicOffMark_->SetRotation(45);
  _gameScreenMusicIcon->onClick.Subscribe([this] { ToggleMusicInGameScene(); }).Release();
  _gameScreenSFXIcon = MakeButton(frame, "SFXButton", {0, 0}, {1177, 378}, {56, 56}, "\u266A", 30);
  sfxOffMark_ = AddImage(_gameScreenSFXIcon, "Off", {0.5f, 0.5f}, {0, 0}, {50, 6}, DrawnArt::RoundedRect(3),
                         Color::RGBA8(230, 60, 60));
  sfxOffMark_->SetRotation(45);
  _gameScreenSFXIcon->onClick.Subscribe([this] { ToggleSFXInGameScene(); }).Release();
  pauseButton_ = MakeButton(frame, "PauseButton", {0, 0}, {1239, 378}, {56, 56}, "II", 28);
  pauseButton_->onClick.Subscribe([this] { TogglePauseScreen(); }).Release();
  chatButton_ = MakeButton(frame, "ChatButton", {0, 0}, {1177, 308}, {90, 50}, "\u2709", 28);
  chatButton_->onClick.Subscribe([this] { ShowChatWindow(); }).Release();
  pingLabel_ = AddText(frame, "Ping", {0, 0}, {1150, 270}, {240, 24}, "", 16);
  hintButton_ = MakeButton(frame, "HintButton", {0, 0}, {968, 306}, {130, 50}, LocText("HINT"), 24);
  hintButton_->onClick.Subscribe([this] { ShowHint(); }).Release();
  hintButton_->disabledReason = [] { return LocText("HINTNOTYOURTURN"); };
  using H = TableLayout::HudPart;
  frame->onLayOut = [frame](bool portrait) {
    // The parts are found by the names they were given above, so a renamed part would stay where
    // it was built. The coin animation shares the coin icon's place.
    const std::pair<const char*, H> parts[] = {{"CoinIcon", H::CoinIcon}, {"Coins", H::Coins},
                                               {"ChipsAnimation", H::CoinIcon}, {"MusicButton", H::Music},
                                               {"SFXButton", H::Sfx}, {"PauseButton", H::Pause},
                                               {"ChatButton", H::Chat}, {"Ping", H::Ping},
                                               {"HintButton", H::Hint}};
    for (const auto& [name, part] : parts) {
      if (Node* n = frame->FindChild(name)) n->SetAnchoredPosition(TableLayout::Hud(part, portrait));
    }
  };
}

void GameSceneUIController::BuildPauseScreen() {
  UIScreen* screen = AddScreenPanel(this, UIScreens::PauseScreen, true, Color(0, 0, 0, 0.55f));
  auto* panel = AddImage(screen, "Panel", {0.5f, 0.5f}, {0, 0}, {560, 560}, DrawnArt::Panel(PanelStyle{}, {560, 560}));
  AddText(panel, "Title", {0.5f, 1}, {0, -55}, {440, 60}, Game::GetLocTxt(LKeys::GAMEPAUSED), 40,
          Color::RGBA8(255, 230, 120));
  // Makes a button with a tick box on it. tick is a reference to the member pointer, so the call
  // fills toggleMusicTickMark_ or toggleSFXTickMark_, which RefreshPauseTicks needs; y is measured
  // from the panel's top edge, with negative values going down.
  auto addToggle = [&](const char* name, float y, const std::string& label, Image*& tick, auto onClick) {
    Button* b = MakeButton(panel, name, {0.5f, 1}, {0, y}, {360, 60}, label, 28);
    auto* box = AddImage(b, "Box", {0, 0.5f}, {34, 0}, {40, 40}, DrawnArt::RoundedRect(8), Color::RGBA8(20, 30, 50));
    tick = AddImage(box, "Tick", {0.5f, 0.5f}, {0, 0}, {34, 34}, DrawnArt::Checkmark(), Color::RGBA8(120, 230, 120));
    b->onClick.Subscribe(onClick).Release();
  };
  addToggle("MusicToggle", -140, Game::GetLocTxt(LKeys::MUSIC), toggleMusicTickMark_, [this] { ToggleMusic(); });
  addToggle("SFXToggle", -215, Game::GetLocTxt(LKeys::SFX), toggleSFXTickMark_, [this] { ToggleSFX(); });
  pauseResumeButton_ = MakeButton(panel, "ResumeButton", {0.5f, 1}, {0, -300}, {360, 64}, Game::GetLocTxt(LKeys::RESUME), 30);
  pauseResumeButton_->onClick.Subscribe([this] { TogglePauseScreen(); }).Release();
  pauseQuitButton_ = MakeButton(panel, "QuitButton", {0.5f, 1}, {0, -380}, {360, 64}, Game::GetLocTxt(LKeys::QUIT), 30);
  pauseQuitButton_->onClick.Subscribe([this] { QuitGame(); }).Release();
  rulesButton_ = MakeButton(panel, "RulesButton", {0.5f, 1}, {-170, -475}, {160, 60}, Game::GetLocTxt(LKeys::GAMERULES), 22);
  rulesButton_->onClick.Subscribe([this] { ShowGameRulesWindow(); }).Release();
  howToPlayButton_ =
      MakeButton(panel, "HowToPlayButton", {0.5f, 1}, {0, -475}, {160, 60}, Game::GetLocTxt(LKeys::HOWTOPLAY), 22);
  howToPlayButton_->onClick.Subscribe([this] { ShowHowToPlayWindow(); }).Release();
  shareButton_ = MakeButton(panel, "ShareButton", {0.5f, 1}, {170, -475}, {160, 60}, Game::GetLocTxt(LKeys::SHARE), 22);
  shareButton_->onClick.Subscribe([this] { ShareGame(); }).Release();
}

// A window over the HUD: a dimmed cover that takes every touch, a panel with its title and a
// close button.
Node* GameSceneUIController::AddHudWindow(UIWindows name, const std::string& title, Vec2 size) {
  // Returns the panel rather than the window, so that the caller can add its text below the title.
  // The window is then reached as the panel's parent, as BuildWindows does.
  auto* window = AddChild<UIWindow>(name, std::string(EnumName(name)));
  window->Stretch();
  window->showBannerAd = false;
  window->panelEntryPos = {0, -720};
  window->panelExitPos = {0, -720};
  auto* cover = AddImage(window, "Cover", {0.5f, 0.5f}, {0, 0}, {4000, 4000}, DrawnArt::RoundedRect(1), Color(0, 0, 0, 0.6f));
  cover->SetRaycastTarget(true);
  auto* panel = AddImage(window, "Panel", {0.5f, 0.5f}, {0, 0}, size, DrawnArt::Panel(PanelStyle{}, size));
  panel->AddChild<UIFitInParent>();  // whole on a narrow screen
  AddText(panel, "Title", {0.5f, 1}, {0, -45}, {size.x - 180, 56}, title, 36, Color::RGBA8(255, 230, 120));
  Button* close = MakeButton(panel, "CloseButton", {1, 1}, {-50, -45}, {64, 64}, "X", 30);
  close->onClick.Subscribe([this, name] { HideWindow(name, {}); }).Release();
  AddWindow(window);
  window->SetActive(false);
  return panel;
}

void GameSceneUIController::BuildWindows() {
  const Vec2 size{1000, 620};
  auto body = [&](Node* panel, const char* name, const char* key) {
    // The margins leave room for the title and the frame: 1000 by 620 gives a text box of 900 by
    // 460, and the portrait shape of 700 by 1180 gives 600 by 1020.
    Text* text = AddText(panel, name, {0.5f, 0.5f}, {0, -30}, {size.x - 100, size.y - 160}, LocText(key), 26);
    text->SetWrap(true);
    text->SetBestFit(true, 14);
    text->SetAlignment(HAlign::Left, VAlign::Top);
    // The long text needs the height of a portrait screen rather than a smaller font.
    panel->Parent()->AddChild<UIOrientationLayout>([panel = static_cast<Image*>(panel), text, size](bool portrait) {
      const Vec2 shape = portrait ? Vec2{700, 1180} : size;
      panel->SetSizeDelta(shape);
      panel->SetArt(DrawnArt::Panel(PanelStyle{}, shape));
      if (Node* title = panel->FindChild("Title")) title->SetSizeDelta({shape.x - 180, 56});
      text->SetSizeDelta({shape.x - 100, shape.y - 160});
    });
    return text;
  };
  rulesText_ = body(AddHudWindow(UIWindows::GameRulesWindow, Game::GetLocTxt(LKeys::GAMERULES), size), "Rules",
                    "GAMERULESTEXT");
  howToPlayText_ = body(AddHudWindow(UIWindows::HowToPlayWindow, Game::GetLocTxt(LKeys::HOWTOPLAY), size), "HowToPlay",
                        "HOWTOPLAYTEXT");
}

void GameSceneUIController::BuildGameOverScreen() {
  UIScreen* screen = AddScreenPanel(this, UIScreens::GameOverScreen, true, Color(0.02f, 0.05f, 0.1f, 0.82f));
  screen->showBannerAd = false;
  uiGameOverPanel_ = screen->AddChild<UIGameOverPanel>();
  gameRestartCountdownLabel_ = AddText(screen, "Countdown", {0.5f, 0}, {0, 95}, {700, 44}, "", 30,
                                       Color::RGBA8(255, 236, 160));
  gameOverHomeButton_ = MakeButton(screen, "HomeButton", {1, 0}, {-120, 60}, {180, 60}, Game::GetLocTxt(LKeys::QUIT), 28);
  gameOverHomeButton_->onClick.Subscribe([this] { QuitGame(); }).Release();
}

// ---------------------------------------------------------------------------------------------
// Start

void GameSceneUIController::Start() {
  // The HUD becomes reachable here and not in the constructor, when its screens and windows are
  // complete. OnDestroy takes back all three registrations.
  instance = this;
  if (GameManager::instance) GameManager::instance->gameSceneUIController = this;
  if (auto* manager = ZindleGameManager::instance) manager->SetHud(this);
  UIController::Start();
}

void GameSceneUIController::OnEnable() {
  UIController::OnEnable();
  // Online and offline coins report through separate events but share one label and one handler.
  // events_ holds the subscriptions, and OnDisable clears them, so a HUD enabled again does not
  // handle a change twice.
  events_ += Currency::OnPlayerCoinsUpdatedEvent.Subscribe([this](int prev, int cur) { OnPlayerCoinsUpdated(prev, cur); });
  events_ += PlayerPreference::OnPlayerOfflineCoinsUpdatedEvent.Subscribe(
      [this](int prev, int cur) { OnPlayerCoinsUpdated(prev, cur); });
  events_ += PlayerProfile::onPlayerXPModifiedEvent.Subscribe([this](int xp) { OnPlayerXPModified(xp); });
}

void GameSceneUIController::OnDisable() {
  events_.Clear();
  UIController::OnDisable();
}

void GameSceneUIController::OnDestroy() {
  StopCountdown();
  events_.Clear();
  // Each registration is withdrawn only if it still names this HUD, so that one which has already
  // taken over keeps its place.
  if (auto* manager = ZindleGameManager::instance; manager && manager->hud() == this) manager->SetHud(nullptr);
  if (GameManager::instance &&
      GameManager::instance->gameSceneUIController == this)
    GameManager::instance->gameSceneUIController = nullptr;
  if (instance == this) instance = nullptr;
}

void GameSceneUIController::UpdateHintButton() {
  // The lesson shows its own moves; elsewhere a hint is there on the player's turn.
  hintButton_->SetActive(!Game::showingTutorial);
  auto* manager = ZindleGameManager::instance;
  const PlayerPtr local = LocalModelPlayer();
  // A hint can be asked for from the moment the turn has started until the player has played or
  // run out of time; without a manager or local player the button is disabled.
  hintButton_->SetButtonInteractable(manager && local && local->isMyTurn() && local->playerTurnStarted() &&
                                     !local->playedCurrentTurn() && !local->didTimeout());
}

void GameSceneUIController::ShowHint() {
  UIZindleGame* table = CurrentTable();
  if (!table || !table->ShowHint()) DialogBox::ShowToastMessage(LocText("HINTNOTYOURTURN"), 2.0f);
}

void GameSceneUIController::ShareGame() {
  if (!UIServices::shareGame || !CheckIfConnectedToInternet(true)) return;
  UIServices::shareGame();
}

void GameSceneUIController::InitApp() {
  UIController::InitApp();
  // The lesson starts without the loading cover. Online the cover is also the sign by which
  // WaitingForPlayers knows that the room is not full yet.
  if (!Game::showingTutorial) DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
  chatButton_->SetActive(Game::isOnlineGame());
#ifndef NDEBUG
  pingLabel_->SetActive(Game::isOnlineGame());
#else
  pingLabel_->SetActive(false);
#endif
  ShowScreen(UIScreens::GameplayScreen);
  RefreshGameScreenMusicIcon();
  ShowCoins(std::max(PlayerProfile::totalCoins(), 0));
  Invoke(1.0, [this] { CreditGameStart(); });
  // Voice chat of private rooms: earphones keep the other players' voices out of the microphone.
  if (VoiceLink* voice = VoiceLink::Instance();
      voice && voice->voiceChatEnabled() && Game::playMode() == PlayModes::OnlinePrivate &&
      !Game::rejoinedGameAfterDisconnection)
    Invoke(1.0, [] { DialogBox::ShowToastMessage(Game::GetLocTxt(LKeys::USEEARPHONES), 2.0f); });
  Game::SetUIState(UIScreens::GameplayScreen);
  gamePaused = false;
  // tweeningUI makes TogglePauseScreen and ShowFriendsWindow refuse and ShowGameOverScreen wait,
  // so it has to be cleared once the opening screen change is over; one second is allowed for it.
  Invoke(1.0, [] { Game::tweeningUI = false; });
}

void GameSceneUIController::CreditGameStart() {
  // A loaded save is reported and earns the 100 experience too, but the return below keeps it from
  // being counted as another game played.
  PlayerProfile::ReportGameStart(Game::stockPileCardsCount, Game::saveLoadedGame, Game::isOnlineGame());
  PlayerProfile::UpdatePlayerXP(100, true);
  if (Game::saveLoadedGame) return;
  // A negative count is taken as 0: -1 becomes 1 and 7 becomes 8.
  PlayerProfile::gamesPlayed(std::max(PlayerProfile::gamesPlayed(), 0) + 1);
  Advance({"play1game", "play25games", "play50games"});
}

// ---------------------------------------------------------------------------------------------
// Back key, pause, quit

void GameSceneUIController::HandleBack() {
  // One press deals with one layer, from the top down: nothing under a loading cover, then the
  // dialog, then the open windows, then the screen.
  if (DialogBox::showingLoadingScreen()) return;
  if (DialogBox::showingDialog()) {
    DialogBox::CloseDialogWithCancelCallback();
    return;
  }
  if (IsAnyWindowOpen()) {
    // There is no return after the chat is told, because HideAllWindows below also has to hide the
    // chat window.
    if (chat_ && GetWindow(UIWindows::ChatWindow) && GetWindow(UIWindows::ChatWindow)->ActiveSelf())
      chat_->CloseChatBNotification();
    // The friends window has its own way to close, since the waiting cover may have to come back.
    if (friends_ && GetWindow(UIWindows::FriendsWindow) && GetWindow(UIWindows::FriendsWindow)->ActiveSelf()) {
      CloseFriendsWindow();
      return;
    }
    HideAllWindows(false);
    return;
  }
  // The comparison relies on the order of the UIScreens values: a screen placed after
  // GameplayScreen asks to quit, any other toggles the pause.
  if (static_cast<int>(Game::uiScreen) > static_cast<int>(UIScreens::GameplayScreen)) {
    QuitGame();
    return;
  }
  TogglePauseScreen();
}

void GameSceneUIController::TogglePauseScreen() {
  if (Game::showingTutorial) {
    if (auto* manager = ZindleGameManager::instance) manager->SkipTutorial();
    return;
  }
  // Returning before the flag flips keeps gamePaused in step with the screen shown; a flip during
  // a screen change would turn the next press around.
  if (Game::tweeningUI) return;
  gamePaused = !gamePaused;
  // BuildPauseScreen does not set the ticks, so they are matched to the preferences before the
  // screen appears.
  if (gamePaused) RefreshPauseTicks();
  ShowScreen(gamePaused ? UIScreens::PauseScreen : UIScreens::GameplayScreen);
  RefreshGameScreenMusicIcon();
}

void GameSceneUIController::QuitGame() {
  // The dialog can outlast the HUD, for instance when LeaveGameNow runs while it is open, so the
  // answer goes through a handle.
  auto self = Handle<GameSceneUIController>();
  DialogBox::Show(Game::GetLocTxt(LKeys::QUIT), Game::GetLocTxt(LKeys::QUITCONFIRMATION), Game::GetLocTxt(LKeys::QUIT),
                  Game::GetLocTxt(LKeys::CANCEL), [self](bool response, bool didCancel) {
                    GameSceneUIController* hud = self.Get();
                    if (!hud || !response || didCancel) return;
                    // The countdown is stopped first; left running, it would load the next game
                    // while the player is leaving.
                    hud->StopCountdown();
                    if (auto* manager = ZindleGameManager::instance) manager->DestroyGameInstance();
                    AdsLink* ads = AdsLink::Instance();
                    if (!ads || !ads->interstitialAdReady()) {
                      hud->DoQuit();
                      return;
                    }
                    // A full-screen ad on the way out, behind a short wait.
                    DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
                    // The way out does not wait for the ad to end: DoQuit follows at once, and it
                    // runs even when the ad link has gone in the meantime.
                    hud->Invoke(1.1, [self] {
                      if (AdsLink* a = AdsLink::Instance()) a->ShowInterstitial({});
                      if (GameSceneUIController* h = self.Get()) h->DoQuit();
                    });
                  });
}

void GameSceneUIController::DoQuit() {
  // From the pause screen the leave comes in steps: the screen is hidden, then the cover goes up,
  // and one second later Leave runs. From the game over screen Leave runs at once behind the
  // cover.
  if (Game::uiScreen == UIScreens::PauseScreen) {
    auto self = Handle<GameSceneUIController>();
    HideScreen(UIScreens::PauseScreen, false, [self] {
      DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
      if (auto* hud = self.Get()) hud->Invoke(1.0, [self] {
          if (auto* h = self.Get()) h->Leave();
        });
    });
  } else if (Game::uiScreen == UIScreens::GameOverScreen) {
    DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
    Leave();
  }
}

void GameSceneUIController::Leave() {
  // Online, the room connection is closed on the way (the seat waits its time for a rejoin, then
  // the others' game gives it to the computer). A disconnection the game asked for starts no
  // retry and no further handling, so the way back to the menu is taken here in every mode.
  ContinueToMainMenu();
}

void GameSceneUIController::ContinueToMainMenu() {
  // Several timers and messages can ask for the menu, such as the countdown's check and a player
  // leaving the room; the first one wins and the rest do nothing.
  if (didGoBackToMainMenu) return;
  didGoBackToMainMenu = true;
  if (auto* room = RoomLink::Instance()) {
    room->ClearPlayerProfilesCache();
    room->DisconnectFromRoomService();
  }
  if (auto* scenes = SceneLink::Instance()) scenes->LoadScene(Game::INTROSCENENAME);
}

// ---------------------------------------------------------------------------------------------
// Sound buttons

void GameSceneUIController::ToggleMusic() {
  SoundManager::ToggleMusic();
  // The pause screen's ticks and the gameplay marks show the same preference, so both are
  // refreshed wherever the change came from.
  RefreshPauseTicks();
  RefreshGameScreenMusicIcon();
}

void GameSceneUIController::ToggleSFX() {
  SoundManager::ToggleFX();
  RefreshPauseTicks();
  RefreshGameScreenMusicIcon();
}

void GameSceneUIController::ToggleMusicInGameScene() { ToggleMusic(); }
void GameSceneUIController::ToggleSFXInGameScene() { ToggleSFX(); }

void GameSceneUIController::RefreshGameScreenMusicIcon() {
  musicOffMark_->SetActive(!PlayerPreference::isMusicEnabled());
  sfxOffMark_->SetActive(!PlayerPreference::isSFXEnabled());
}

void GameSceneUIController::RefreshPauseTicks() {
  toggleMusicTickMark_->SetActive(PlayerPreference::isMusicEnabled());
  toggleSFXTickMark_->SetActive(PlayerPreference::isSFXEnabled());
}

// The windows of rules, how to play and chat belong to the menus and the chat; they open when
// this scene has them.
void GameSceneUIController::ShowGameRulesWindow() { ShowWindow(UIWindows::GameRulesWindow); }
void GameSceneUIController::ShowHowToPlayWindow() { ShowWindow(UIWindows::HowToPlayWindow); }
void GameSceneUIController::ShowChatWindow() {
  auto self = Handle<GameSceneUIController>();
  ShowWindow(UIWindows::ChatWindow, [self] {
    if (auto* hud = self.Get(); hud && hud->chat_) hud->chat_->OnChatWindowOpened();
  });
}

void GameSceneUIController::CloseChatWindow() {
  if (chat_) chat_->CloseChatBNotification();
  HideWindow(UIWindows::ChatWindow, {});
}

void GameSceneUIController::AddFriendsButtonLayer(Node& sceneRoot) {
  // The layer hangs on the scene root, not on the HUD. BuildGameSceneHUD adds it after the dialog
  // box, so the button lies over the loading cover and can be pressed while the room fills.
  auto* layer = sceneRoot.AddChild<Node>("FriendsLayer");
  layer->Stretch();
  // Beside the other gameplay parts: it follows the table's canvas and its shape as they do.
  auto* frame = layer->AddChild<TableFrame>("FriendsFrame");
  frame->SetRaycastTarget(false);
  friendsButton_ = MakeButton(frame, "FriendsButton", {0, 0}, TableLayout::Hud(TableLayout::HudPart::Friends, false),
                              {90, 50}, "\u263A", 28);
  frame->onLayOut = [button = friendsButton_](bool portrait) {
    button->SetAnchoredPosition(TableLayout::Hud(TableLayout::HudPart::Friends, portrait));
  };
  // The button is not a child of the HUD and may outlive it, hence the handle.
  auto self = Handle<GameSceneUIController>();
  friendsButton_->onClick.Subscribe([self] {
    if (auto* hud = self.Get()) hud->ShowFriendsWindow();
  }).Release();
  friendsButton_->SetActive(false);
}

// Friends are challenged into the room, so the button belongs to private rooms, on the gameplay
// screen with nothing else open over it.
bool GameSceneUIController::FriendsButtonWanted() const {
  // The loading cover is not among the conditions, because the room's creator uses the button
  // while waiting behind it.
  return friends_ && Game::playMode() == PlayModes::OnlinePrivate && Game::uiScreen == UIScreens::GameplayScreen &&
         !gameOverShown_ && !IsAnyWindowOpen() && !DialogBox::showingDialog() && !Game::showingTutorial;
}

// The room's creator waits in the game scene, behind the loading cover, until the room is full.
bool GameSceneUIController::WaitingForPlayers() {
  auto* manager = ZindleGameManager::instance;
  return Game::isOnlineGame() && manager && !manager->gameInstance() && DialogBox::showingLoadingScreen();
}

void GameSceneUIController::Update(double dt) {
  UIController::Update(dt);
  UpdateHintButton();
  if (friendsButton_) {
    const bool wanted = FriendsButtonWanted();
    if (friendsButton_->ActiveSelf() != wanted) friendsButton_->SetActive(wanted);
  }
}

void GameSceneUIController::ShowFriendsWindow() {
  if (!friends_ || !GetWindow(UIWindows::FriendsWindow) || Game::tweeningUI) return;
  if (WaitingForPlayers()) {
    // The cover lies over the HUD's windows and would hide this one; hidWaitingCover_ remembers to
    // bring it back in CloseFriendsWindow.
    DialogBox::HideLoadingScreen(true);
    hidWaitingCover_ = true;
  }
  auto self = Handle<GameSceneUIController>();
  ShowWindow(UIWindows::FriendsWindow, [self] {
    if (auto* hud = self.Get(); hud && hud->friends_) hud->friends_->OnFriendsWindowOpened();
  });
}

void GameSceneUIController::CloseFriendsWindow() {
  if (friends_) friends_->OnFriendsWindowClosed();
  HideWindow(UIWindows::FriendsWindow, {});
  // Still waiting for the room's players: the cover comes back.
  auto* manager = ZindleGameManager::instance;
  // std::exchange stands first so that the flag is cleared in every case: if the game began while
  // the window was open, no cover comes up now or after a later visit.
  if (std::exchange(hidWaitingCover_, false) && Game::isOnlineGame() && manager && !manager->gameInstance())
    DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
}

void GameSceneUIController::LeaveGameNow() {
  // Leaves without a question, unlike QuitGame. The friends panel hears of the close before the
  // windows are hidden, and the game instance is destroyed before the menu loads.
  if (didGoBackToMainMenu) return;
  StopCountdown();
  if (friends_ && GetWindow(UIWindows::FriendsWindow) && GetWindow(UIWindows::FriendsWindow)->ActiveSelf())
    friends_->OnFriendsWindowClosed();
  HideAllWindows(false);
  if (auto* manager = ZindleGameManager::instance) manager->DestroyGameInstance();
  DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
  ContinueToMainMenu();
}

// ---------------------------------------------------------------------------------------------
// Coins, ping, experience

void GameSceneUIController::ShowCoins(int coins) {
  shownCoins_ = coins;
  gamePlayScreenCoinsLabel_->SetText(std::to_string(coins));
}

void GameSceneUIController::OnPlayerCoinsUpdated(int prevBalance, int curBalance) {
  Text* label = gamePlayScreenCoinsLabel_;
  // A second change during the count would leave two tweens writing to one label, so the running
  // one is stopped. From 500 to 450 the label waits for 0.1 seconds, then runs down over one
  // second, fast at first.
  Tweens::KillAll(label);
  auto self = Handle<GameSceneUIController>();
  Tweens::Value(label, static_cast<float>(prevBalance), static_cast<float>(curBalance), 1.0, [self](float v) {
    if (auto* hud = self.Get()) hud->ShowCoins(static_cast<int>(std::lround(v)));
  })
      .SetDelay(0.1)
      .SetEase(Ease::OutCubic);
  if (chipsAnimation_ && prevBalance != curBalance && !chipsAnimation_->IsPlaying())
    chipsAnimation_->Play(curBalance > prevBalance ? "com_coin_add" : "com_coin_deduct", LoopModes::Once);
}

void GameSceneUIController::OnPingBroadcast(int ping, bool isMasterClient) {
#ifndef NDEBUG
  char text[128];
  std::snprintf(text, sizeof text, "%s: %dms isMC:%s", Game::GetLocTxt(LKeys::PING).c_str(), ping,
                isMasterClient ? "True" : "False");
  pingLabel_->SetText(text);
#else
  (void)ping;
  (void)isMasterClient;
#endif
}

void GameSceneUIController::OnPlayerXPModified(int /*xp*/) {
  Game::GetPlayerLevel([](int, float, bool didLevelup, float, float) {
    // One level gained moves all three achievements on by one step, whichever level was reached.
    if (didLevelup) Advance({"completelevel2", "completelevel5", "completelevel10"});
  });
}

// ---------------------------------------------------------------------------------------------
// Game over and the next game

void GameSceneUIController::ShowGameOverScreen() {
  if (gameOverShown_) return;
  // A screen change asked for during another one would be dropped: ask again once it is over.
  if (Game::tweeningUI) {
    // The pending retry is cancelled by name first, so repeated calls leave one timer and not
    // several.
    CancelInvoke("ShowGameOverScreen");
    Invoke("ShowGameOverScreen", 0.1, [this] { ShowGameOverScreen(); });
    return;
  }
  // Set after the wait above, or the retry would return at the first line and the screen would not
  // appear.
  gameOverShown_ = true;
  const bool tutorial = Game::showingTutorial;
  if (tutorial) {
    if (auto* manager = ZindleGameManager::instance) {
      manager->HideSkipTutorialButton();
      manager->HideTutorialScreen();
    }
    PlayerPreference::didShowTutorial(true);
    // The lesson's flags are cleared here because the next game's HUD reads them; the copy in
    // tutorial still decides below what follows.
    Game::showingTutorial = false;
    Game::tutorialStep = 0;
  }
  gameOverCountDownTime = 5;
  // The device's player is taken before the standings reorder the seats.
  const PlayerPtr local = LocalModelPlayer();
  std::vector<PlayerPtr> winners;
  if (auto* manager = ZindleGameManager::instance) winners = manager->GetPlayersInWinningOrder();
  // The front of the standings is the winner, matched by id; with no local player or empty
  // standings the game counts as lost.
  const bool won = local && !winners.empty() && winners.front() && winners.front()->id() == local->id();
  auto self = Handle<GameSceneUIController>();
  // The callback can run after this function has returned, so it holds its own copies of the
  // result.
  ShowScreen(UIScreens::GameOverScreen, [self, won, winners, local] {
    if (auto* hud = self.Get()) hud->uiGameOverPanel_->Init(won, winners, local);
  });
  if (!Game::isOnlineGame()) {
    if (tutorial) {
      Invoke(4.0, [this] {
        DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
        ContinueToMainMenu();
      });
    } else {
      RestartGameWithCountdown();
    }
    return;
  }
  auto* room = RoomLink::Instance();
  // A private room plays on with its full number of players. If someone has gone, a message
  // follows after 2 seconds and the menu after 5.
  if (Game::playMode() == PlayModes::OnlinePrivate && room && room->totalActivePlayers() != Game::totalPlayers) {
    Invoke(2.0, [] { DialogBox::ShowToastMessage(Game::GetLocTxt(LKeys::OPPSLEFTTHEGAME), 2.0f); });
    Invoke(5.0, [this] {
      DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
      ContinueToMainMenu();
    });
    return;
  }
  RestartGameWithCountdown();
}

void GameSceneUIController::RestartGameWithCountdown() {
  // A countdown already running is cancelled first, or two of them would write to one label and
  // each load the next game.
  StopCountdown();
  countdownSource_.emplace();
  countdown_ = Countdown(countdownSource_->Token());
}

void GameSceneUIController::StopCountdown() {
  if (countdownSource_) {
    // The member is emptied before Cancel, so that code woken by the cancelling finds no countdown
    // in place and a nested call does nothing. The copy keeps the source alive for the call.
    CancellationSource s = *countdownSource_;
    countdownSource_.reset();
    s.Cancel();
  }
}

void GameSceneUIController::ForceEndCounterDownTimerAndStartTheGame() {
  // With the time set to 1, a fresh countdown shows a single second before the next game is
  // prepared.
  gameOverCountDownTime = 1;
  RestartGameWithCountdown();
}

void GameSceneUIController::OnDisconnectedInGameOverScreen() { StopCountdown(); }

Task GameSceneUIController::Countdown(CancellationToken token) {
  Game::isNewGame = false;
  Text* label = gameRestartCountdownLabel_;
  // The limit is read again on each pass because OnAppPause can lower it while this coroutine
  // waits. From 5 the label shows 5, 4, 3, 2, 1; a limit set to 0 ends the loop at the next check.
  for (int i = 0; i < gameOverCountDownTime; ++i) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %d...", Game::GetLocTxt(LKeys::NEWGAMESTARTSIN).c_str(),
                  gameOverCountDownTime - i);
    label->SetText(text);
    // The last second's pulse is stopped and the scale reset, so the label does not grow from tick
    // to tick.
    Tweens::KillAll(label);
    label->SetScale(1.0f);
    Tweens::Scale(label, Vec2{1.1f, 1.1f}, 0.5).OnComplete([label] { Tweens::Scale(label, Vec2{1, 1}, 0.5); });
    SoundManager::PlayOneShot(AudioClips::CoinTick, 1.0f);
    auto* room = RoomLink::Instance();
    // Checked each second, since a player can leave a private room during the countdown.
    if (Game::playMode() == PlayModes::OnlinePrivate && room && room->totalActivePlayers() != Game::totalPlayers) {
      DialogBox::ShowToastMessage(Game::GetLocTxt(LKeys::OPPLEFTTHEGAME), 2.0f);
      Invoke(2.0, [this] { ContinueToMainMenu(); });
      co_return;
    }
    co_await Wait(1.0, token);
  }
  Game::handlingDisconnectedPlayerSync = false;
  if (Game::isOnlineGame()) {
    auto* room = RoomLink::Instance();
    // An online game goes on only with a connection and inside the room; the connection check is
    // given the way to the menu as its callback.
    if (!CheckIfConnectedToInternet(true, [this] { ContinueToMainMenu(); }) || !room || !room->inRoom()) co_return;
  }
  if (auto* manager = ZindleGameManager::instance) manager->DestroyGameInstance();
  HideScreen(UIScreens::GameOverScreen, true, {});
  DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::PLEASEWAIT));
  co_await Wait(1.0, token);
  UIServices::RequestGarbageCollection();
  Game::loadingNextGame = true;
  Game::rejoinedGameAfterDisconnection = false;
  if (auto* engine = Engine::CurrentOrNull()) {
    // The single load replaces the scenes, this HUD's included, so nothing of this object is used
    // afterwards; the second call goes through the local engine pointer.
    engine->Scenes().LoadScene(std::string(Game::GAMESCENENAME), LoadSceneMode::Single);
    engine->Scenes().LoadScene(std::string(Game::GAMESCENEHUDNAME), LoadSceneMode::Additive);
  }
}

void GameSceneUIController::OnAppPause(bool paused) {
  if (paused) {
    pauseTime = WallSeconds();
    return;
  }
  if (Game::uiScreen != UIScreens::GameOverScreen || !countdownSource_) return;
  const int away = static_cast<int>(WallSeconds() - pauseTime);
  // Whole seconds away are taken off, with one given back: 3 seconds away turn 5 into 3. From 5
  // seconds on the limit becomes 0, and Countdown goes on to the next game after its current wait.
  // Countdown keeps its own i, so the new limit is compared with the ticks already shown.
  gameOverCountDownTime = away <= 4 ? std::abs(gameOverCountDownTime - away + 1) : 0;
}

void GameSceneUIController::OnNetPlayerLeftTheRoom(const RoomPlayer& player) {
  if (Game::uiScreen != UIScreens::GameOverScreen) return;
  auto* room = RoomLink::Instance();
  if (Game::playMode() == PlayModes::OnlinePrivate && room && room->totalActivePlayers() < Game::totalPlayers) {
    // The countdown is stopped so that it does not start a game the room is too small for.
    StopCountdown();
    DialogBox::ShowToastMessage(Game::GetLocTxt(LKeys::OPPLEFTTHEGAME), 2.0f);
    Invoke(2.0, [this] { ContinueToMainMenu(); });
    return;
  }
  if (!player.profile) return;
  auto* manager = ZindleGameManager::instance;
  // Seat ids are one less than actor numbers: actor 3 is looked up as id 2.
  PlayerPtr seat = manager ? manager->FindPlayerWithID(player.actorNumber - 1) : nullptr;
  if (!seat || seat->isAI()) return;
  const std::string name = player.profile->playerName();
  DialogBox::ShowToastMessage(name + " " + Game::GetLocTxt(LKeys::LEFTTHEGAME) + " \n" +
                                  Game::GetLocTxt(LKeys::AIWILLPLAYAS) + " " + name,
                              2.0f);
}

}  // namespace zindle
