#include "online/MultiplayerManager.h"

#include <algorithm>
#include <chrono>

#include "core/Game.h"
#include "core/GameData.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "game/DialogLink.h"
#include "game/GameStateHash.h"
#include "game/NetBuildPilesSyncMessage.h"
#include "game/NetMoveMessage.h"
#include "game/PlayerProfileCC.h"
#include "game/SceneLink.h"
#include "game/ZindleGame.h"
#include "game/ZindleGameManager.h"
#include "online/NetPayload.h"
#include "online/OnlineMenuLink.h"
#include "online/RoomRules.h"

namespace zindle {

MultiplayerManager* MultiplayerManager::instance = nullptr;

namespace {
DialogLink* Dialogs() { return DialogLink::Instance(); }
OnlineMenuLink* Menu() { return OnlineMenuLink::Instance(); }
ZindleGameManager* GameManagerInstance() { return ZindleGameManager::instance; }

void Toast(const std::string& text, float seconds = 2.0f) {
  if (auto* d = Dialogs()) d->ShowToastMessage(text, seconds);
}
void ShowLoading(LKeys status) {
  if (auto* d = Dialogs()) d->ShowLoadingScreen(Game::GetLocTxt(status));
}
void HideLoading() {
  if (auto* d = Dialogs()) d->HideLoadingScreen(false);
}
bool PastMainMenu() { return static_cast<int>(Game::uiScreen) > static_cast<int>(UIScreens::MainMenuScreen); }

RoomBytes ToBytes(const Value& v) { return Compression::ObjectToByteArray(v); }

std::optional<int> IntIn(const Value& v, int min, int max) {
  auto n = v.AsInt32();
  if (!n || *n < min || *n > max) return std::nullopt;
  return *n;
}
}  // namespace

MultiplayerManager::MultiplayerManager(RoomConnection& room, Scheduler& scheduler, Options options)
    : room_(room), scheduler_(scheduler), options_(std::move(options)) {
  if (!instance) {
    instance = this;
    RoomLink::SetInstance(this);
  }
  // The ping check: 1 s after start, then every 10 s.
  scheduler_.After(1.0, [this] { CheckPing(); }, lifetime_.Token());
}

MultiplayerManager::~MultiplayerManager() {
  lifetime_.Cancel();
  for (auto& [name, source] : invokes_) source.Cancel();
  if (instance == this) {
    instance = nullptr;
    if (RoomLink::Instance() == this) RoomLink::SetInstance(nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Delayed calls

void MultiplayerManager::Invoke(const std::string& name, double seconds, std::function<void()> fn) {
  CancelInvoke(name);
  CancellationSource& source = invokes_[name];
  source = CancellationSource();
  scheduler_.After(seconds, std::move(fn), source.Token());
}

void MultiplayerManager::CancelInvoke(const std::string& name) {
  auto it = invokes_.find(name);
  if (it != invokes_.end()) it->second.Cancel();
}

void MultiplayerManager::CheckPing() {
  if (room_.isConnectedAndReady()) onPingBroadcastEvent.Raise(room_.GetPing());
  scheduler_.After(10.0, [this] { CheckPing(); }, lifetime_.Token());
}

// ---------------------------------------------------------------------------------------------
// Connection and matchmaking

void MultiplayerManager::Connect() {
  presenceOnly_ = false;
  presenceConnection_ = false;
  if (!Game::isConnectedToInternet()) return;
  Game::handlingDisconnectedPlayerSync = false;
  Game::loadingNextGame = false;
  sentStartGameMessage_ = false;
  if (room_.isConnectedAndReady() && !room_.inRoom()) {
    // Already connected: go on as if the connection had just been made.
    scheduler_.After(0.0, [this] { OnConnectedToMaster(); }, lifetime_.Token());
    return;
  }
  RoomClient::ConnectRequest request;
  request.ticket = options_.ticket ? options_.ticket() : std::string();
  request.gameVersion = std::to_string(options_.gameVersion);
  request.region = options_.region;
  connecting_ = true;
  if (room_.Connect(request)) {
    connectRetries_ = 0;
    return;
  }
  // The last connection may still be closing (a disconnection was just asked for): try again
  // shortly, a bounded number of times, then report the failure.
  if (++connectRetries_ <= 10) {
    Invoke("RetryConnect", 0.5, [this] { Connect(); });
    return;
  }
  connectRetries_ = 0;
  connecting_ = false;
  Game::LogWarning("room service: connect refused to start");
  onConnectedToMaster.Raise(false);
}

void MultiplayerManager::GetBestServer(std::function<void(const std::string&)> callback) {
  room_.ForgetBestRegion();
  bestServerCallback_ = std::move(callback);
  Connect();
}

void MultiplayerManager::OnConnectedToMaster() {
  if (std::exchange(presenceOnly_, false)) return OnPresenceConnected();
  connecting_ = false;
  if (auto cb = std::exchange(bestServerCallback_, {})) {
    const std::string summary = room_.bestRegionSummary();
    cb(summary.substr(0, summary.find(';')));
  }
  scheduler_.After(1.0, [this] { onConnectedToMaster.Raise(room_.isConnectedAndReady()); }, lifetime_.Token());
  SetNetGameState(NetGameStates::None);
  if (Game::playMode() == PlayModes::OnlineRandom) JoinRandomRoom();
}

void MultiplayerManager::OnJoinedLobby() { SetNetGameState(NetGameStates::None); }

void MultiplayerManager::JoinRandomRoom() {
  lastReceivedEvent_ = 0;
  CancelInvoke("CheckIfAnyRandomPlayerFound");
  if (!Game::isOnlineGame()) return;
  if (!Game::isConnectedToInternet()) {
    ShowNoInternetDialog({});
    return;
  }
  Game::totalPlayers = 4;
  room_.JoinRandomRoom();
}

void MultiplayerManager::OnJoinRandomFailed(RoomError, const std::string&) {
  wasInRoom_ = false;
  if (Game::playMode() != PlayModes::OnlineRandom) return;
  RoomProperties props;
  props[NetPayload::GAMEMODE] = ToBytes(Value(std::string(EnumName(PlayModes::OnlineRandom))));
  CreateRoom(RoomRules::RandomRoomName(std::chrono::system_clock::now()), Game::totalPlayers, props,
             {NetPayload::GAMEMODE}, true);
}

void MultiplayerManager::CreatePrivateRoom(int maxPlayers) {
  CancelInvoke("CheckIfAnyRandomPlayerFound");
  maxPlayers = std::clamp(maxPlayers, 2, 4);
  const std::string code = RoomRules::NewPrivateRoomCode(maxPlayers);
  RoomProperties props;
  props[NetPayload::GAMEMODE] = ToBytes(Value(std::string(EnumName(PlayModes::OnlinePrivate))));
  CreateRoom(code, maxPlayers, props, {NetPayload::GAMEMODE}, false);
}

void MultiplayerManager::CreateRoom(const std::string& roomName, int maxPlayers, const RoomProperties& roomProperties,
                                    const std::vector<std::string>& lobbyProperties, bool isVisible) {
  RoomOptions options;
  options.maxPlayers = maxPlayers;
  options.isVisible = isVisible;
  options.isOpen = true;
  options.playerTtlMs = options_.playerTtlMs;
  options.emptyRoomTtlMs = EMPTYROOMTTL;
  options.cleanupCacheOnLeave = true;
  options.properties = roomProperties;
  options.lobbyProperties = lobbyProperties;
  // The background keep-alive (240 s) is asked for when the app actually goes to the background.
  if (!room_.CreateRoom(roomName, options)) Game::LogWarning("room service: create refused to start");
}

void MultiplayerManager::OnCreatedRoom() {
  if (static_cast<int>(Game::uiScreen) > static_cast<int>(UIScreens::LoginScreen))
    Toast(Game::GetLocTxt(LKeys::GAMECREATED));
}

void MultiplayerManager::OnCreateRoomFailed(RoomError error, const std::string&) {
  if (error != RoomError::RoomNameTaken) return;
  if (Game::playMode() == PlayModes::OnlinePrivate) {
    if (auto* menu = Menu()) {
      menu->OnCreatePrivateRoomFailed();
    } else {
      CreatePrivateRoom(Game::totalPlayers);
    }
  } else if (Game::playMode() == PlayModes::OnlineRandom) {
    // Two players made a random room in the same second: join the one that exists.
    JoinRandomRoom();
  }
}

void MultiplayerManager::JoinRoom(const std::string& roomName) {
  if (!room_.JoinRoom(roomName)) Game::LogWarning("room service: join refused to start");
}

void MultiplayerManager::OnJoinedRoom() {
  if (Game::rejoinedGameAfterDisconnection && handlingReconnection_) {
    OnRejoinedRoom();  // back in the own seat after a lost connection
    return;
  }
  handlingReconnection_ = false;
  manualDisconnection_ = false;
  wasInRoom_ = true;
  SetNetGameState(NetGameStates::JoinedGame);
  const RoomState* room = room_.currentRoom();
  if (!room) return;
  joinedRoomName_ = room->name;
  Game::roomName = room->name;
  Game::totalPlayers = room->maxPlayers;
  UpdateCustomProperties(PLAYERPROFILECC, NetPayload::FromProfile(GetProfileCC()));
  UpdateCustomProperties(PLAYERWENTTOBG, Value(false));

  if (Game::playMode() == PlayModes::OnlineRandom) {
    ShowLoading(LKeys::PLEASEWAIT);
    if (room_.isMasterClient())
      Invoke("CheckIfAnyRandomPlayerFound", options_.waitTimeForRoom, [this] { CheckIfAnyRandomPlayerFound(); });
  } else if (Game::playMode() == PlayModes::OnlinePrivate) {
    if (room_.isMasterClient()) {
      if (auto* menu = Menu()) menu->OnCreatePrivateRoom();
    } else if (auto* menu = Menu()) {
      menu->LoadLevelWithoutDelay();
    }
  }
}

void MultiplayerManager::OnJoinRoomFailed(RoomError error, const std::string&) {
  if (!Game::isOnlineGame()) return;
  wasInRoom_ = false;
  JoinFailure reason = JoinFailure::Other;
  switch (error) {
    case RoomError::NoInactiveSeat: reason = JoinFailure::RejoinNoInactiveMember; break;
    case RoomError::MemberStillActive: reason = JoinFailure::RejoinStillInactive; break;
    case RoomError::RoomNotFound: reason = JoinFailure::RoomDoesNotExist; break;
    case RoomError::RoomClosed: reason = JoinFailure::RoomClosed; break;
    case RoomError::RoomFull: reason = JoinFailure::RoomFull; break;
    default: break;
  }
  const JoinFailureAction action = RoomRules::OnJoinFailed(reason, Game::playMode());
  if (action.ignore) return;
  if (action.retryRandom) {
    JoinRandomRoom();
    return;
  }
  if (action.hideLoadingScreen) HideLoading();
  if (!action.text) return;
  ShowAlert(*action.text, [this, action] {
    if (action.disconnect) DisconnectFromRoomService();
    if (action.backToMenu == JoinFailureAction::Menu::Always ||
        (action.backToMenu == JoinFailureAction::Menu::IfPastMainMenu && PastMainMenu()))
      ContinueToMainMenu();
  });
}

void MultiplayerManager::ShowAlert(LKeys text, std::function<void()> onOk) {
  auto* d = Dialogs();
  if (!d) {
    // Nobody can answer a dialog here (a headless client): act as if OK was pressed.
    if (onOk) scheduler_.After(0.0, std::move(onOk), lifetime_.Token());
    return;
  }
  d->Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(text), Game::GetLocTxt(LKeys::OK),
          [onOk = std::move(onOk)](bool, bool) {
            if (onOk) onOk();
          });
}

void MultiplayerManager::CheckIfAnyRandomPlayerFound() {
  CancelInvoke("CheckIfAnyRandomPlayerFound");
  if (!room_.inRoom() || Game::playMode() != PlayModes::OnlineRandom || !room_.isMasterClient() ||
      static_cast<int>(netGameState_) > static_cast<int>(NetGameStates::JoinedGame))
    return;
  room_.SetRoomOpen(false);
  room_.SetRoomVisible(false);
  playerProfiles_.clear();
  playerProfiles_.push_back({room_.localActorNumber(), GetProfileCC()});
  lastReceivedEvent_ = 0;
  RaiseEvent(NetEvents::START_GAME, Value(), EventReceivers::Others);
  if (totalActivePlayers() <= 1)
    Invoke("StartTheOnlineRandomGameWithDelay", 0.5, [this] { StartTheOnlineRandomGameWithDelay(); });
}

void MultiplayerManager::OnPlayerEnteredRoom(const RoomMember& member) {
  for (const auto& p : playerProfiles_) {
    if (p.playerID == member.actorNumber) {
      // A member of the running game came back; the recovery takes it from here.
      ShowLoading(LKeys::PLEASEWAIT);
      Game::handlingDisconnectedPlayerSync = true;
      Toast(p.profile.playerName() + " " + Game::GetLocTxt(LKeys::REJOINEDTHEGAME));
      // A rejoined master still waiting for its game, whose asked member is away, asks this one.
      if (awaitingLatestInstance_ && askedOneMember_ && room_.isMasterClient()) {
        const RoomState* room = room_.currentRoom();
        const RoomMember* asked = room ? room->Member(askedForGame_) : nullptr;
        if (!asked || asked->isInactive || askedForGame_ == member.actorNumber) AskMemberForTheGame(member);
      }
      return;
    }
  }
  Toast(RoomRules::JoinedNotice(totalActivePlayers(), Game::totalPlayers, Game::GetLocTxt(LKeys::JOINEDTHEGAME)));
  const bool full = totalActivePlayers() == Game::totalPlayers;
  if (Game::playMode() == PlayModes::OnlineRandom) {
    if (room_.isMasterClient() && full) {
      ShowLoading(LKeys::STARTINGTHEGAME);
      CheckIfAnyRandomPlayerFound();
    }
    return;
  }
  if (Game::playMode() != PlayModes::OnlinePrivate) return;
  const int missing = Game::totalPlayers - totalActivePlayers();
  if (Game::reOpenedRoomAndWaitingForMorePlayers && missing > 0) {
    if (auto* d = Dialogs()) d->ShowLoadingScreen(RoomRules::WaitingForPlayersNotice(missing, roomCode()));
  }
  if (!room_.isMasterClient()) return;
  if (!Game::isNewGame) {
    TernimateTheGame();
    return;
  }
  if (!full) return;
  ShowLoading(LKeys::STARTINGTHEGAME);
  if (Game::reOpenedRoomAndWaitingForMorePlayers) {
    Game::reOpenedRoomAndWaitingForMorePlayers = false;
    if (Game::uiScreen == UIScreens::GameplayScreen) {
      Invoke("CreateGame", 2.0, [] {
        if (auto* m = GameManagerInstance()) m->CreateGame();
      });
      return;
    }
    if (Game::uiScreen != UIScreens::MainMenuScreen) return;
  }
  CloseRoomAndStartPrivateGame();
}

void MultiplayerManager::CloseRoomAndStartPrivateGame() {
  if (!room_.inRoom() || Game::playMode() != PlayModes::OnlinePrivate) return;
  room_.SetRoomOpen(false);
  room_.SetRoomVisible(false);
  playerProfiles_.clear();
  playerProfiles_.push_back({room_.localActorNumber(), GetProfileCC()});
  // A new handshake begins with the full room: an earlier start message (sent while the room was
  // still filling) must not hold this one back.
  sentStartGameMessage_ = false;
  if (Game::uiScreen == UIScreens::GameplayScreen && GameManagerInstance()) {
    // The creator already waits in the game scene: the handshake starts from there.
    Invoke("SendStartGameMessage", 0.5, [this] { SendStartGameMessage(); });
  } else if (auto* menu = Menu()) {
    menu->LoadLevelWithDelay();
  }
}

void MultiplayerManager::OnPlayerLeftRoom(const RoomMember& member) {
  // The game no longer waits for a member being brought up to date: it is gone (for a while or
  // for good). A member that is itself waiting for the current game keeps waiting.
  if (!awaitingLatestInstance_) Game::handlingDisconnectedPlayerSync = false;
  if (member.isInactive) {
    // Still in the room's list: its seat waits for it for the player time-to-live. A rejoined
    // member that asked this one for the game asks whoever is the master now.
    OnAskedForGameLeft(member);
    return;
  }
  RoomPlayer leaver;
  RoomPlayerFrom(member, leaver);
  std::erase_if(playerProfiles_, [&](const NetJoinGameMessage& p) {
    return p.playerID == member.actorNumber || (leaver.profile && p.profile.backendID() == leaver.profile->backendID());
  });
  if (leaver.profile && lastGamePlayerProfiles_) {
    std::erase_if(*lastGamePlayerProfiles_,
                  [&](const PlayerProfileCC& p) { return p.backendID() == leaver.profile->backendID(); });
  }
  if (auto* d = Dialogs()) d->HideLoadingScreen(true);
  auto* manager = GameManagerInstance();
  if (showingLoadingScreenAfterReconnection_ && manager) {
    if (auto local = manager->localPlayer()) {
      if (local->didTimeout()) {
        if (auto* view = manager->GetLocalUIPlayer()) view->ToggleTurnTimerWithText(false);
      } else if (local->isMyTurn() && !local->playedCurrentTurn()) {
        local->ResumeTimerAfterReconnect(static_cast<int>(disconnectResumeTime_ - pauseTime_));
        pauseTime_ = scheduler_.Now();
      }
    }
  }
  onNetPlayerLeftTheRoomEvent.Raise(leaver);
  if (room_.isMasterClient() && Game::uiScreen == UIScreens::GameplayScreen && manager)
    manager->RecheckIfBuildPileCompletedWithDelay(true);
  OnAskedForGameLeft(member);
}

void MultiplayerManager::LeaveRoom() {
  if (!room_.inRoom()) return;
  leavingOnPurpose_ = true;
  room_.LeaveRoom(true);
}

void MultiplayerManager::LeaveRoomForGood() {
  if (!room_.inRoom()) return;
  leavingOnPurpose_ = true;
  room_.LeaveRoom(false);
}

void MultiplayerManager::OnLeftRoom() {
  // A leave this member asked for (quitting, the way back to the menu) is no lost connection.
  const bool expected = manualDisconnection_ || std::exchange(leavingOnPurpose_, false);
  if (Game::uiScreen == UIScreens::MainMenuScreen) {
    if (!expected) Toast(Game::GetLocTxt(LKeys::NETGOTDISCONNECTED));
    HideLoading();
    if (auto* menu = Menu()) menu->CloseShareCodeWindow();
    DisconnectFromRoomService();
    return;
  }
  if (expected) return;
  // Put out of the room without asking: back in, as after a lost connection.
  reconnected_ = false;
  if (!handlingReconnection_) {
    disconnectedAt_ = std::chrono::steady_clock::now();
    outageNoted_ = false;
    if (wasInRoom_) ++rejoinsTried_;
  }
  handlingReconnection_ = true;
  if (!didCallHandleReconnection_) RetryForAWhile(DisconnectCause::None);
}

void MultiplayerManager::OnDisconnected(DisconnectCause cause) {
  // The menus' connection for friends ends quietly; the next check at the menus connects again.
  if (std::exchange(presenceOnly_, false) | std::exchange(presenceConnection_, false)) return;
  // A disconnection the player asked for is no warning.
  const std::string what = std::string("room service: disconnected (") + std::string(ToString(cause)) + ")";
  if (manualDisconnection_ || (handlingReconnection_ && cause == DisconnectCause::ExceptionOnConnect)) {
    Game::Log(what);  // asked for, or one more attempt of a retry under way (its outage was told)
  } else {
    Game::LogWarning(what);
  }
  if (std::exchange(connecting_, false)) {
    // The connection was never made: the menus' flows hear it as a failed connection.
    onConnectedToMaster.Raise(false);
    if (Game::uiScreen == UIScreens::GameplayScreen) TernimateTheGame();
    return;
  }
  if (manualDisconnection_) return;
  // An unasked-for disconnection: retried for a while, rejoining the seat when in a room.
  HandleDisconnection(cause);
}

void MultiplayerManager::OnMasterClientSwitched(const RoomMember& newMaster) {
  onMasterClientSwitchedEvent.Raise(newMaster.actorNumber);
  // A repair asked of the old master may never come: the next differing hash asks the new one.
  awaitingRepair_ = false;
  // The check of a finished game asks the new master; one that is this member has the reference.
  if (confirmingFinalState_) {
    if (room_.isMasterClient()) {
      EndFinalStateCheck(nullptr);
    } else {
      RaiseEvent(NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE, Value(), EventReceivers::MasterClient);
    }
  }
  // A new master picks up what the old one may have left half done.
  if (room_.isMasterClient()) Invoke("MasterTakeoverCheck", 3.0, [this] { OnMasterTakeoverCheck(); });
  CancelHandleTurnEndedCallWhenMCSwitched();
  if (room_.isMasterClient())
    Invoke("HandleTurnEndedCallWhenMCSwitched", 2.0, [this] { HandleTurnEndedCallWhenMCSwitched(); });
}


void MultiplayerManager::DisconnectFromRoomService() {
  CancelInvoke("RetryConnect");
  connecting_ = false;
  connectRetries_ = 0;
  manualDisconnection_ = true;
  reconnected_ = false;
  handlingReconnection_ = false;
  didCallHandleReconnection_ = false;
  wasInRoom_ = false;
  // A game held for a scene that is not up yet belonged to this connection's room.
  CancelInvoke("ConfirmFinalState");
  confirmingFinalState_ = reloadedDuringGame_ = false;
  pendingGame_.reset();
  heldEvents_.clear();
  rejoinGame_.reset();
  room_.Disconnect();
}

void MultiplayerManager::ContinueToMainMenu() {
  startedOnlineRandomGame_ = false;
  ClearPlayerProfilesCache();
  if (room_.inRoom()) LeaveRoom();
  if (auto* scene = SceneLink::Instance()) scene->LoadScene(Game::INTROSCENENAME);
}

void MultiplayerManager::ClearPlayerProfilesCache() {
  lastGamePlayerProfiles_.reset();
  playerProfiles_.clear();
}

bool MultiplayerManager::CheckForNewVersion() {
  const int remote = Game::remoteGameVersion;
  if (remote < 0) return false;
  const int local = options_.gameVersion;
  if (local >= remote) return false;
  if (auto* d = Dialogs()) {
    d->Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::UPDATEGAME), Game::GetLocTxt(LKeys::UPDATE),
            Game::GetLocTxt(LKeys::CANCEL), [](bool update, bool cancelled) {
              if (update && !cancelled) {
                if (auto* menu = Menu()) menu->OpenAppStorePage();
              }
            });
  }
  return true;
}

void MultiplayerManager::ShowNoInternetDialog(std::function<void(bool, bool)> callback) {
  if (auto* d = Dialogs())
    d->Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::CHECKCONNECTION), Game::GetLocTxt(LKeys::OK),
            [callback = std::move(callback)](bool ok, bool cancelled) {
              if (callback) callback(ok, cancelled);
            });
}

