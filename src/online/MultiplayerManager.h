#pragma once
// MultiplayerManager: the one persistent object through which the game uses the room service.
// It connects (behind the version gate), finds or creates random rooms that fill up with
// computer seats after a wait, creates private rooms under a four-character code and joins them
// by code, keeps the room's and the members' properties, runs the start handshake on the room's
// master (profiles collected, game created and sent, first turn), carries every report of the
// rules to the other members and applies theirs (the event table of NetEvents), starts the
// room's next game, and hands the rules the members who leave, so that the computer takes over
// their seats. It is the rules' RoomLink.
//
// Nothing here draws: dialogs, toasts and the loading screen go through DialogLink, scene loads
// through SceneLink, the menu's part through OnlineMenuLink.
//
// Everything runs on the main thread. Delayed steps are named calls on the scheduler
// ("CheckIfAnyRandomPlayerFound", "StartTheOnlineRandomGameWithDelay", ...); a call of the same
// name replaces the pending one, and destroying the manager drops them all.
//
// Payloads from other members are untrusted: a payload that does not decode, or decodes to a
// value of the wrong kind or range, is dropped with a log line and changes nothing.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Compression.h"
#include "core/LKeys.h"
#include "game/RoomLink.h"
#include "online/NetEvents.h"
#include "online/RoomConnection.h"
#include "platform/Cancellation.h"
#include "platform/Event.h"
#include "platform/Scheduler.h"

namespace zindle {

class ZindleGame;

// A friend's presence as the room service reports it.
struct BackendFriendData {
  std::string backendID;
  std::string backendName;
  bool isOnline = false;
};

class MultiplayerManager final : public RoomLink {
 public:
  static constexpr int PLAYERTTL = 20000;
  static constexpr int EMPTYROOMTTL = 10000;
  static constexpr const char* NETSTATE = "punstate";
  static constexpr const char* PLAYERPROFILECC = "ppCc";
  static constexpr const char* PLAYERWENTTOBG = "pWentToBG";
  static constexpr double WAITTIMEFORROOM = 10.0;
  static constexpr const char* CHECKPINGMETHOD = "CheckPing";
  static constexpr int CHATVIEWID = 1;
  static constexpr double KEEPALIVEINBACKGROUND = 240.0;

  struct Options {
    // The backend session ticket at the time of connecting (never logged).
    std::function<std::string()> ticket;
    // The build's version number; members of different versions never meet.
    int gameVersion = 1;
    // The region to connect to; empty: the best one the client measures.
    std::string region;
    // How long the random-room master waits for more people.
    double waitTimeForRoom = WAITTIMEFORROOM;
    // How long the rooms this member creates keep a dropped member's seat (ms).
    int playerTtlMs = PLAYERTTL;
  };

  // ---- events ----
  inline static Event<int> onPingBroadcastEvent;
  inline static Event<int> onMasterClientSwitchedEvent;
  // Raised 1 s after the connection to the service is made; the argument: connected and ready.
  inline static Event<bool> onConnectedToMaster;
  // Every move applied on this device, in the order the room delivered them (the bot prints it):
  // "seat:cardId:cell:pile:source".
  inline static Event<const std::string&> onMoveAppliedEvent;
  // A game whose state hash disagreed with another member's was replaced by the master's copy.
  inline static Event<> onGameRepairedEvent;

  // Friends: a friend accepted this player's request (the sender's backend id; the app adds it
  // to the backend list); the presence list changed.
  inline static Event<const std::string&> onFriendRequestAcceptedEvent;
  inline static Event<> onBackendFriendsChangedEvent;

  static MultiplayerManager* instance;

  MultiplayerManager(RoomConnection& room, Scheduler& scheduler, Options options);
  ~MultiplayerManager() override;
  MultiplayerManager(const MultiplayerManager&) = delete;
  MultiplayerManager& operator=(const MultiplayerManager&) = delete;

