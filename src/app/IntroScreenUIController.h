#pragma once
// IntroScreenUIController: the intro scene — the scene that opens after the boot scene and every
// time the player leaves a game. It runs the splash, the first-launch questions (language, guest
// name and avatar), the login and the way on when the backend reports that setup is complete (or,
// offline, on the device's data), and the main menu with its profile, coins and level bar,
// settings, profile editor, leaderboard, achievements, news, rate-us, sharing, the free-coins
// video, the lucky-draw wheel, logout, the one-time takeover from a retired sibling app and the
// back key with its quit question. Starting a game is GameStartFlow's, which this controller
// drives and draws for.
//
// Its panels are built by BuildIntroScene (IntroScene.cpp), which fills in the fields below the
// way a designer would wire them. Pending delayed calls die with the controller.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FreeCoinsOffer.h"
#include "app/GameStartFlow.h"
#include "core/BackendLink.h"
#include "core/Localization.h"
#include "engine/EffectPlayer.h"
#include "engine/Image.h"
#include "engine/InputField.h"
#include "engine/Slider.h"
#include "engine/Text.h"
#include "engine/screens/UIController.h"
#include "engine/styles/UIButton.h"
#include "platform/Event.h"

namespace zindle {

class AppServices;
class AppDialogs;
class BackendManager;
class FortuneWheelManager;
class UIGuestAvatar;
class UILeaderboardPanel;
class UIFriendsPanel;
class UIAchievementsPanel;
class UIFortuneWheelWindow;

class IntroScreenUIController final : public UIController, public GameStartUi {
 public:
  explicit IntroScreenUIController(AppServices& services);
  ~IntroScreenUIController() override;

  // ---- designer-set (filled by BuildIntroScene) ----
  double splashScreenDisplayDuration = 2.0;
  Text* splashScreenStatusLabel = nullptr;
  Node* splashArt = nullptr;
  EffectPlayer* splashSpinner = nullptr;
  std::array<UIButton*, kLanguageCount> splashscreenLangButtons{};  // en fr de es it pt
  Node* loginButtons = nullptr;
  Node* selectLangButtons = nullptr;

  Text* mainMenuProfileNameLabel = nullptr;
  Text* versionLabel = nullptr;
  Text* mainMenuCoinsLabel = nullptr;
  Image* mainMenuProfileImage = nullptr;
  Slider* mainMenuProfileLevelSlider = nullptr;
  Text* mainMenuLevelLabel = nullptr;
  UIButton* inviteFriendsButton = nullptr;
  UIButton* shareOnFacebookButton = nullptr;
  UIButton* achievementsButton = nullptr;
  UIButton* friendsButton = nullptr;
  UIButton* playerProfileButton = nullptr;
  UIButton* leaderboardButton = nullptr;
  UIButton* newsButton = nullptr;
  UIButton* freeRewardButton = nullptr;
  UIButton* freeChipsButton = nullptr;
  EffectPlayer* chipsAnimation = nullptr;
  // The row of menu buttons, laid out again when some are hidden.
  std::vector<UIButton*> menuRowButtons;
  float menuRowY = -170;
  float menuRowButtonWidth = 190;
  // At most this many buttons a row (four on a portrait screen); further rows go below.
  int menuRowMax = 8;
  void LayOutMenuRow();
  float menuRowSpacing = 96;

  Node* guestAvatarParent = nullptr;
  Color guestAvatarSelectedColor = Color::RGBA8(250, 210, 90);
  Color guestAvatarDeselectedColor = Color::RGBA8(60, 80, 120);
  InputField* guestNameInputField = nullptr;

  Image* profileWindowPlayerProfileSprite = nullptr;
  Text* profileWindowPlayerNameLabel = nullptr;
  Text* profileWindowPlayerLevelLabel = nullptr;
  Text* profileWindowPlayerCoinsLabel = nullptr;
  Slider* profileWindowProfileLevelSlider = nullptr;
  Node* profileLoader = nullptr;
  Text* profileWindowGamePlayedStatsLabel = nullptr;
  Text* profileWindowWinCountLabel = nullptr;
  UIButton* profileWindowEditNameButton = nullptr;
  UIButton* updateProfileButton = nullptr;
  Node* updateGuestAvatarParent = nullptr;
  InputField* updateGuestNameInputField = nullptr;