void MultiplayerManager::TernimateTheGame() {
  ShowAlert(LKeys::NETGOTDISCONNECTED, [this] {
    DisconnectFromRoomService();
    if (auto* m = GameManagerInstance()) m->DestroyGameInstance();
    ContinueToMainMenu();
  });
}

// ---------------------------------------------------------------------------------------------
// Properties

void MultiplayerManager::UpdateRoomCustomProperties(const std::string& key, const Value& value) {
  if (!room_.inRoom()) return;
  room_.SetRoomProperties({{key, ToBytes(value)}});
}

std::optional<Value> MultiplayerManager::GetRoomCustomProperties(const std::string& key) const {
  const RoomState* room = room_.currentRoom();
  if (!room) return std::nullopt;
  auto it = room->properties.find(key);
  if (it == room->properties.end()) return std::nullopt;
  auto v = Compression::ByteArrayToObject(it->second);
  if (!v) return std::nullopt;
  return *v;
}

void MultiplayerManager::UpdateCustomProperties(const std::string& key, const Value& value) {
  if (!room_.inRoom()) return;
  room_.SetLocalPlayerProperties({{key, ToBytes(value)}});
}

std::optional<Value> MultiplayerManager::GetCustomProperties(const std::string& key, const RoomMember& member) const {
  auto it = member.properties.find(key);
  if (it == member.properties.end()) return std::nullopt;
  auto v = Compression::ByteArrayToObject(it->second);
  if (!v) return std::nullopt;
  return *v;
}