  // ---- connection and matchmaking ----
  void Connect() override;
  void GetBestServer(std::function<void(const std::string&)> callback);
  void JoinRandomRoom();
  void JoinRoom(const std::string& roomName);
  void CreatePrivateRoom(int maxPlayers);
  void CreateRoom(const std::string& roomName, int maxPlayers, const RoomProperties& roomProperties,
                  const std::vector<std::string>& lobbyProperties, bool isVisible);
  void LeaveRoom() override;
  // Leaves the room for good (the seat is not kept); the others' computer takes it over.
  void LeaveRoomForGood();
  void DisconnectFromRoomService() override;
  void ContinueToMainMenu();
  bool CheckForNewVersion();
  void ShowNoInternetDialog(std::function<void(bool, bool)> callback);
  void TernimateTheGame();
  void CheckIfAnyRandomPlayerFound() override;
  void CloseRoomAndStartPrivateGame();

  // ---- properties ----
  void UpdateRoomCustomProperties(const std::string& key, const Value& value);
  std::optional<Value> GetRoomCustomProperties(const std::string& key) const;
  void UpdateCustomProperties(const std::string& key, const Value& value);
  std::optional<Value> GetCustomProperties(const std::string& key, const RoomMember& member) const;
  void SetNetGameState(NetGameStates state);

  // ---- start and turns ----
  void SendStartGameMessage() override;
  void OnMCReceiveOtherPlayersProfile(const NetJoinGameMessage& profile);
  void StartTheOnlineRandomGameWithDelay();
  void StartTheOnlinePrivateGameWithDelay();
  void StartTheGame();
  void RestartOnlineRandomGame() override;
  void RestartPrivateGame() override;
  // The game scene is up: a game that arrived before it is loaded now.
  void OnGameSceneReady();

  // ---- chat ----
  void SendMessageToRoomChat(const std::string& message);

  // ---- friends and direct messages ----
  // The direct-message channel: delivered when `to` is connected, else kept by the service.
  void SendPrivateMessage(const std::string& to, const std::string& message);
  // Sends a friend request to `backendID` and shows the acknowledgement.
  void AddFriend(const std::string& backendID, const std::string& playerName);
  // Sends the challenge of the current room to a friend.
  void ChallengeFriend(const std::string& backendID, const std::string& senderName);
  // Fills backendFriends from the service and keeps it current while watching (the friends
  // window is open); `names` gives the display names of the backend list.
  void WatchFriends(bool watch, const std::map<std::string, std::string>& names = {});
  std::vector<BackendFriendData> backendFriends;
  // At the menus: connects to the room service only to be online for friends and to receive
  // their texts (no room is joined); false when connected or connecting already.
  bool ConnectForPresence();
  // The texts of the direct-message kinds.
  static std::string FriendRequestText(const std::string& playerName);
  static std::string ChallengeText(const std::string& gameMode, const std::string& roomName,
                                   const std::string& senderName, const std::string& senderID);
  static std::string AnswerText(const std::string& playerName, LKeys text, const char* kind);
  void OnDirectMessage(const std::string& from, const std::string& text, bool queued);
  void OnDirectMessageFailed(const std::string& to, RoomError error, const std::string& message);
  void OnFriendsPresence(const std::vector<std::pair<std::string, bool>>& friends);
  void OnFriendPresenceChanged(const std::string& backendID, bool online);
  void OnPresenceConnected();

  // ---- RoomLink: state ----
  bool isMasterClient() const override { return room_.isMasterClient(); }
  bool inRoom() const override { return room_.inRoom(); }
  std::vector<RoomPlayer> players() const override;
  // The members in the room's list, those whose seat waits for a rejoin included.
  int totalActivePlayers() const override;
  NetGameStates netGameState() const override { return netGameState_; }
  std::vector<NetJoinGameMessage> playerProfiles() const override { return playerProfiles_; }
  std::optional<std::vector<PlayerProfileCC>> lastGamePlayerProfiles() const override { return lastGamePlayerProfiles_; }
  void CachePlayerProfiles(const std::vector<PlayerProfileCC>& profiles) override { lastGamePlayerProfiles_ = profiles; }
  void ClearPlayerProfilesCache() override;
  void ResetEventsReceived() override { lastReceivedEvent_ = 0; }

  // ---- RoomLink: reports of the model ----
  void SendTheGameInstanceToOtherPlayers(const ZindleGame& game) override;
  void SetTurn(int playerIndex) override;
  void OnMyTurnBegin(int myIndex) override;
  void OnMyTurnEnd(int playerID) override;
  void OnValidDrop(const NetMoveMessage& move) override;
  void OnCardAddedToHand(int count) override;
  void OnCardAddedToStockPile(int count) override;
  void SendDeckToOtherPlayers(const Deck& deck) override;
  void SendBuildPilesToOtherPlayers(const NetBuildPilesSyncMessage& message) override;
  void OnBuildPileComplete(int buildPileIndex) override;
  void OnStockPileComplete() override;

