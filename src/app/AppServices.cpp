/*
 * Assembles the client's long-lived services in dependency order and takes them apart with each
 * user going before what it uses. The constructor first settles whether there is a backend; the
 * room service, the friends feature, the redirect and the achievements banner depend on that, so
 * their pointers can be null and are tested before use. Other layers reach these services through
 * static links and probes that point back into this object, and the destructor withdraws them. The
 * scene builders are registered once and look at the services as they stand when a scene is built.
 */
#include "app/AppServices.h"

#include "app/AppFriends.h"
#include "app/UIFriendsWindow.h"

#include <SDL.h>

#include "app/AdsManager.h"
#include "game/ZindleGameManager.h"
#include "app/HouseAdView.h"
#include "app/IntroScene.h"
#include "app/IntroScreenUIController.h"
#include "app/MenuRules.h"
#include "app/MultiplayerChatLink.h"
#include "app/OnlineSceneHook.h"
#include "app/SiblingAppBridge.h"
#include "app/UIAchievementsNotification.h"
#include "app/TutorialDirector.h"
#include "backend/BackendManager.h"
#include "online/MultiplayerManager.h"
#include "online/RoomClient.h"
#include "online/RoomClientConnection.h"
#include "table/SceneLinks.h"
#include "chat/UIChatWindow.h"
#include "backend/BackendTransport.h"
#include "backend/GameRedirectSystem.h"
#include "core/ExtensionUtils.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/Localization.h"
#include "engine/Engine.h"
#include "engine/screens/DialogBox.h"
#include "core/PlayerPreference.h"
#include "engine/screens/UIServices.h"
#include "engine/styles/CanvasScaler.h"
#include "engine/styles/UIRootScaler.h"
#include "platform/DataFolder.h"
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"
#include "platform/SaveFileStore.h"
#include "table/GameScene.h"
#include "table/GameSceneUIController.h"

namespace zindle {

namespace {
// The first AppServices made takes this slot and only the one holding it clears it, so a second
// made beside it neither replaces nor removes the first.
AppServices* theInstance = nullptr;
}

// What the backend shows the player: its dialogs through the scene's dialog layer, its splash
// status and login screen through the intro scene.
class AppServices::BackendUiImpl final : public BackendUi {
 public:
  explicit BackendUiImpl(AppServices& app) : app_(app) {}
  void ShowDialog(OneButtonDialog d) override {
    DialogRequest r{Game::GetLocTxt(d.title), Game::GetLocTxt(d.body), Game::GetLocTxt(d.ok)};
    r.keepDialog = d.keepDialog;
    // The dialog layer answers with two flags; a single button leaves no choice to report, so both
    // are dropped, and a dialog without an onOk just closes.
    r.callback = [cb = std::move(d.onOk)](bool, bool) {
      if (cb) cb();
    };
    app_.dialogs().ShowDialog(std::move(r));
  }
  void ShowDialog(TwoButtonDialog d) override {
    DialogRequest r{Game::GetLocTxt(d.title), Game::GetLocTxt(d.body), Game::GetLocTxt(d.yes), Game::GetLocTxt(d.no)};
    r.showCancelButton = d.showCancelButton;
    r.callback = std::move(d.onAnswer);
    app_.dialogs().ShowDialog(std::move(r));
  }
  void HideLoadingScreen() override { app_.dialogs().HideLoadingScreen(); }
  void ShowSplashStatus(LKeys status) override {
    // Outside the intro scene there is no controller, and the status is dropped rather than kept
    // for later.
    if (IntroScreenUIController* c = CurrentIntroController()) c->ShowSplashStatus(status);
  }
  void ShowLoginScreen() override {
    if (IntroScreenUIController* c = CurrentIntroController()) c->ShowLoginScreen();
  }
  void QuitApplication() override { app_.Quit(); }
  void OpenURL(const std::string& url) override { app_.OpenURL(url); }