void MultiplayerManager::SetNetGameState(NetGameStates state) {
  netGameState_ = state;
  UpdateRoomCustomProperties(NETSTATE, NetPayload::FromState(state));
}

std::vector<RoomPlayer> MultiplayerManager::players() const {
  std::vector<RoomPlayer> out;
  const RoomState* room = room_.currentRoom();
  if (!room) return out;
  // The room's list, a member whose seat waits for its rejoin included: a game made meanwhile
  // keeps that member's seat for it (the seats go by the list's order).
  for (const auto& m : room->members) {
    RoomPlayer p;
    RoomPlayerFrom(m, p);
    out.push_back(std::move(p));
  }
  return out;
}

void MultiplayerManager::RoomPlayerFrom(const RoomMember& member, RoomPlayer& out) const {
  out.actorNumber = member.actorNumber;
  out.isLocal = member.isLocal;
  if (auto v = GetCustomProperties(PLAYERPROFILECC, member)) out.profile = NetPayload::ToProfile(*v);
}

int MultiplayerManager::totalActivePlayers() const {
  // Every member in the room's list, a dropped one included while its seat waits for it: a
  // member cut off for a moment is not a member who left (the game-over screen and the
  // countdown judge by this whether the room can play its next game).
  const RoomState* room = room_.currentRoom();
  return room ? static_cast<int>(room->members.size()) : 0;
}

