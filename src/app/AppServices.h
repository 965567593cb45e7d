#pragma once
// AppServices: the persistent part of the game client above the engine — the backend client and
// its HTTP transport, the ads front with the house video network and its view, the dialogs, the
// save file, the sibling-app bridge and the platform calls (open a link, share, quit). It outlives
// every scene; the intro scene and the game scenes are registered with the engine here.
//
// main() makes one after the engine and before the first frame:
//   AppServices app(*engine, loop, {.backendUrl = "http://127.0.0.1:8420"});
//   app.RegisterScenes(engine->Scenes());
// A client without a backend address plays offline (the menus hide what needs the account).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDialogs.h"
#include "app/AppVoiceChat.h"
#include "app/FortuneWheelManager.h"
#include "app/HouseVideoNetwork.h"
#include "backend/BackendUi.h"
#include "engine/Node.h"
#include "platform/Event.h"

namespace zindle {

class AdsManager;
class AppVoiceChat;
class ChatRoomLink;
class BackendManager;
class BackendTransport;
class CanvasScaler;
class Scene;
class GameRedirectSystem;
class Engine;
class HouseAdView;
class HttpClient;
class MainLoop;
class SaveFileStore;
class SceneManager;
class SiblingAppBridge;
class IntroScreenUIController;
class MultiplayerManager;
class AppFriends;
class RoomClient;
class RoomClientConnection;
class DialogBoxLink;
class EngineSceneLink;
class UIAchievementsNotification;

struct AppOptions {
  // The backend service, e.g. "http://127.0.0.1:8420"; empty: play offline.
  std::string backendUrl;
  // Where retired sibling apps keep their data folders; empty: next to this app's.
  std::filesystem::path siblingAppsFolder;
  // The app's store page; the rate-us answer opens it with "?id=" and the bundle identifier.
  std::string storeUrl = "https://zindle.example/store/app";
  // How long the splash shows before the login or the menu.
  double splashScreenDisplayDuration = 2.0;
  HouseAdSettings houseAds;
  FortuneWheelSettings wheel = FortuneWheelSettings::Shipped();
  // The wheel's clock (tests move it); the system clock when empty.
  FortuneWheelManager::WallClock wallClock;
  // Links, share texts and the quit request go here instead of the desktop (tests, headless).
  bool recordPlatformCalls = false;
  // A transport to use instead of HTTP (tests).
  BackendTransport* transport = nullptr;
  // The room service; empty: ws://<backend host:port>/rooms.
  std::string roomsUrl;
  // The voice chat's devices and relay (files and addresses for headless and test runs).
  VoiceChatOptions voice;
};

class AppServices {
 public:
  AppServices(Engine& engine, MainLoop& loop, AppOptions options);
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  static AppServices* instance();

  // "IntroScene", "GameScene" and "GameSceneHUD".
  void RegisterScenes(SceneManager& scenes);

  const AppOptions& options() const { return options_; }
  Engine& engine() const { return engine_; }
  MainLoop& loop() const { return loop_; }
  BackendManager* backend() const { return backend_.get(); }
  AppVoiceChat* voiceChat() const { return voice_.get(); }
  // The operators' redirect of a withdrawn build; none when playing offline.
  GameRedirectSystem* redirect() const { return redirect_.get(); }
  AdsManager& ads() const { return *ads_; }
  HouseVideoNetwork& adNetwork() const { return *network_; }
  HouseAdView* adView() const;
  // The banner of completed achievements; none when playing offline.
  UIAchievementsNotification* achievementsNotification() const;
  AppDialogs& dialogs() const { return *dialogs_; }
  SaveFileStore& saves() const { return *saves_; }
  SiblingAppBridge& bridge() const { return *bridge_; }
  bool online() const;
  // The room manager of online play; null without a backend.
  MultiplayerManager* multiplayer() const { return multiplayer_.get(); }
  AppFriends* friends() const { return friends_.get(); }
  // Whether our server answers (GET /health within 5 s); Game's network flag follows the answer.
  void CheckInternetConnection(std::function<void(bool)> done);
  void CopyToClipboard(const std::string& text);

  // The window fills the screen; stored as the setting "fullscreen". F11 switches it.
  bool fullscreen() const;
  void SetFullscreen(bool on);
  Event<bool> onFullscreenChangedEvent;

  // ---- platform calls ----
  void OpenURL(const std::string& url);
  void Share(const std::string& text, const std::string& subject);
  // Shares the game itself (its title and where to get it), from the main menu or the game HUD.
  void ShareGame();
  void Quit();
  // The calls made while recordPlatformCalls is set.
  const std::vector<std::string>& platformCalls() const { return platformCalls_; }
  // Asked when the player quits (the main loop's end); none: the engine's quit.
  std::function<void()> onQuit;

  // The app went to the background (true) or came back (false); the engine's pause event calls
  // it. The game manager (and through it the HUD), the achievements' save and the room manager
  // hear it.
  void OnApplicationPause(bool paused);

 private:
  class BackendUiImpl;
  void AddRootScaler(Scene& scene);
  void StartRoomService();

  Engine& engine_;
  MainLoop& loop_;
  AppOptions options_;
  Subscription appPauseSub_;
  Subscription fullscreenKey_;
  std::unique_ptr<AppDialogs> dialogs_;
  std::unique_ptr<CanvasScaler> canvas_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<BackendTransport> transport_;
  std::unique_ptr<BackendUiImpl> backendUi_;
  std::unique_ptr<BackendManager> backend_;
  std::unique_ptr<RoomClient> roomClient_;
  std::unique_ptr<RoomClientConnection> roomConnection_;
  std::unique_ptr<MultiplayerManager> multiplayer_;
  std::unique_ptr<AppFriends> friends_;
  std::unique_ptr<DialogBoxLink> dialogLink_;
  std::unique_ptr<EngineSceneLink> sceneLink_;
  bool serverReachable_ = true;
  std::unique_ptr<AppVoiceChat> voice_;
  std::unique_ptr<ChatRoomLink> chatLink_;
  std::unique_ptr<GameRedirectSystem> redirect_;
  std::unique_ptr<HouseVideoNetwork> network_;
  std::unique_ptr<AdsManager> ads_;
  std::unique_ptr<SaveFileStore> saves_;
  std::unique_ptr<SiblingAppBridge> bridge_;
  NodeHandle<HouseAdView> adView_;
  NodeHandle<UIAchievementsNotification> achievementsNotification_;
  std::vector<std::string> platformCalls_;
};

}  // namespace zindle