  Node* toggleMusicTickMark = nullptr;
  Node* toggleSFXTickMark = nullptr;
  std::array<UIButton*, kLanguageCount> langButtons{};  // en fr de es it pt
  Color langSelectedColor = Color::RGBA8(250, 210, 90);
  Color langDeselectedColor = Color::White();
  UIButton* logoutButton = nullptr;
  // The settings' microphone chooser (online builds): each tap takes the next capture device.
  UIButton* microphoneButton = nullptr;

  Text* titleNewsTitleText = nullptr;
  Text* titleNewsBodyText = nullptr;

  std::array<UIButton*, 6> _selectStockCardsCountButtons{};  // 5 10 15 20 25 30
  Node* _cardsSelectionList = nullptr;
  float _cardSelectionVerticalPosOffline = 0;
  float _cardSelectionVerticalPosOnline = -60;
  Node* useMPTimerPanel = nullptr;
  Text* useMPTimerLabel = nullptr;
  Node* createPrivateRoomPlayersCountPanel = nullptr;
  UIButton* twoPlayersButton = nullptr;
  UIButton* threePlayersButton = nullptr;
  UIButton* fourPlayersButton = nullptr;
  UIButton* playOnlineButton = nullptr;
  UIButton* privateGameButton = nullptr;
  InputField* privateRoomCodeInputField = nullptr;
  Text* privateRoomCodeShareLabel = nullptr;
  Text* _versionInfoHintTextInShareWindow = nullptr;
  Text* _versionInfoHintTextInJoinWindow = nullptr;
  Node* tutorialCanvas = nullptr;
  std::vector<Node*> _tutorialScreens;

  UILeaderboardPanel* leaderboardPanel = nullptr;
  UIAchievementsPanel* achievementsPanel = nullptr;
  UIFriendsPanel* friendsPanel = nullptr;
  Text* profileWindowFriendCodeLabel = nullptr;
  InputField* addByCodeInputField = nullptr;
  UIFortuneWheelWindow* freeRewardWindow = nullptr;

  // ---- run-time state ----
  std::vector<UIGuestAvatar*> guestAvatars;
  std::vector<UIGuestAvatar*> updateGuestAvatars;
  int tmpGuestAvatarIndex = 0;
  bool canUseBackButton = false;
  bool _signInUsingAppleID = false;

  // ---- the controller's life ----
  void InitApp() override;
  void HandleBack() override;
  void OnUIStateChanged(UIScreens state) override;

  // ---- splash and login ----
  void CloseSplashScreen();
  void ShowLoginScreenButtons();
  void PresentLanguageChoiceOn(Node* screen);
  void ShowGuestLoginWindow();
  void LoginAsGuest();
  void SelectAvatar(UIGuestAvatar& cell);
  void SubmitUserName();
  void SubmitUserName(const std::string& name);
  void ChangeLanguage(LanguageCode code);
  void ShowSplashStatus(LKeys status);
  // The backend asks for the login screen (a failed first login).
  void ShowLoginScreen();

  // ---- main menu ----
  void ContinueToMainMenu();
  void OnPlayerCoinsUpdated(int prevBalance, int curBalance);
  void OnPlayerXPModified(int xp);
  void OnPlayerNameUpdated(const std::string& name);
  void OnPlayerFBImageUpdated(const Picture& picture);
  void OnRewardAdLoaded(bool loaded);
  void ShowRewardAd();
  void Rate();
  void RateNow();
  void ShowTitleNewsOnLaunch();
  void TryMigrateGameData();
  void ShareOnFacebook();

  // ---- windows ----
  void ShowPlayerProfileWindow();
  void ShowUpdateProfileWindow();
  void SelectUpdateAvatar(UIGuestAvatar& cell);
  void SubmitUpdateUserName();
  void UpdateProfile(const std::string& name);
  void ShowLeaderboardWindow();
  void ShowAchievementsWindow();
  void ShowFriendsWindow();
  // The profile window's add-by-code field: adds the player and sends it a friend request.
  void AddFriendByCode();
  void ShowTitleNewsWindow();
  void ShowFreeRewardWindow();
  void ShowGameRulesWindow();
  void ShowHowToPlayWindow();
  void ShowSettingsScreen();
  void ChooseNextMicrophone();
  void UpdateMicrophoneLabel();
  void ToggleMusic();
  void ToggleSFX();
  void ShowTermsOfUse();
  void ShowFacebookPage();
  void LogOutFromBackend();
  void CloseWindow(UIWindows window);