std::string MultiplayerManager::roomCode() const {
  const RoomState* room = room_.currentRoom();
  return room ? room->name : std::string();
}

// ---------------------------------------------------------------------------------------------
// Start handshake

void MultiplayerManager::SendStartGameMessage() {
  lastReceivedEvent_ = 0;
  if (!room_.isMasterClient()) return;
  if (sentStartGameMessage_ && !Game::loadingNextGame) return;
  sentStartGameMessage_ = true;
  RaiseEvent(NetEvents::START_GAME, Value(), EventReceivers::Others);
  Invoke("ClearSentStartGameMessage", 5.0, [this] { sentStartGameMessage_ = false; });
}

void MultiplayerManager::OnMCReceiveOtherPlayersProfile(const NetJoinGameMessage& profile) {
  if (!room_.isMasterClient()) return;
  const bool known = std::any_of(playerProfiles_.begin(), playerProfiles_.end(),
                                 [&](const NetJoinGameMessage& p) { return p.playerID == profile.playerID; });
  if (!known) playerProfiles_.push_back(profile);
  std::sort(playerProfiles_.begin(), playerProfiles_.end(),
            [](const NetJoinGameMessage& a, const NetJoinGameMessage& b) { return a.playerID < b.playerID; });
  if (!Game::isNewGame) return;
  const int count = static_cast<int>(playerProfiles_.size());
  if (Game::playMode() == PlayModes::OnlineRandom && count == totalActivePlayers()) {
    Invoke("StartTheOnlineRandomGameWithDelay", 0.1, [this] { StartTheOnlineRandomGameWithDelay(); });
  } else if (Game::playMode() == PlayModes::OnlinePrivate && count == Game::totalPlayers) {
    Invoke("StartTheOnlinePrivateGameWithDelay", 0.1, [this] { StartTheOnlinePrivateGameWithDelay(); });
  }
}

