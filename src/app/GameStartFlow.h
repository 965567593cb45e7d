#pragma once
// GameStartFlow: how the main menu takes the player into an offline game — the tutorial offer on
// first play, resume-or-new for a saved game, the cards-count window (stock piles of 5 to 30
// cards), and the load of the game scene. It writes the game settings of Game that the game
// scene reads (play mode, stock size, new or restored game, tutorial state). The intro scene's
// controller forwards its buttons here and draws what GameStartUi asks for.
//
// Delayed steps (the scene load half a second after the choice, the first tutorial panel) belong
// to this object: CanceAllInvokes or its destruction drops them.
#include <functional>
#include <memory>

#include "platform/Cancellation.h"
#include "platform/Scheduler.h"

namespace zindle {

class AppDialogs;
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
};

class GameStartFlow {
 public:
  static constexpr int kStockSizes[] = {5, 10, 15, 20, 25, 30};
  static constexpr double kLoadDelay = 0.5;
  static constexpr double kFirstTutorialPanelDelay = 1.0;

  // `saves` holds the saved offline game (none: no game can be resumed).
  GameStartFlow(GameStartUi& ui, AppDialogs& dialogs, Scheduler& scheduler, const SaveFileStore* saves);
  ~GameStartFlow();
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

  // ---- tutorial (intro side) ----
  void CreateTutorial(bool showDialog, std::function<void()> noCallback);
  void ContinueWithTutorial();
  void CompleteTutorial();
  void ShowTutorialStep(int index);
  void HideTutorialScreen();

  // ---- the game scene ----
  void CreateOfflineGame();
  bool SavedGameAvailable() const;
  void LoadLevelWithDelay();
  void LoadLevelWithoutDelay();
  void LoadGameScene();
  void CanceAllInvokes();

 private:
  void After(double seconds, std::function<void()> fn);

  GameStartUi& ui_;
  AppDialogs& dialogs_;
  Scheduler& scheduler_;
  const SaveFileStore* saves_;
  CancellationSource invokes_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zindle
