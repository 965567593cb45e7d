#pragma once
// The HUD of the game scene, loaded as its own scene on top of the table: the gameplay screen
// (coins, music and sound buttons, pause, chat button, debug ping), the pause screen, the quit
// confirmation, the game-over screen with the standings and the countdown to the next game, and
// the way back to the main menu. It credits experience, games played and achievements at the
// start and the end of each game.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Button.h"
#include "engine/EffectPlayer.h"
#include "engine/Image.h"
#include "engine/Text.h"
#include "engine/screens/UIController.h"
#include "game/GameViews.h"
#include "platform/Cancellation.h"
#include "platform/Event.h"
#include "platform/Task.h"

namespace zindle {

class UIGameOverPanel;
class HudChat;
class HudFriends;

class GameSceneUIController final : public UIController, public GameHud {
 public:
  GameSceneUIController();
  ~GameSceneUIController() override;

  static inline GameSceneUIController* instance = nullptr;

  // ---- UIController
  void InitApp() override;
  void HandleBack() override;

  // ---- GameHud
  void ShowGameOverScreen() override;
  void OnAppPause(bool paused) override;
  void OnNetPlayerLeftTheRoom(const RoomPlayer& player) override;

  void TogglePauseScreen();
  void QuitGame();
  void DoQuit();
  void ContinueToMainMenu();
  void ToggleMusic();
  void ToggleSFX();
  void ToggleMusicInGameScene();
  void ToggleSFXInGameScene();
  void ShowGameRulesWindow();
  void ShowHowToPlayWindow();
  void ShowChatWindow();
  void CloseChatWindow();
  // The chat layer's window, once it has been added to this controller (AddWindow).
  void SetChat(HudChat* chat) { chat_ = chat; }
  HudChat* chat() const { return chat_; }
  // The friends window of online games (the application's), once added to this controller.
  void ShowFriendsWindow();
  void CloseFriendsWindow();
  void SetFriends(HudFriends* friends) { friends_ = friends; }
  // The friends button sits in a layer of its own over the scene's dialog layer, so that a
  // private room's creator can reach it while the room waits for its players behind the loading
  // cover. Built by the HUD scene after its DialogBox.
  void AddFriendsButtonLayer(Node& sceneRoot);
  HudFriends* friends() const { return friends_; }
  // Leaves the game at once for the main menu, as a confirmed quit does but without the ad: the
  // player chose to go elsewhere (an offline game stays saved, a room seat is given up).
  void LeaveGameNow();
  void ShareGame();
  // The hint button: the move the computer would make for the device's player, shown on the table.
  void ShowHint();
  void RetryGame() {}
  void ForceEndCounterDownTimerAndStartTheGame() override;
  void OnDisconnectedInGameOverScreen() override;
  void RestartGameWithCountdown();
  void StopCountdown();
  void OnPlayerCoinsUpdated(int prevBalance, int curBalance);
  void OnPingBroadcast(int ping, bool isMasterClient);
  void OnPlayerXPModified(int xp);
  void RefreshGameScreenMusicIcon();

  bool gamePaused = false;
  bool didGoBackToMainMenu = false;
  double pauseTime = 0;
  int gameOverCountDownTime = 11;

  // ---- parts (tests)
  Text* gamePlayScreenCoinsLabel() const { return gamePlayScreenCoinsLabel_; }
  Text* gameRestartCountdownLabel() const { return gameRestartCountdownLabel_; }
  UIGameOverPanel* uiGameOverPanel() const { return uiGameOverPanel_; }
  Button* pauseButton() const { return pauseButton_; }
  Button* chatButton() const { return chatButton_; }
  Button* friendsButton() const { return friendsButton_; }
  Button* musicButton() const { return _gameScreenMusicIcon; }
  Button* sfxButton() const { return _gameScreenSFXIcon; }
  Button* pauseQuitButton() const { return pauseQuitButton_; }
  Button* pauseResumeButton() const { return pauseResumeButton_; }
  Button* gameOverHomeButton() const { return gameOverHomeButton_; }
  Button* hintButton() const { return hintButton_; }
  Button* rulesButton() const { return rulesButton_; }
  Button* howToPlayButton() const { return howToPlayButton_; }
  Button* shareButton() const { return shareButton_; }
  Text* howToPlayText() const { return howToPlayText_; }
  Text* rulesText() const { return rulesText_; }
  EffectPlayer* chipsAnimation() const { return chipsAnimation_; }
  bool countdownRunning() const { return countdown_.IsRunning(); }

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update(double dt) override;

 private:
  bool FriendsButtonWanted() const;
  static bool WaitingForPlayers();
  void BuildGameplayScreen();
  void BuildPauseScreen();
  void BuildGameOverScreen();
  void BuildWindows();
  void UpdateHintButton();
  Node* AddHudWindow(UIWindows name, const std::string& title, Vec2 size);
  Task Countdown(CancellationToken token);
  void Leave();
  void ShowCoins(int coins);
  void RefreshPauseTicks();
  void CreditGameStart();
  Button* MakeButton(Node* parent, const char* name, Vec2 anchor, Vec2 pos, Vec2 size, const std::string& label,
                     int fontSize = 26);

  Text* gamePlayScreenCoinsLabel_ = nullptr;
  EffectPlayer* chipsAnimation_ = nullptr;
  Text* pingLabel_ = nullptr;
  Text* gameRestartCountdownLabel_ = nullptr;
  Button* _gameScreenMusicIcon = nullptr;
  Button* _gameScreenSFXIcon = nullptr;
  Image* musicOffMark_ = nullptr;
  Image* sfxOffMark_ = nullptr;
  Image* toggleMusicTickMark_ = nullptr;
  Image* toggleSFXTickMark_ = nullptr;
  Button* pauseButton_ = nullptr;
  Button* chatButton_ = nullptr;
  Button* friendsButton_ = nullptr;
  Button* pauseResumeButton_ = nullptr;
  Button* pauseQuitButton_ = nullptr;
  Button* gameOverHomeButton_ = nullptr;
  Button* hintButton_ = nullptr;
  Button* rulesButton_ = nullptr;
  Button* howToPlayButton_ = nullptr;
  Button* shareButton_ = nullptr;
  Text* howToPlayText_ = nullptr;
  Text* rulesText_ = nullptr;
  UIGameOverPanel* uiGameOverPanel_ = nullptr;
  HudChat* chat_ = nullptr;
  HudFriends* friends_ = nullptr;
  bool hidWaitingCover_ = false;  // the friends window opened over the room's waiting cover

  bool gameOverShown_ = false;
  int shownCoins_ = 0;
  Task countdown_;
  std::optional<CancellationSource> countdownSource_;
  SubscriptionBag events_;
};

}  // namespace zindle