void MultiplayerManager::StartTheOnlineRandomGameWithDelay() {
  Game::handlingDisconnectedPlayerSync = false;
  if (!room_.isMasterClient() || startedOnlineRandomGame_) return;
  startedOnlineRandomGame_ = true;
  room_.SetRoomOpen(false);
  room_.SetRoomVisible(false);
  CancelInvoke("CheckIfAnyRandomPlayerFound");
  CancelInvoke("StartTheOnlineRandomGameWithDelay");
  if (auto* m = GameManagerInstance()) m->CreateOnlineRandomGame();
  Invoke("ClearStartedOnlineRandomGame", 5.0, [this] { startedOnlineRandomGame_ = false; });
}

void MultiplayerManager::StartTheOnlinePrivateGameWithDelay() {
  if (!room_.isMasterClient()) return;
  if (auto* m = GameManagerInstance()) {
    m->CreateOnlinePrivateGame();
    return;
  }
  DisconnectFromRoomService();
  if (Game::uiScreen == UIScreens::MainMenuScreen) {
    if (auto* menu = Menu()) menu->CloseShareCodeWindow();
  }
}

void MultiplayerManager::SendTheGameInstanceToOtherPlayers(const ZindleGame& game) {
  reloadedDuringGame_ = false;
  scheduler_.After(2.0, [] { HideLoading(); }, lifetime_.Token());
  RaiseEvent(NetEvents::SEND_GAME_INSTANCE, NetPayload::FromJson(game.ToJson(SerialForm::Message)),
             EventReceivers::Others);
  RaiseEvent(NetEvents::SEND_PLAYER_PROFILES, NetPayload::FromJoins(playerProfiles_), EventReceivers::Others);
  StartTheGame();
}

void MultiplayerManager::StartTheGame() {
  if (!room_.isMasterClient()) return;
  onMasterClientSwitchedEvent.Raise(room_.localActorNumber());
  Game::loadingNextGame = false;
  if (auto* m = GameManagerInstance()) m->SetNextPlayerTurnWithDelay(0.001);
  SetNetGameState(NetGameStates::GameStarted);
}

void MultiplayerManager::RestartOnlineRandomGame() {
  lastReceivedEvent_ = 0;
  startedOnlineRandomGame_ = false;
  RaiseEvent(NetEvents::ON_RESTART_GAME, Value(), EventReceivers::All);
  Invoke("StartTheOnlineRandomGameWithDelay", 1.0, [this] { StartTheOnlineRandomGameWithDelay(); });
}

void MultiplayerManager::RestartPrivateGame() {
  lastReceivedEvent_ = 0;
  RaiseEvent(NetEvents::ON_RESTART_GAME, Value(), EventReceivers::All);
  Invoke("StartTheOnlinePrivateGameWithDelay", 1.0, [this] { StartTheOnlinePrivateGameWithDelay(); });
}

void MultiplayerManager::LoadReceivedGame(std::shared_ptr<ZindleGame> game) {
  auto* manager = GameManagerInstance();
  reloadedDuringGame_ = false;
  if (Game::uiScreen == UIScreens::GameplayScreen && manager) {
    Game::handlingDisconnectedPlayerSync = false;
    pendingGame_.reset();  // a newer game than one still held
    heldEvents_.clear();
    manager->LoadNetworkGame(std::move(game));
    manager->LoadGameUIForNetworkPlayers();
    SetNetGameState(NetGameStates::GameStarted);
  } else {
    // Loaded once the game scene is up (OnGameSceneReady).
    pendingGame_ = std::move(game);
    heldEvents_.clear();
  }
  Game::loadingNextGame = false;
}

void MultiplayerManager::OnGameSceneReady() {
  if (rejoinGame_) {
    auto game = std::move(rejoinGame_);
    rejoinGame_.reset();
    OnReceiveLatestInstanceFromMC(std::move(game), true, nullptr);
    return;
  }
  if (!pendingGame_) return;
  auto game = std::move(pendingGame_);
  pendingGame_.reset();
  auto held = std::exchange(heldEvents_, {});
  LoadReceivedGame(std::move(game));
  if (pendingGame_) {
    heldEvents_ = std::move(held);
    return;
  }
  for (auto& e : held) {
    lastReceivedEvent_ = static_cast<std::uint8_t>(e.code);
    HandleEvent(e.code, e.content, e.senderActor, e.fromMaster);
  }
}