 private:
  AppServices& app_;
};

AppServices* AppServices::instance() { return theInstance; }

AppServices::AppServices(Engine& engine, MainLoop& loop, AppOptions options)
    : engine_(engine), loop_(loop), options_(std::move(options)) {
  if (!theInstance) theInstance = this;
  dialogs_ = std::make_unique<DialogBoxDialogs>();
  canvas_ = std::make_unique<CanvasScaler>(&engine_.GetWindow());
  // The window is the camera whose shape decides portrait or landscape.
  Game::mainCameraAspectProbe = [&window = engine_.GetWindow()]() -> std::optional<float> {
    // A window without height has no aspect, and the test also keeps the division below from
    // dividing by zero. A window of 1080 by 1920 gives 0.5625.
    if (window.OutputHeight() <= 0) return std::nullopt;
    return static_cast<float>(window.OutputWidth()) / static_cast<float>(window.OutputHeight());
  };
  // The splash's cards wear the table's colours.
  UseTableCardColors();
  // The window's fullscreen follows the setting; F11 switches it in every scene.
  if (PlayerPreference::fullscreen()) engine_.GetWindow().SetFullscreen(true);
  fullscreenKey_ = engine_.Input().onKeyDownEvent.Subscribe([this](SDL_Keycode key) {
    if (key == SDLK_F11) SetFullscreen(!fullscreen());
  });
  saves_ = std::make_unique<SaveFileStore>(SaveFileStore::DefaultFolder());
  bridge_ = std::make_unique<SiblingAppBridge>(
      loop_, options_.siblingAppsFolder.empty() ? SiblingAppBridge::DefaultAppsFolder() : options_.siblingAppsFolder);

  // Without a service to talk to, the game is played offline.
  const bool wantsBackend = GameData::Current().gameMode == GameMode::Online && GameData::Current().useBackend &&
                            (!options_.backendUrl.empty() || options_.transport);
  // The mode is written back to GameData, so whoever reads it later, online() included, agrees
  // that there is no service. An online configuration with neither an address nor a transport ends
  // up here.
  if (GameData::Current().gameMode == GameMode::Online && !wantsBackend) {
    GameData offline = GameData::Current();
    offline.gameMode = GameMode::Offline;
    GameData::SetCurrent(offline);
  }
  if (wantsBackend) {
    // A transport given in the options wins over HTTP. http_ then stays null, which
    // CheckInternetConnection takes as having no server to ask.
    BackendTransport* transport = options_.transport;
    if (!transport) {
      http_ = std::make_unique<HttpClient>(loop_);
      transport_ = std::make_unique<HttpBackendTransport>(*http_, options_.backendUrl);
      transport = transport_.get();
    }
    // Made before the backend, which gets it by reference. The destructor body resets backend_ but
    // leaves this one to the member cleanup that follows, so it outlives its user.
    backendUi_ = std::make_unique<BackendUiImpl>(*this);
    BackendManager::Options o;
    o.dataFolder = DataFolder::Path();
    o.serverUrl = options_.backendUrl;
    backend_ = std::make_unique<BackendManager>(*transport, *backendUi_, engine_.GetScheduler(), o);
    SetBackendLink(backend_.get());
    // The room service needs the address itself: its default URL is derived from it. With a given
    // transport and no address there is a backend, but no room manager and no friends feature.
    if (!options_.backendUrl.empty()) StartRoomService();
    // Checks at every successful login whether the operators have withdrawn this build.
    redirect_ = std::make_unique<GameRedirectSystem>(*backend_, *backendUi_, GameData::Current().bundleIdentifier);
  }
  // Voice chat needs the backend's tokens; without an account it stays off.
  VoiceChatOptions voice = options_.voice;
  // Overwrites whatever address the caller put in the voice options, so voice and backend use the
  // same server. The voice chat object is built offline too, with a null backend.
  voice.backendUrl = options_.backendUrl;
  voice_ = std::make_unique<AppVoiceChat>(engine_, loop_, backend_.get(), std::move(voice));

  // The completion banner of achievements, over every scene (and under a full-screen ad).
  if (backend_) {
    auto notification = std::make_unique<UIAchievementsNotification>();
    achievementsNotification_ = notification->Handle<UIAchievementsNotification>();
    engine_.Scenes().PersistentRoot().Adopt(std::move(notification));
  }

  network_ = std::make_unique<HouseVideoNetwork>(engine_.GetScheduler(), options_.houseAds);
  ads_ = std::make_unique<AdsManager>(*network_, engine_.GetScheduler(), loop_);
  auto view = std::make_unique<HouseAdView>();
  HouseAdView* raw = view.get();
  engine_.Scenes().PersistentRoot().Adopt(std::move(view));
  adView_ = raw->Handle<HouseAdView>();
  // The network gets a bare pointer to a view that the persistent root owns, so the destructor has
  // to take the presenter away before it destroys the view. It is set before Start so that the
  // view is in place when the ads front begins its work.
  network_->SetPresenter(raw);
  ads_->Start();
  appPauseSub_ = engine_.onAppPauseEvent.Subscribe([this](bool paused) { OnApplicationPause(paused); });
  UIServices::shareGame = [this] { ShareGame(); };
}

void AppServices::OnApplicationPause(bool paused) {
  Game::Log(paused ? "app: to the background" : "app: back in the foreground");
  if (auto* manager = ZindleGameManager::instance) manager->OnApplicationPause(paused);
  if (backend_) backend_->OnApplicationPause(paused);
  // The room manager hears of a pause only during an online game; the connection held for presence
  // at the menus is not told.
  if (multiplayer_ && Game::isOnlineGame()) multiplayer_->OnPaused(paused);
}

namespace {
// ws://host:port/rooms for http://host:port (wss for https).
std::string RoomsUrlFor(std::string url) {
  if (url.rfind("https://", 0) == 0) {
    url = "wss://" + url.substr(8);
  } else if (url.rfind("http://", 0) == 0) {
    url = "ws://" + url.substr(7);
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/rooms";
}
}  // namespace

// Builds the online stack from the wire upwards: client, connection, room manager, then the chat
// link and the friends feature that refer to the manager. Called from the constructor once
// backend_ exists, since the friends feature is made only with a backend.
void AppServices::StartRoomService() {
  RoomClient::Settings settings;
  settings.regions = {{"local", options_.roomsUrl.empty() ? RoomsUrlFor(options_.backendUrl) : options_.roomsUrl}};
  roomClient_ = std::make_unique<RoomClient>(loop_, settings);
  roomConnection_ = std::make_unique<RoomClientConnection>(*roomClient_);
  MultiplayerManager::Options mo;
  // Asked for through a function instead of copied now, because the player may log in, or log in
  // again, long after this point.
  mo.ticket = [this] { return backend_ ? backend_->sessionTicket() : std::string(); };
  mo.gameVersion = GameData::Current().gameVersion;
  mo.region = "local";
  multiplayer_ = std::make_unique<MultiplayerManager>(*roomConnection_, engine_.GetScheduler(), mo);
  // The manager takes the connection in its constructor, so the connection can learn of the
  // manager only afterwards, in this second step.
  roomConnection_->Attach(*multiplayer_);
  chatLink_ = std::make_unique<MultiplayerChatLink>(*multiplayer_);
  ChatRoomLink::SetInstance(chatLink_.get());
  if (backend_) friends_ = std::make_unique<AppFriends>(engine_, *backend_, *multiplayer_);
  // The room manager's dialogs and scene loads work in every scene, the menus included.
  if (!DialogLink::Instance()) {
    // Installed only where no link is registered yet. dialogLink_ stays null otherwise, which
    // tells the destructor that the registered link is not ours to remove. The scene link below
    // follows the same rule.
    dialogLink_ = std::make_unique<DialogBoxLink>();
    DialogLink::SetInstance(dialogLink_.get());
  }
  if (!SceneLink::Instance()) {
    sceneLink_ = std::make_unique<EngineSceneLink>();
    SceneLink::SetInstance(sceneLink_.get());
  }
  // The probe sends nothing: it returns the result of the last health check, and true until a
  // first one has finished.
  Game::reachabilityProbe = [this] { return serverReachable_; };
}

void AppServices::CheckInternetConnection(std::function<void(bool)> done) {
  // With no HTTP client or no address there is nothing to ask: done(true) runs before this method
  // returns, and serverReachable_ keeps its value. In the other case done runs when the response
  // arrives, so callers must cope with both.
  if (!http_ || options_.backendUrl.empty()) {
    done(true);
    return;
  }
  HttpRequest request;
  request.method = "GET";
  request.url = options_.backendUrl + "/health";
  request.timeoutSeconds = 5.0;
  http_->Send(std::move(request), [this, done = std::move(done)](HttpResponse response) {
    // Stored before done is called, so a callback that consults Game's probe sees the same answer
    // it was given.
    serverReachable_ = response.Ok();
    done(serverReachable_);
  });
}

void AppServices::CopyToClipboard(const std::string& text) {
  if (options_.recordPlatformCalls) {
    platformCalls_.push_back("clipboard " + text);
    return;
  }
  SDL_SetClipboardText(text.c_str());
}

bool AppServices::fullscreen() const { return engine_.GetWindow().IsFullscreen(); }

// The window goes first: if it refuses the switch, neither the stored setting nor the listeners
// change, and the preference keeps matching what is on screen.
void AppServices::SetFullscreen(bool on) {
  if (!engine_.GetWindow().SetFullscreen(on)) {
    Game::Log(std::string("switching fullscreen failed: ") + SDL_GetError());
    return;
  }
  PlayerPreference::fullscreen(on);
  PlayerPreference::Save();
  onFullscreenChangedEvent.Raise(on);
}

// The order matters because these objects hold references or bare pointers to one another. The
// chat link and the friends feature go before the room manager, the manager before its connection,
// and that before the client; the ads front goes before its network; voice and redirect go before
// the backend, the backend before its transport, and the transport before the HTTP client. The
// hooks that capture this are cleared first.
AppServices::~AppServices() {
  Game::mainCameraAspectProbe = nullptr;
  fullscreenKey_.Reset();
  UIServices::shareGame = nullptr;
  appPauseSub_.Reset();
  // multiplayer_ is set only when StartRoomService ran, and that is where the probe was installed;
  // without it, a probe found here belongs to someone else.
  if (Game::reachabilityProbe && multiplayer_) Game::reachabilityProbe = nullptr;
  if (ChatRoomLink::Instance() == chatLink_.get()) ChatRoomLink::SetInstance(nullptr);
  chatLink_.reset();
  friends_.reset();
  multiplayer_.reset();
  roomConnection_.reset();
  roomClient_.reset();
  // Removed only while it is still the registered one, so a link that another owner has put in
  // since stays in place.
  if (dialogLink_ && DialogLink::Instance() == dialogLink_.get()) DialogLink::SetInstance(nullptr);
  if (sceneLink_ && SceneLink::Instance() == sceneLink_.get()) SceneLink::SetInstance(nullptr);
  if (network_) network_->SetPresenter(nullptr);
  // The persistent root owns this view and the achievements banner, so resetting members would not
  // remove them. The handle gives null if the node has already gone.
  if (HouseAdView* view = adView_.Get()) view->Destroy();
  if (UIAchievementsNotification* n = achievementsNotification_.Get()) n->Destroy();
  ads_.reset();
  network_.reset();
  voice_.reset();
  redirect_.reset();
  if (GetBackendLink() == backend_.get()) SetBackendLink(nullptr);
  backend_.reset();
  transport_.reset();
  http_.reset();
  if (theInstance == this) theInstance = nullptr;
}

HouseAdView* AppServices::adView() const { return adView_.Get(); }

UIAchievementsNotification* AppServices::achievementsNotification() const { return achievementsNotification_.Get(); }

bool AppServices::online() const { return backend_ != nullptr && GameData::Current().gameMode == GameMode::Online; }

// The UI root of a scene is fitted to the window's shape as it is loaded.
void AppServices::AddRootScaler(Scene& scene) {
  // The new child is enabled as it is added, before the fields below are filled in, which is why
  // the explicit Apply at the end is needed. The canvas scaler is shared by the scenes that get a
  // root scaler here.
  auto* scaler = scene.Root().AddChild<UIRootScaler>();
  scaler->uiCam = UIRootScaler::WindowCamera(engine_.GetWindow());
  scaler->canvasScaler = canvas_.get();
  // The design area takes the window's shape, portrait or landscape, and follows its resizes.
  scaler->followWindow = true;
  scaler->Apply();  // it was enabled when added, before it had its camera
}

// The builders capture this and run when their scene is built, so this object must outlive any
// such load. Tests inside them, such as the ones for friends_ and the room manager, therefore see
// the state at that time and not at registration.
void AppServices::RegisterScenes(SceneManager& scenes) {
  scenes.Register(std::string(Game::INTROSCENENAME), [this](Scene& s) {
    AddRootScaler(s);
    BuildIntroScene(s, *this);
  });
  RegisterTableScenes(scenes);
  // The HUD with the chat window in it, and in an online build the friends window.
  scenes.Register(std::string(Game::GAMESCENEHUDNAME), [this](Scene& s) {
    BuildGameSceneHUD(s);
    // The windows are attached to the HUD controller, so the HUD must be built first; if none is
    // found in the scene, both are skipped.
    if (auto* hud = s.Root().FindDescendantOfType<GameSceneUIController>()) {
      UIChatWindow::AttachTo(*hud);
      if (friends_) UIFriendsWindow::AttachTo(*hud, *dialogs_);
    }
  });
  // The game scene of the table, with the tutorial's director over it.
  scenes.Register(std::string(Game::GAMESCENENAME), [this](Scene& s) {
    AddRootScaler(s);
    BuildGameScene(s);
    s.Root().AddChild<TutorialDirector>();
    if (MultiplayerManager::instance) s.Root().AddChild<OnlineSceneHook>();
  });
}

void AppServices::OpenURL(const std::string& url) {
  // Links come from the designer settings and the remote configuration: only web pages open.
  const bool web = ExtensionUtils::IsValidURL(url) && (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0);
  if (!web) {
    Game::LogWarning("not opened, not a web address: " + url);
    return;
  }
  if (options_.recordPlatformCalls) {
    platformCalls_.push_back("open " + url);
    return;
  }
  if (SDL_OpenURL(url.c_str()) != 0) Game::LogWarning(std::string("opening a link failed: ") + SDL_GetError());
}

void AppServices::Share(const std::string& text, const std::string& subject) {
  // The desktop has no share sheet: the text goes to the clipboard for the player to paste, and
  // the toast says so (nothing was sent).
  if (options_.recordPlatformCalls) {
    // A recorded share goes on to the toast below like a real one. The subject appears only in the
    // record; the clipboard gets the text alone.
    platformCalls_.push_back("share " + subject + "\n" + text);
  } else if (SDL_SetClipboardText(text.c_str()) != 0) {
    Game::LogWarning(std::string("copying to the clipboard failed: ") + SDL_GetError());
    dialogs_->ShowToast(Game::GetLocTxt(LKeys::SOMETHINGWENTWRONG), 2.0f, true);
    return;
  }
  dialogs_->ShowToast(Localization::Instance().GetLocalizedString("COPIEDTOCLIPBOARD"), 2.0f, true);
}

void AppServices::ShareGame() {
  if (backend_) backend_->LogEvent(GameEvents::ShareGame, {"ShareGame", "true"});
  const std::string title = GameData::Current().gameTitle;
  // Offline there is no backend to supply the platforms message, so the share text is built with
  // an empty one.
  const std::string platforms = backend_ ? backend_->shareUrlAvailablePlatformsMessage() : std::string();
  Share(MenuRules::ShareText(title, platforms), MenuRules::ShareSubject(title));
}

// An onQuit handler takes over the whole job, and nothing else is stopped here. Without one, the
// loop is told to end and an SDL_QUIT event is queued as well, so code that reads SDL events
// learns of it too. Recording only notes the call; the quit still goes ahead.
void AppServices::Quit() {
  if (options_.recordPlatformCalls) platformCalls_.push_back("quit");
  if (onQuit) {
    onQuit();
    return;
  }
  loop_.Quit();
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

}  // namespace zindle