  // ---- handlers of the room connection ----
  void OnConnectedToMaster();
  void OnJoinedLobby();
  void OnCreatedRoom();
  void OnCreateRoomFailed(RoomError error, const std::string& message);
  void OnJoinedRoom();
  void OnJoinRoomFailed(RoomError error, const std::string& message);
  void OnJoinRandomFailed(RoomError error, const std::string& message);
  void OnPlayerEnteredRoom(const RoomMember& member);
  void OnPlayerLeftRoom(const RoomMember& member);
  void OnLeftRoom();
  void OnDisconnected(DisconnectCause cause);
  void OnMasterClientSwitched(const RoomMember& newMaster);
  void OnRoomServiceEvent(const RoomEvent& event);
  void OnRemoteCall(const RemoteCall& call);

  // ---- state ----
  RoomConnection& connection() { return room_; }
  bool isConnectedAndReady() const { return room_.isConnectedAndReady(); }
  bool isConnected() const { return room_.isConnected(); }
  int localPlayerID() const { return room_.localActorNumber(); }
  std::string roomCode() const;
  const std::string& joinedRoomName() const { return joinedRoomName_; }
  std::uint8_t lastReceivedEvent() const { return lastReceivedEvent_; }
  bool manualDisconnection() const { return manualDisconnection_; }
  bool wasInRoom() const { return wasInRoom_; }
  int repairsRequested() const { return repairsRequested_; }

  // ---- recovery: losing the connection, rejoining, background (MultiplayerManagerRecovery.cpp) ----
  // Tries to reconnect about once a second, nine times, rejoining the room's seat when it was in
  // one.
  void RetryForAWhile(DisconnectCause cause);
  void OnTryReconnect(bool success, DisconnectCause cause);
  void OnReceiveLatestInstanceFromMC(std::shared_ptr<ZindleGame> game, bool reconnectedPlayer,
                                     std::function<void(bool)> callback);
  void LoadTheLatestGameState(std::shared_ptr<ZindleGame> game, bool reconnectedPlayer,
                              std::function<void(bool)> callback);
  void OpenRoomAndWaitAgain();
  // The app went to the background (true) or came back.
  void OnPaused(bool pause);
  // Hands the master role to an active member in the foreground, in the room's order.
  void SwitchMasterClient();
  // The first other active member, when it is in the foreground; otherwise none.
  const RoomMember* GetOtherPlayerWhoIsInForground() const;
  void HandleTurnEndedCallWhenMCSwitched();
  void CancelHandleTurnEndedCallWhenMCSwitched();
  bool handlingReconnection() const { return handlingReconnection_; }
  // Seats lost with the connection, and won back by a rejoin.
  int rejoinsTried() const { return rejoinsTried_; }
  int rejoinsSucceeded() const { return rejoinsSucceeded_; }
  // Raised when a rejoined member has loaded the current game (the bot prints it).
  inline static Event<> onRejoinedGameLoadedEvent;

 private:
  void RaiseEvent(NetEvents code, const Value& content, const RaiseEventOptions& options);
  void RaiseEvent(NetEvents code, const Value& content, EventReceivers receivers);
  void Invoke(const std::string& name, double seconds, std::function<void()> fn);
  void CancelInvoke(const std::string& name);
  void CheckPing();
  void HandleEvent(NetEvents code, const Value& content, int senderActor, bool fromMaster);
  void LoadReceivedGame(std::shared_ptr<ZindleGame> game);
  void SendStateHash(int playerID);
  void CompareStateHash(const Value& content, int senderActor);
  // The end of a game this member loaded anew while it was played (a rejoin, a repair): the
  // master's copy is asked for and compared before the game-over is shown, and replaces the own
  // copy when it differs. False when there is nothing to check (the game-over is shown at once).
  bool ConfirmFinalState();
  // The check is over: with the master's finished copy of the same game, a differing own copy
  // gives way to it; then the game-over is shown.
  void EndFinalStateCheck(std::shared_ptr<ZindleGame> mastersCopy);
  void RoomPlayerFrom(const RoomMember& member, RoomPlayer& out) const;
  void ShowAlert(LKeys text, std::function<void()> onOk);