// ---------------------------------------------------------------------------------------------
// Reports of the model

void MultiplayerManager::SetTurn(int playerIndex) {
  RaiseEvent(NetEvents::SET_TURN, Value(static_cast<std::int32_t>(playerIndex)), EventReceivers::All);
}

void MultiplayerManager::OnMyTurnBegin(int myIndex) {
  pauseTime_ = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  RaiseEvent(NetEvents::ON_MY_TURN_BEGIN, Value(static_cast<std::int32_t>(myIndex)), EventReceivers::All);
}

void MultiplayerManager::OnMyTurnEnd(int playerID) {
  RaiseEvent(NetEvents::ON_MY_TURN_END, Value(static_cast<std::int32_t>(playerID)), EventReceivers::All);
  SendStateHash(playerID);
}

void MultiplayerManager::OnValidDrop(const NetMoveMessage& move) {
  if (!Game::isOnlineGame()) return;
  onMoveAppliedEvent.Raise(std::to_string(move.playerID) + ":" + std::to_string(move.card ? move.card->uniqueID() : -1) +
                           ":" + std::to_string(static_cast<int>(move.cardDropCellType)) + ":" +
                           std::to_string(move.dropCellID) + ":" +
                           std::to_string(static_cast<int>(move.cardDragSourceType)));
  RaiseEvent(NetEvents::ON_VALID_DROP, NetPayload::FromJson(move.ToJson()), EventReceivers::Others);
}

void MultiplayerManager::OnCardAddedToHand(int count) {
  RaiseEvent(NetEvents::ON_CARD_ADDED_TO_HAND, Value(static_cast<std::int32_t>(count)), EventReceivers::Others);
}

void MultiplayerManager::OnCardAddedToStockPile(int count) {
  RaiseEvent(NetEvents::ON_CARD_ADDED_TO_STOCK_PILE, Value(static_cast<std::int32_t>(count)), EventReceivers::Others);
}

void MultiplayerManager::SendDeckToOtherPlayers(const Deck& deck) {
  RaiseEvent(NetEvents::SYNC_DECK, NetPayload::FromJson(deck.ToJson()), EventReceivers::Others);
}

void MultiplayerManager::SendBuildPilesToOtherPlayers(const NetBuildPilesSyncMessage& message) {
  RaiseEvent(NetEvents::SYNC_BUILD_PILES, NetPayload::FromJson(message.ToJson()), EventReceivers::Others);
}

void MultiplayerManager::OnBuildPileComplete(int buildPileIndex) {
  RaiseEvent(NetEvents::ON_BUILD_PILE_COMPLETE, Value(static_cast<std::int32_t>(buildPileIndex)),
             EventReceivers::Others);
}

void MultiplayerManager::OnStockPileComplete() {
  RaiseEvent(NetEvents::ON_STOCK_PILE_COMPLETE, Value(), EventReceivers::All);
}

void MultiplayerManager::SendMessageToRoomChat(const std::string& message) {
  if (!room_.inRoom()) return;
  Value::Array args{Value(message), Value(PlayerProfile::backendID())};
  room_.CallRemote(CHATVIEWID, "ChatMessage", ToBytes(Value(std::move(args))), EventReceivers::All);
}

void MultiplayerManager::OnRemoteCall(const RemoteCall& call) {
  if (call.viewId != CHATVIEWID || call.method != "ChatMessage") return;
  auto decoded = Compression::ByteArrayToObject(call.arguments);
  if (!decoded) return;
  const Value::Array* args = decoded->AsArray();
  if (!args || args->size() != 2 || !(*args)[0].AsText() || !(*args)[1].AsText()) return;
  const std::string& message = *(*args)[0].AsText();
  const std::string& claimed = *(*args)[1].AsText();
  // The sender is who the service says it is: a line that claims another member's id is dropped.
  const RoomState* room = room_.currentRoom();
  const RoomMember* sender = room ? room->Member(call.senderActor) : nullptr;
  if (!sender || sender->backendId != claimed || message.size() > 1024) return;
  Game::onMessageRecievedEvent.Raise(claimed, message);
}

// ---------------------------------------------------------------------------------------------
// Sending and receiving

void MultiplayerManager::RaiseEvent(NetEvents code, const Value& content, EventReceivers receivers) {
  RaiseEventOptions options;
  options.receivers = receivers;
  RaiseEvent(code, content, options);
}

void MultiplayerManager::RaiseEvent(NetEvents code, const Value& content, const RaiseEventOptions& options) {
  if (!Game::isOnlineGame() || !Game::isConnectedToInternet()) return;
  const auto byte = static_cast<std::uint8_t>(code);
  if (!room_.RaiseEvent(byte, NetPayload::Encode(byte, content), options))
    Game::LogWarning("room service: event " + std::string(EnumName(code)) + " not sent");
}

namespace {

constexpr std::size_t kMaxHeldEvents = 512;
// How long a finished game waits for the master's copy before its own end is shown.
constexpr double kFinalStateWaitSeconds = 3.0;

// Two copies of one deal: the seats' bottom stock cards (dealt at the start, there until the pile
// is played out) agree wherever both copies still have them, and at least one is compared.
bool SameDeal(const ZindleGame& a, const ZindleGame& b) {
  if (a.players().size() != b.players().size()) return false;
  int compared = 0;
  for (std::size_t i = 0; i < a.players().size(); ++i) {
    const PlayerPtr& x = a.players()[i];
    const PlayerPtr& y = b.players()[i];
    if (!x || !y) return false;
    if (x->StockPile().empty() || y->StockPile().empty()) continue;
    if (x->StockPile().front()->uniqueID() != y->StockPile().front()->uniqueID()) return false;
    ++compared;
  }
  return compared > 0;
}

// The events that play the current game on (turns, moves, piles, its end and its hashes).
bool PlaysIntoTheGame(NetEvents code) {
  switch (code) {
    case NetEvents::SET_TURN:
    case NetEvents::SYNC_DECK:
    case NetEvents::ON_MY_TURN_BEGIN:
    case NetEvents::ON_VALID_DROP:
    case NetEvents::ON_MY_TURN_END:
    case NetEvents::SYNC_BUILD_PILES:
    case NetEvents::ON_CARD_ADDED_TO_HAND:
    case NetEvents::ON_CARD_ADDED_TO_STOCK_PILE:
    case NetEvents::ON_BUILD_PILE_COMPLETE:
    case NetEvents::ON_STOCK_PILE_COMPLETE:
    case NetEvents::ON_GAME_STATE_HASH:
      return true;
    default:
      return false;
  }
}

}  // namespace

