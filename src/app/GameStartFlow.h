#pragma once
// GameStartFlow: how the main menu takes the player into a game — the tutorial offer on first
// play, resume-or-new for a saved game, the cards-count window (stock piles of 5 to 30 cards),
// an online game in a random room, a private room created (players, stock size, timer, then
// the share-code window) or joined by its code, and the load of the game scene. It writes the
// game settings of Game that the game scene reads (play mode, stock size, players, timer, new or
// restored game, tutorial state). The intro scene's controller forwards its buttons here and
// draws what GameStartUi asks for; while the flow lives it is the room manager's menu.
//
// Delayed steps (the scene load half a second after the choice, the first tutorial panel) belong
// to this object: CanceAllInvokes or its destruction drops them.
#include <functional>
#include <memory>

#include "online/OnlineMenuLink.h"
#include "platform/Cancellation.h"
#include "platform/Event.h"
#include "platform/Scheduler.h"

namespace zindle {

class AppDialogs;
class MultiplayerManager;
class SaveFileStore;

// What the flow asks of the intro scene's panels.
class GameStartUi {
 public:
  virtual ~GameStartUi() = default;
  // CardsCountSelectorWindow, with its list at the offline or online position and the timer
  // and players-count panels shown or hidden.
  virtual void OpenCardsCountWindow(bool onlinePosition, bool showTimerPanel, bool showPlayersCountPanel) = 0;
  // Closes it; `whenClosed` runs once it has gone (not at all when the close was dropped).
  virtual void CloseCardsCountWindow(std::function<void()> whenClosed) = 0;
  virtual bool IsCardsCountWindowOpen() const = 0;
  // Which stock-size buttons can be pressed (all, or only the first).
  virtual void SetStockSizeButtons(bool onlyFirst) = 0;
  virtual void SetTimerLabel(bool on) = 0;
  // The intro's tutorial overlay: show panel i (fading in), fade the current one out, hide all.
  virtual void ShowTutorialPanel(int index) = 0;
  virtual void HideTutorialPanel(int index) = 0;
  virtual void HideTutorialOverlay() = 0;
  // Loads "GameScene" in place of the intro scene and "GameSceneHUD" on top of it.
  virtual void LoadGameScene() = 0;

  // ---- private rooms ----
  // The players-count buttons: the one of `count` selected, the others not.
  virtual void SetPlayersCountSelected(int /*count*/) {}
  // SharePrivateRoomCodeWindow with the code; closing it.
  virtual void OpenShareCodeWindow(const std::string& /*code*/) {}
  virtual void CloseShareCodeWindow() {}
  virtual bool IsShareCodeWindowOpen() const { return false; }
  // EnterPrivateRoomCodeWindow with an empty code field.
  virtual void OpenEnterCodeWindow() {}
  virtual void CloseEnterCodeWindow() {}
};

// What the online flows need from the application: the room manager, the network and login
// checks (which show their own dialogs), the connectivity check, the clipboard and the share sheet.
struct OnlineStartServices {
  MultiplayerManager* multiplayer = nullptr;
  std::function<bool()> requireNetworkAndLogin;
  // Answers whether our server can be reached (the loading overlay shows meanwhile).
  std::function<void(std::function<void(bool)>)> checkInternetConnection;
  std::function<void(const std::string&)> copyToClipboard;
  std::function<void(const std::string& text, const std::string& subject)> share;
  // Advances the achievement "rateus" by one (a private room is being created).
  std::function<void()> advanceRateUs;
};

class GameStartFlow final : public OnlineMenuLink {
 public:
  static constexpr int kStockSizes[] = {5, 10, 15, 20, 25, 30};
  static constexpr double kLoadDelay = 0.5;
  static constexpr double kFirstTutorialPanelDelay = 1.0;

  // `saves` holds the saved offline game (none: no game can be resumed).
  GameStartFlow(GameStartUi& ui, AppDialogs& dialogs, Scheduler& scheduler, const SaveFileStore* saves);
  ~GameStartFlow() override;
  GameStartFlow(const GameStartFlow&) = delete;
  GameStartFlow& operator=(const GameStartFlow&) = delete;

  // ---- buttons ----
  void PlayOfflineGame(bool showResumeGameDialog);
  void PlayNewOfflineGame() { PlayOfflineGame(false); }
  void SelectCardsCount(int stockPileCount);
  void CloseSelectCardsWindow();
  void ToggleUseGameTimer();
  // The main menu's how-to-play button: the tutorial without asking.
  void ShowHowToPlay();

  // ---- online ----
  void SetOnline(OnlineStartServices services);
  bool onlineAvailable() const { return online_.multiplayer != nullptr; }
  void PlayOnlineRandom();
  void PlayOnlinePrivate();
  // The answer to the create-or-join question.
  void CreatePrivateRoomChosen();
  void JoinPrivateRoomChosen();
  void SelectPrivateRoomPlayersCount(float count);
  void SharePrivateRoomCode();
  void CopyPrivateRoomCode();
  void WaitInPrivateGame();
  void JoinPrivateRoom(const std::string& code);
  // Joins the private room a friend's challenge named.
  void JoinFriendsRoom(const std::string& code);
  void CloseSharePrivateGameWindow();
  // OnlineMenuLink
  void OnCreatePrivateRoom() override;
  void OnCreatePrivateRoomFailed() override;
  void CloseShareCodeWindow() override { ui_.CloseShareCodeWindow(); }

  // ---- tutorial (intro side) ----
  void CreateTutorial(bool showDialog, std::function<void()> noCallback);
  void ContinueWithTutorial();
  void CompleteTutorial();
  void ShowTutorialStep(int index);
  void HideTutorialScreen();

  // ---- the game scene ----
  void CreateOfflineGame();
  bool SavedGameAvailable() const;
  void LoadLevelWithDelay() override;
  void LoadLevelWithoutDelay() override;
  void LoadGameScene();
  void CanceAllInvokes();

 private:
  void After(double seconds, std::function<void()> fn);
  // Connects and, once the connection is ready, runs `then`; CONNECTFAILED otherwise.
  void ConnectThen(std::function<void()> then);
  void NoNet();

  GameStartUi& ui_;
  AppDialogs& dialogs_;
  Scheduler& scheduler_;
  const SaveFileStore* saves_;
  CancellationSource invokes_;
  OnlineStartServices online_;
  Subscription connected_;
  std::string _tmpRoomNameInput;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zindle