  // ---- game start (GameStartFlow's buttons) ----
  void PlayOfflineGame(bool showResumeGameDialog) { startFlow_->PlayOfflineGame(showResumeGameDialog); }
  void PlayNewOfflineGame() { startFlow_->PlayNewOfflineGame(); }
  void SelectCardsCount(int n) { startFlow_->SelectCardsCount(n); }
  void CloseSelectCardsWindow() { startFlow_->CloseSelectCardsWindow(); }
  void ToggleUseGameTimer() { startFlow_->ToggleUseGameTimer(); }
  void PlayOnlineRandom() { startFlow_->PlayOnlineRandom(); }
  void PlayOnlinePrivate() { startFlow_->PlayOnlinePrivate(); }
  // The join window's button: the code as typed.
  void JoinPrivateRoom();
  void CanceAllInvokes();
  GameStartFlow& startFlow() { return *startFlow_; }

  // GameStartUi
  void OpenCardsCountWindow(bool onlinePosition, bool showTimerPanel, bool showPlayersCountPanel) override;
  void CloseCardsCountWindow(std::function<void()> whenClosed) override;
  bool IsCardsCountWindowOpen() const override;
  void SetStockSizeButtons(bool onlyFirst) override;
  void SetTimerLabel(bool on) override;
  void ShowTutorialPanel(int index) override;
  void HideTutorialPanel(int index) override;
  void HideTutorialOverlay() override;
  void LoadGameScene() override;
  void SetPlayersCountSelected(int count) override;
  void OpenShareCodeWindow(const std::string& code) override;
  void CloseShareCodeWindow() override;
  bool IsShareCodeWindowOpen() const override;
  void OpenEnterCodeWindow() override;
  void CloseEnterCodeWindow() override;

  // ---- for tests ----
  bool IsWindowOpen(UIWindows window) const;
  FortuneWheelManager& wheel() { return *wheel_; }
  FreeCoinsOffer& freeCoins() { return *freeCoins_; }
  AppServices& services() { return services_; }
  const std::string& freeChipsClip() const { return freeChipsClip_; }
  bool didShowRateUsThisRun() const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void UpdateMainMenuButtons();
  void TintAll(std::vector<UIGuestAvatar*>& cells, UIGuestAvatar* selected);
  void RebuildUpdateAvatars();
  void HighlightLanguage();
  void UpdateTickMarks();
  void RefreshMainMenuPicture();
  void SetupProfileLevel(Slider* slider, Text* label);
  void AnimateLevelBar(Slider* slider, float normalized);
  void QuitFlow();
  void ShowQuitDialog();
  // After QUIT: the exit ad when one is ready, then the app closes.
  void QuitAfterExitAd();
  void LeaveUpdateProfile();
  void SubscribeSetupComplete();
  void OnBackendSetupComplete(bool success);
  void OnLogin(bool success, LoginType type);
  // Checks the name as the guest-login and profile editor do; the cleaned name when it passes.
  std::optional<std::string> CheckName(const std::string& raw, bool requireAvatar);
  void Alert(LKeys body, std::function<void()> then = {});
  void CheckForNotification();
  void PlayFreeChips(const std::string& clip);
  BackendManager* Backend() const;

  AppServices& services_;
  AppDialogs& dialogs_;
  std::unique_ptr<GameStartFlow> startFlow_;
  std::unique_ptr<FreeCoinsOffer> freeCoins_;
  std::unique_ptr<FortuneWheelManager> wheel_;
  SubscriptionBag enabledSubs_;
  Subscription setupComplete_;
  Subscription wheelSetupComplete_;
  std::string freeChipsClip_;
  float coinsShown_ = 0;
  bool coinsInitialised_ = false;
};

}  // namespace zindle