void MultiplayerManager::OnRoomServiceEvent(const RoomEvent& event) {
  if (!Game::isConnectedToInternet()) {
    Toast(Game::GetLocTxt(LKeys::CHECKCONNECTION));
    return;
  }
  if (!room_.inRoom()) return;
  if (event.code > kLastGameEventCode) return;
  if (event.code != static_cast<std::uint8_t>(NetEvents::ON_PLAYER_PAUSED)) lastReceivedEvent_ = event.code;
  auto content = NetPayload::Decode(event.code, event.payload);
  if (!content) {
    Game::LogWarning("room event " + std::to_string(event.code) + " dropped: " + content.Error());
    return;
  }
  const RoomState* room = room_.currentRoom();
  const bool fromMaster = room && event.senderActor == room->masterActorNumber;
  const auto code = static_cast<NetEvents>(event.code);
  if (pendingGame_ && PlaysIntoTheGame(code)) {
    // The game these belong to waits for its scene: they go into it once it is loaded, or a member
    // that takes the master role meanwhile would hold a copy without them.
    if (heldEvents_.size() < kMaxHeldEvents) {
      heldEvents_.push_back({code, std::move(*content), event.senderActor, fromMaster});
    } else {
      Game::LogWarning("room event " + std::string(EnumName(code)) + " dropped: too many before the game loaded");
    }
    return;
  }
  HandleEvent(code, *content, event.senderActor, fromMaster);
}

void MultiplayerManager::HandleEvent(NetEvents code, const Value& content, int senderActor, bool fromMaster) {
  auto* manager = GameManagerInstance();
  const RoomState* room = room_.currentRoom();
  auto json = [&]() { return NetPayload::ToJson(content); };
  try {
    switch (code) {
      case NetEvents::START_GAME: {
        NetJoinGameMessage join{room_.localActorNumber(), GetProfileCC()};
        RaiseEvent(NetEvents::SEND_LOCAL_PLAYER_PROFILE_TO_MC, NetPayload::FromJson(join.ToJson()),
                   EventReceivers::MasterClient);
        onMasterClientSwitchedEvent.Raise(room ? room->masterActorNumber : -1);
        break;
      }
      case NetEvents::SEND_LOCAL_PLAYER_PROFILE_TO_MC: {
        auto j = json();
        if (!j || !room) break;
        NetJoinGameMessage join = NetJoinGameMessage::FromJson(*j);
        // The seat goes to the member who sent it, under the account the service vouches for.
        const RoomMember* sender = room->Member(senderActor);
        if (!sender || join.profile.backendID() != sender->backendId) break;
        join.playerID = senderActor;
        OnMCReceiveOtherPlayersProfile(join);
        break;
      }
      case NetEvents::SEND_GAME_INSTANCE: {
        lastReceivedEvent_ = 0;
        auto j = json();
        if (!j || !fromMaster) break;
        auto next = ZindleGame::FromJson(*j, SerialForm::Message);
        // The last game's end is shown as it is before the next one replaces it.
        if (confirmingFinalState_) EndFinalStateCheck(nullptr);
        LoadReceivedGame(std::move(next));
        break;
      }
      case NetEvents::ADDED_AS_FRIEND:
        if (const std::string* text = content.AsText()) Toast(*text);
        break;
      case NetEvents::SET_TURN:
        if (auto i = IntIn(content, 0, 3); i && fromMaster && manager) manager->NetworkGameOnSetNextPlayer(*i);
        break;
      case NetEvents::SYNC_DECK:
        if (auto j = json(); j && manager) manager->SyncDeck(Deck::FromJson(*j));
        break;
      case NetEvents::ON_MY_TURN_BEGIN:
        if (auto i = IntIn(content, 0, 3); i && manager) manager->OnNetworkPlayerTurnBegin(*i);
        break;
      case NetEvents::ON_VALID_DROP:
        if (auto j = json(); j && manager) {
          const NetMoveMessage move = NetMoveMessage::FromJson(*j);
          if (!move.card) break;
          onMoveAppliedEvent.Raise(std::to_string(move.playerID) + ":" + std::to_string(move.card->uniqueID()) + ":" +
                                   std::to_string(static_cast<int>(move.cardDropCellType)) + ":" +
                                   std::to_string(move.dropCellID) + ":" +
                                   std::to_string(static_cast<int>(move.cardDragSourceType)));
          manager->OnPlayerValidDrop(&move);
        }
        break;
      case NetEvents::ON_MY_TURN_END:
        if (auto i = IntIn(content, 0, 3); i && manager) {
          manager->OnNetworkPlayerTurnEnd(*i);
          // Only the end of the current seat's turn moves the turn on: a late or stray one would
          // skip the seat whose turn it is.
          auto current = manager->currentPlayer();
          if (room_.isMasterClient() && current && current->id() == *i) manager->SetNextPlayerTurnWithDelay(1.0);
        }
        break;
      case NetEvents::SYNC_BUILD_PILES:
        if (auto j = json(); j && manager) manager->SyncBuildPiles(NetBuildPilesSyncMessage::FromJson(*j));
        break;
      case NetEvents::ON_CARD_ADDED_TO_HAND:
        if (auto n = IntIn(content, 0, ZindleGame::HANDCARDSSIZE); n && manager) manager->OnCardsAddedToHand(*n);
        break;
      case NetEvents::ON_CARD_ADDED_TO_STOCK_PILE:
        if (auto n = IntIn(content, 0, 60); n && manager) manager->OnCardsAddedToStockPile(*n);
        break;
      case NetEvents::ON_BUILD_PILE_COMPLETE:
        if (auto i = IntIn(content, 0, 3); i && manager) manager->OnBuildPileComplete(*i);
        break;
      case NetEvents::ON_STOCK_PILE_COMPLETE:
        SetNetGameState(NetGameStates::GameOver);
        if (ConfirmFinalState()) break;  // the game-over follows the master's answer
        if (manager) manager->ShowGameOverScreen();
        break;
      case NetEvents::SEND_PLAYER_PROFILES:
        if (auto joins = NetPayload::ToJoins(content); joins && fromMaster) {
          for (auto& j : *joins) {
            const bool known = std::any_of(playerProfiles_.begin(), playerProfiles_.end(),
                                           [&](const NetJoinGameMessage& p) { return p.playerID == j.playerID; });
            if (!known) playerProfiles_.push_back(std::move(j));
          }
        }
        break;
      case NetEvents::ON_KICK_PLAYER:
        if (fromMaster) TernimateTheGame();
        break;
      case NetEvents::ON_RESTART_GAME:
        if (confirmingFinalState_) EndFinalStateCheck(nullptr);
        SetNetGameState(NetGameStates::GameStarted);
        break;
      case NetEvents::ON_GAME_STATE_HASH:
        CompareStateHash(content, senderActor);
        break;
      case NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE:
        HandleRecoveryEvent(code, content, senderActor);
        break;
      case NetEvents::ON_MC_SENDS_LATEST_INSTANCE: {
        if (awaitingLatestInstance_) {
          HandleRecoveryEvent(code, content, senderActor);  // the game for a rejoined member
          break;
        }
        if (confirmingFinalState_) {
          // The master's copy for the check of a finished game; anything else is not it.
          if (!fromMaster) break;
          auto j = json();
          std::shared_ptr<ZindleGame> copy;
          if (j) copy = ZindleGame::FromJson(*j, SerialForm::Message);
          if (copy && !std::any_of(copy->players().begin(), copy->players().end(),
                                   [](const PlayerPtr& p) { return p && p->StockPile().empty(); }))
            break;  // a copy from before the end (the answer to an earlier question)
          EndFinalStateCheck(std::move(copy));
          break;
        }
        if (!awaitingRepair_ || !fromMaster) break;
        awaitingRepair_ = false;
        auto j = json();
        if (!j || !manager) break;
        auto game = ZindleGame::FromJson(*j, SerialForm::Message);
        reloadedDuringGame_ = true;
        const int current = game->currentPlayerIndex();
        manager->LoadNetworkGame(game);
        manager->LoadGameUIForNetworkPlayers();
        // The local seat's turn, if it is under way, goes on in the repaired copy.
        if (auto local = manager->localPlayer(); local && local->id() == current && !local->playedCurrentTurn() &&
                                                 local->playerTurnStarted())
          local->SetTurn();
        onGameRepairedEvent.Raise();
        break;
      }
      case NetEvents::ON_SYNC_DISCONNECTED_PLAYER:
      case NetEvents::ON_REOPEN_ROOM:
      case NetEvents::ON_PLAYER_PAUSED:
      case NetEvents::ON_PLAYER_RECONNECTED:
      case NetEvents::ON_DISCONNECTED_PLAYER_LOADED_THE_LATEST_STATE:
      case NetEvents::ON_MC_SENDS_CURRENT_PLAYER_DATA:
        HandleRecoveryEvent(code, content, senderActor);
        break;
    }
  } catch (const std::exception& e) {
    Game::LogWarning("room event " + std::string(EnumName(code)) + " dropped: " + e.what());
  }
}