  RoomConnection& room_;
  Scheduler& scheduler_;
  Options options_;
  CancellationSource lifetime_;
  std::map<std::string, CancellationSource> invokes_;

  std::vector<NetJoinGameMessage> playerProfiles_;
  std::string joinedRoomName_;
  NetGameStates netGameState_ = NetGameStates::None;
  std::uint8_t lastReceivedEvent_ = 0;
  std::optional<std::vector<PlayerProfileCC>> lastGamePlayerProfiles_;
  bool manualDisconnection_ = false;
  bool reconnected_ = false;
  bool handlingReconnection_ = false;
  bool didCallHandleReconnection_ = false;
  bool wasInRoom_ = false;
  bool sentStartGameMessage_ = false;
  bool startedOnlineRandomGame_ = false;
  double pauseTime_ = 0.0;
  std::function<void(const std::string&)> bestServerCallback_;
  // A game that arrived before the game scene was up, and the moves of it that came meanwhile
  // (from the master of the time), played into it once it is loaded.
  std::shared_ptr<ZindleGame> pendingGame_;
  struct HeldEvent {
    NetEvents code;
    Value content;
    int senderActor;
    bool fromMaster;
  };
  std::vector<HeldEvent> heldEvents_;
  int repairsRequested_ = 0;
  bool awaitingRepair_ = false;
  // The current game was loaded anew while it was played; its final state is being checked.
  bool reloadedDuringGame_ = false;
  bool confirmingFinalState_ = false;
  // A connection asked for and not yet made; and how often a refused start was tried again.
  bool connecting_ = false;
  int connectRetries_ = 0;
  // Friends: the display names of the backend list, and whether presence is watched.
  std::map<std::string, std::string> friendNames_;
  bool watchingFriends_ = false;
  bool presenceOnly_ = false;        // the connection under way is ConnectForPresence's
  bool presenceConnection_ = false;  // the connection is ConnectForPresence's (no room, no flow)

  // ---- recovery (MultiplayerManagerRecovery.cpp) ----
  void HandleDisconnection(DisconnectCause cause);
  void RetryStep(DisconnectCause cause);
  void OnRejoinedRoom();
  void AskForTheGame(double delay);
  void ContinueTurnAfterRejoinAsMaster();
  // A rejoined master's game: asked of one member (that member alone answers), or, with nobody
  // to ask, taken from its own copy (or the backup of it).
  void AskMemberForTheGame(const RoomMember& member);
  void GoOnFromOwnGameAsMaster();
  // The asked member dropped before answering: the question goes elsewhere (or waits for it).
  void OnAskedForGameLeft(const RoomMember& member);
  // A member other than `except`, active and in the foreground; none when there is none.
  const RoomMember* AnotherMemberInTheForeground(int except) const;
  // Members that asked this rejoined master for the game before its own had come.
  void AnswerAskersWhileLoading();
  void HandleRecoveryEvent(NetEvents code, const Value& content, int senderActor);
  void OnMasterTakeoverCheck();
  void RaisePauseMessage(bool paused);
  bool MemberInBackground(const RoomMember& member) const;
  int retryCounter_ = 0;
  int askedForGame_ = -1;          // the member asked for the game (-1: the room)
  bool askedOneMember_ = false;    // a rejoined master asked askedForGame_ alone
  std::vector<int> askersWhileLoading_;
  bool leavingOnPurpose_ = false;  // a leave of the room this member asked for is under way
  double disconnectResumeTime_ = 0.0;
  std::chrono::steady_clock::time_point disconnectedAt_{};  // when this run of retries began
  bool handlingDisconnection_ = false;
  // The loading screen and the turn timer were seen to when this outage began: a run of retries
  // started again in it (a connect attempt that failed after it was accepted) leaves them be.
  bool outageNoted_ = false;
  bool showingLoadingScreenAfterReconnection_ = false;
  bool awaitingLatestInstance_ = false;
  std::function<void(bool)> gameReloadActionCallback_;
  // The current game that came for this rejoined member while the game-over screen showed; it
  // loads once the game scene is up again.
  std::shared_ptr<ZindleGame> rejoinGame_;
  int rejoinsTried_ = 0;
  int rejoinsSucceeded_ = 0;
};

}  // namespace zindle
