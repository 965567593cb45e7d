#pragma once
// What the rules need from the views of the table, without knowing them. The table layer
// implements these; every operation does nothing by default, so the rules run headless (tests,
// the simulator) with no view at all. Names follow the views' own operations.
#include <string>
#include <vector>

#include "game/GameTypes.h"

namespace zindle {

struct RoomPlayer;

// One card's view.
class CardView {
 public:
  virtual ~CardView() = default;
  virtual CardPtr card() const { return nullptr; }
  // A wild card's value changed on a build pile: show the new value.
  virtual void onZindleCardRankUpdatePile(int /*rank*/) {}
  // A card played onto a build pile can no longer be dragged.
  virtual void SetInteractive(bool /*interactive*/) {}
};

// One seat's view.
class SeatView {
 public:
  virtual ~SeatView() = default;
  virtual int seatID() const { return -1; }
  // A card of this seat went onto a build pile: fly its view there.
  virtual void onValidBuildPileDrop(const CardPtr& /*card*/, int /*buildCellID*/, CardDragSourceType /*source*/) {}
  virtual void HideMicIcon() {}
  virtual void ToggleTurnTimerWithText(bool /*show*/) {}
};

// The table: build piles, seats, undo button, effect clips.
class TableView {
 public:
  virtual ~TableView() = default;
  virtual void PreparePlayersUI(const std::vector<PlayerPtr>& /*players*/) {}
  virtual void LoadGameUI() {}
  virtual void PlayBuildDeckAnimation(const std::string& /*key*/, int /*buildPileIndex*/, float /*delay*/,
                                      AnimationLoopMode /*loopMode*/) {}
  virtual void ToggleUndoButton(bool /*show*/) {}
  virtual void DisableAllBuildPiles() {}
  virtual void OnSyncPlayerEntity(const PlayerPtr& /*player*/, bool /*syncDisconnectedPlayer*/) {}
  virtual void SyncPlayerEntity(const PlayerPtr& /*player*/, bool /*forceRefresh*/) {}
  virtual void Dispose() {}
  virtual SeatView* FindUIPlayerWithID(int /*id*/) { return nullptr; }
  virtual SeatView* FindUIPlayerWithBackendID(const std::string& /*backendID*/) { return nullptr; }
  virtual CardView* FindUICardWithUniqueID(int /*uniqueID*/) { return nullptr; }
  virtual void AddUICardToBuildPile(CardView* /*uiCard*/, int /*buildPileIndex*/) {}
  virtual CardView* GetTopUICardFromTheBuildPile(int /*buildPileIndex*/, bool /*remove*/) { return nullptr; }
  virtual void HideOthersTurnHighlightImage(int /*playerID*/) {}
  virtual void ShowTutorialStep(int /*step*/) {}
  virtual void HideTutorialScreen() {}
  virtual void HideSkipTutorialButton() {}
  virtual void SkipTutorial() {}
  virtual void CheckAndFixTheBuildPileForErrors(int /*index*/) {}
  virtual bool HasValidUIBuildPile(int /*buildIndex*/) { return false; }
  // Returns every pooled card view to the pool before a table is rebuilt.
  virtual void DespawnAllCards() {}
};

// The game scene's HUD: game-over screen, pause.
class GameHud {
 public:
  virtual ~GameHud() = default;
  virtual void ShowGameOverScreen() {}
  virtual void OnAppPause(bool /*paused*/) {}
  virtual void OnNetPlayerLeftTheRoom(const RoomPlayer& /*player*/) {}
  // The connection was lost, or the room's game is over, while the game-over screen shows: the
  // replay countdown stops.
  virtual void OnDisconnectedInGameOverScreen() {}
  // Back in the room on the game-over screen: the countdown restarts at 1 s.
  virtual void ForceEndCounterDownTimerAndStartTheGame() {}
};

}  // namespace zindle