// ---------------------------------------------------------------------------------------------
// Game-state hashes

void MultiplayerManager::SendStateHash(int playerID) {
  auto* manager = GameManagerInstance();
  auto* game = manager ? manager->gameInstance() : nullptr;
  if (!game) return;
  ordered_json j;
  j["playerID"] = playerID;
  j["hash"] = GameStateHash::ToText(GameStateHash::Of(*game));
  RaiseEvent(NetEvents::ON_GAME_STATE_HASH, NetPayload::FromJson(j), EventReceivers::Others);
}

bool MultiplayerManager::ConfirmFinalState() {
  if (confirmingFinalState_) return true;
  if (!std::exchange(reloadedDuringGame_, false) || room_.isMasterClient()) return false;
  auto* manager = GameManagerInstance();
  const RoomState* room = room_.currentRoom();
  const RoomMember* master = room ? room->MasterMember() : nullptr;
  if (!manager || !manager->gameInstance() || !master || master->isInactive) return false;
  // The last moves of a game may have reached this copy, loaded while the game was played, in a
  // way that no later hash can show (there is none after the end): the master's is the reference.
  confirmingFinalState_ = true;
  RaiseEvent(NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE, Value(), EventReceivers::MasterClient);
  // Without an answer in time (the master gone, the connection lost) the own copy stands.
  Invoke("ConfirmFinalState", kFinalStateWaitSeconds, [this] { EndFinalStateCheck(nullptr); });
  return true;
}

void MultiplayerManager::EndFinalStateCheck(std::shared_ptr<ZindleGame> mastersCopy) {
  if (!confirmingFinalState_) return;
  CancelInvoke("ConfirmFinalState");
  confirmingFinalState_ = false;
  awaitingRepair_ = false;  // whatever was asked before the end is answered by this
  auto* manager = GameManagerInstance();
  auto* own = manager ? manager->gameInstance() : nullptr;
  if (own && mastersCopy && SameDeal(*own, *mastersCopy) &&
      GameStateHash::Of(*own) != GameStateHash::Of(*mastersCopy)) {
    Game::LogWarning("the finished game differs from the master's: its copy is the one kept");
    ++repairsRequested_;
    manager->LoadNetworkGame(std::move(mastersCopy));
    manager->LoadGameUIForNetworkPlayers();
    onGameRepairedEvent.Raise();
  }
  if (manager) manager->ShowGameOverScreen();
}

void MultiplayerManager::CompareStateHash(const Value& content, int) {
  auto* manager = GameManagerInstance();
  auto* game = manager ? manager->gameInstance() : nullptr;
  auto j = NetPayload::ToJson(content);
  if (!game || !j || !j->is_object() || !j->contains("hash") || !(*j)["hash"].is_string()) return;
  if ((*j)["hash"].get<std::string>() == GameStateHash::ToText(GameStateHash::Of(*game))) return;
  // The master's copy is the reference. (A rejoined member waiting for the current game asks too:
  // the second copy it gets then also brings the moves made while the first was on its way.)
  if (room_.isMasterClient() || awaitingRepair_) return;
  Game::LogWarning("game state differs from the seat owner's: asking the master for its copy");
  awaitingRepair_ = true;
  ++repairsRequested_;
  RaiseEvent(NetEvents::ON_RECONNECTED_PLAYER_ASK_FOR_GAME_INSTANCE, Value(), EventReceivers::MasterClient);
}

}  // namespace zindle
