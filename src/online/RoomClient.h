#pragma once
// RoomClient: the game's connection to our realtime room service (zindle-server's "rooms"
// module). It speaks the room protocol (docs/room-protocol.md) over a WebSocketClient and keeps a
// local model of the lobby and of the room the player is in. The room manager of online play
// (MultiplayerManager) and the headless bot stand on it; nothing here draws or needs SDL.
//
// Threads: every operation is called on the main thread; the network runs on the
// WebSocketClient's thread; every event below is raised on the main thread from the main loop
// (MainLoop::Post), never from inside an operation call. While the message queue is paused
// (SetMessageQueueRunning(false)) received room traffic waits and is raised, in order, once it
// runs again.
//
// Failures are never thrown: an operation that cannot start returns false and changes nothing;
// an operation the service refuses is answered by its *FailedEvent with the reason. A service
// that leaves an operation unanswered for Settings::operationTimeoutSeconds, or stops answering
// pings, is taken as gone: the connection ends with DisconnectCause::ClientTimeout (nothing is
// left waiting for an answer that will not come).
//
// A join that the service answers with a redirect (the room lives on another node) is followed
// here: the client connects to that node and joins the room there, and the caller sees one
// joined-room (or join-failed) event, exactly as for a room on the first node.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Event.h"

namespace zindle {

class MainLoop;

// Opaque property value bytes: the writer chose the encoding, the service never looks inside.
using RoomBytes = std::vector<std::uint8_t>;
// A property table, key to value. Setting a key to an empty value removes it.
using RoomProperties = std::map<std::string, RoomBytes>;

// One node of the service that a client may connect to.
struct RoomRegion {
  std::string name;  // e.g. "local", "eu"; the node answers with the same name
  std::string url;   // ws://host:port/path or wss://host:port/path
};

// A member of the current room.
struct RoomMember {
  int actorNumber = -1;        // from 1, never reused within a room
  std::string backendId;       // the backend account the member's ticket names
  bool isInactive = false;     // dropped or left as inactive; may rejoin within the player TTL
  bool isLocal = false;
  bool isMasterClient = false;
  RoomProperties properties;
};

// The room the client is in, as the service last described it.
struct RoomState {
  std::string name;
  int maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  int playerTtlMs = 0;
  int emptyRoomTtlMs = 0;
  RoomProperties properties;
  std::vector<std::string> lobbyProperties;
  int masterActorNumber = -1;
  int localActorNumber = -1;
  std::vector<RoomMember> members;  // active and inactive, ordered by actor number

  const RoomMember* Member(int actorNumber) const;
  const RoomMember* LocalMember() const { return Member(localActorNumber); }
  const RoomMember* MasterMember() const { return Member(masterActorNumber); }
  // Members that are not inactive.
  int ActiveCount() const;
};

// A room as the lobby lists it.
struct LobbyRoom {
  std::string name;
  int memberCount = 0;
  int maxPlayers = 0;
  bool isOpen = true;
  RoomProperties properties;  // only the room's lobby-visible properties
};

// Options of a room being created.
struct RoomOptions {
  int maxPlayers = 4;                     // 1..255 (the service may lower its own bound)
  bool isVisible = true;                  // listed in the lobby and found by join-random
  bool isOpen = true;                     // others may join
  int playerTtlMs = 0;                    // how long a dropped member keeps its seat
  int emptyRoomTtlMs = 0;                 // how long an empty room stays
  bool cleanupCacheOnLeave = true;        // drop a leaving member's cached events
  RoomProperties properties;              // initial room properties
  std::vector<std::string> lobbyProperties;  // property names the lobby shows
};

enum class EventReceivers : std::uint8_t {
  Others = 0,        // every other active member
  All = 1,           // every active member, the sender included
  MasterClient = 2,  // the master client only (the sender too, when it is the master)
  Actors = 3,        // the actor numbers in RaiseEventOptions::targetActors
};

enum class EventCaching : std::uint8_t {
  DoNotCache = 0,
  AddToRoomCache = 1,       // also delivered to members who join later
  RemoveFromRoomCache = 2,  // removes the sender's cached events of this code (0: of every code)
};

struct RaiseEventOptions {
  EventReceivers receivers = EventReceivers::Others;
  std::vector<int> targetActors;  // for EventReceivers::Actors
  EventCaching caching = EventCaching::DoNotCache;
};

// An event raised by a member (or a cached one delivered on joining).
struct RoomEvent {
  std::uint8_t code = 0;   // 0..199 are the game's; 200 and up belong to the service
  int senderActor = -1;    // 0 for events the service itself raises
  RoomBytes payload;
};

// A remote call on a network view (the chat line is one), carried as a service event.
struct RemoteCall {
  int viewId = 0;
  std::string method;
  RoomBytes arguments;  // opaque, encoded by the caller
  int senderActor = -1;
};

// Why the service refused an operation. The reasons of joining map to the game's join-failure
// dialogs; the last group comes from the client itself.
enum class RoomError {
  None = 0,
  RoomNotFound,           // no room of that name (in this game version)
  RoomClosed,             // the room exists but is closed for joining
  RoomFull,               // no free seat
  RoomNameTaken,          // create: a room of that name exists
  NoMatchFound,           // join-random: no open, visible room with a free seat matched
  MemberStillActive,      // join by name while this account is a member (active, or inactive: rejoin)
  NoInactiveSeat,         // rejoin: the account has no inactive seat in that room
  ProfileMismatch,        // a "ppCc" property naming another backend account
  NotAllowed,             // not in a room, not the master, not one's own member, bad value
  LimitExceeded,          // too large (name, key, value, table) or too fast
  ServerError,            // also: a join redirected too many times
  NotConnected,           // the connection went away before the request could be sent
};

std::string_view ToString(RoomError error);

// Why the connection ended (the game tells some of them apart, the rest alike).
enum class DisconnectCause {
  None = 0,
  DisconnectByClientLogic,      // Disconnect() was called
  ExceptionOnConnect,           // no connection could be made (resolve, connect, TLS, upgrade)
  Exception,                    // the connection broke
  ClientTimeout,                // the service stopped answering
  AuthenticationTicketExpired,  // the backend ticket has expired
  InvalidAuthentication,        // the ticket was refused
  MaxConcurrentUsersReached,    // the node holds as many connections as it may
  VersionRefused,               // the service does not serve this game version string
  // Closed by the service: shutdown, protocol error, too fast, replaced by a rejoin elsewhere. A
  // connection the service cuts without a close (silence, a full send queue) reads as Exception.
  DisconnectByServer,
};

std::string_view ToString(DisconnectCause cause);

class RoomClient {
 public:
  enum class State {
    Disconnected,
    MeasuringRegions,  // pinging the regions to find the best one
    Connecting,        // socket and authentication
    ConnectedToMaster, // authenticated, not in a room (isConnectedAndReady)
    Joining,           // a create or join is under way (also while following a redirect)
    InRoom,
    Leaving,
  };

  struct Settings {
    // The regions the client may use. With one region no measuring is needed.
    std::vector<RoomRegion> regions;
    // PEM certificates trusted beyond the system's, for a private server's own CA.
    std::string extraCaPem;
    bool useSystemCaStore = true;
    double connectTimeoutSeconds = 10.0;
    double operationTimeoutSeconds = 10.0;
    // WebSocket pings: the ping time is measured with them and a silent connection is noticed.
    double pingIntervalSeconds = 2.0;
    // The service drops a connection it has not heard from for this long (its default is 10 s);
    // the client gives up on a silent service after the same time.
    double keepAliveSeconds = 10.0;
    // Pings per region when measuring; the best of them counts.
    int regionPings = 3;
    double lobbyRefreshSeconds = 2.0;
    // Redirects followed for one join before it fails.
    int maxRedirects = 3;
  };

  struct ConnectRequest {
    std::string ticket;       // the backend session ticket (never logged)
    std::string gameVersion;  // clients of different versions never meet
    // A region to use; empty: the stored best region, or the best one measured. Without a
    // stored summary every region is measured first either way, so that bestRegionSummary() is
    // there when onConnectedToMasterEvent comes.
    std::string region;
  };

  RoomClient(MainLoop& loop, Settings settings);
  // Closes the connection without raising further events.
  ~RoomClient();
  RoomClient(const RoomClient&) = delete;
  RoomClient& operator=(const RoomClient&) = delete;

  // --- connection ---

  // Starts connecting; false when already connected or connecting, without a ticket or a
  // version, when no region is set or the named region is not in the settings. Raises onConnectedToMasterEvent, or onDisconnectedEvent
  // with the cause. A connection that ends while in a room raises onDisconnectedEvent only (the
  // room is gone from the model; the member is inactive on the service until it rejoins).
  bool Connect(ConnectRequest request);
  // Ends the connection (the member goes inactive when in a room with a player TTL). Raises
  // onDisconnectedEvent(DisconnectByClientLogic) once the connection is closed.
  void Disconnect();
  // Connects again to the same node with the last request and rejoins the last room as the same
  // member (the service gives back the actor number and properties within the player TTL):
  // onJoinedRoomEvent (no onConnectedToMasterEvent), or onJoinRoomFailedEvent, or
  // onDisconnectedEvent. False when not disconnected, never connected, or no room was joined.
  bool ReconnectAndRejoin();
  // Connects again with the last request, without rejoining.
  bool Reconnect();

  // "<region>;<round trip ms>;<region>=<ms>,...": the best region first, before ';'. Empty until
  // measured or restored. Stored by the game and handed back with SetBestRegionSummary.
  const std::string& bestRegionSummary() const { return bestRegionSummary_; }
  void SetBestRegionSummary(std::string summary) { bestRegionSummary_ = std::move(summary); }
  // The next Connect without a region measures again.
  void ForgetBestRegion() { bestRegionSummary_.clear(); }

  // The last measured round trip to the connected node, in ms (-1 before the first).
  int GetPing() const { return pingMs_; }
  // Asks the service to wait this long before dropping a silent connection (while the app is in
  // the background); 0 returns to the service's default. False when not connected.
  bool SetKeepAliveInBackground(double seconds);
  // While paused, received room traffic is held and raised in order once running again.
  void SetMessageQueueRunning(bool running);
  bool IsMessageQueueRunning() const { return queueRunning_; }

  // --- lobby ---

  // The default lobby: onJoinedLobbyEvent, then onRoomListUpdateEvent with the visible rooms of
  // this game version, refreshed every Settings::lobbyRefreshSeconds while in the lobby and not
  // in a room. Joining a room leaves the lobby (onLeftLobbyEvent).
  bool JoinLobby();
  bool LeaveLobby();
  // Asks for the room list now (in the lobby or not): onRoomListUpdateEvent.
  bool RefreshRoomList();

  // --- matchmaking and rooms ---

  // Joins an open, visible room with a free seat of this game version whose lobby properties
  // hold every expected key with the expected value (and with maxPlayers when above 0); the
  // longest-waiting match first. onJoinedRoomEvent, or onJoinRandomFailedEvent. A room offered
  // on another node that filled or closed before the directory knew is passed over: the join is
  // asked again (twice at most) on the node the client was sent to.
  bool JoinRandomRoom(const RoomProperties& expectedProperties = {}, int maxPlayers = 0);
  // onCreatedRoomEvent then onJoinedRoomEvent, or onCreateRoomFailedEvent.
  bool CreateRoom(const std::string& name, const RoomOptions& options);
  // onJoinedRoomEvent, or onJoinRoomFailedEvent.
  bool JoinRoom(const std::string& name);
  // Takes back an inactive seat of this account. onJoinedRoomEvent, or onJoinRoomFailedEvent.
  bool RejoinRoom(const std::string& name);
  // Leaves the room: for good, or as inactive (the seat is kept for the player TTL).
  // onLeftRoomEvent once the service confirms.
  bool LeaveRoom(bool becomeInactive);

  // --- inside a room (false outside one or when the value is refused locally) ---

  // Merges the keys into the room's properties (an empty value removes the key) and sends them.
  bool SetRoomProperties(const RoomProperties& changed);
  // The same for the local member's own properties. Outside a room (connected or not) they are
  // kept and sent with the next create or join, so that a room never sees the member without
  // them.
  bool SetLocalPlayerProperties(const RoomProperties& changed);
  // The local member's properties as they stand (also outside a room).
  const RoomProperties& localPlayerProperties() const;
  bool SetRoomOpen(bool open);
  bool SetRoomVisible(bool visible);
  // Only the current master may hand the role to another active member; the switch arrives as
  // onMasterClientSwitchedEvent.
  bool SetMasterClient(int actorNumber);
  // Codes 0..199. Reliable; every receiver sees the room's events in one order.
  bool RaiseEvent(std::uint8_t code, const RoomBytes& payload, const RaiseEventOptions& options = {});
  // A remote call on a view: delivered as onRemoteCallEvent to the receivers.
  bool CallRemote(int viewId, const std::string& method, const RoomBytes& arguments,
                  EventReceivers receivers = EventReceivers::All);

  // --- friends and direct messages (connected, in a room or not) ---

  // A text for the player of backend account `to`: delivered when it is connected, otherwise kept
  // by the service for a while. A refusal comes as onDirectMessageFailedEvent.
  bool SendDirectMessage(const std::string& to, const std::string& text);
  // Asks for the online state of this account's friends (onFriendsPresenceEvent) and, while
  // watching, for each change (onFriendPresenceChangedEvent); false stops the changes.
  bool WatchFriendsPresence(bool watch);

  // --- state ---

  State state() const { return state_; }
  bool isConnected() const;            // a connection to a node exists (any state past Connecting)
  bool isConnectedAndReady() const;    // connected and not in the middle of an operation
  bool inLobby() const { return inLobby_; }
  bool inRoom() const { return state_ == State::InRoom; }
  // The current room; nullptr outside one.
  const RoomState* currentRoom() const { return inRoom() ? &room_ : nullptr; }
  const RoomMember* localPlayer() const { return inRoom() ? room_.LocalMember() : nullptr; }
  bool isMasterClient() const;
  int localActorNumber() const { return inRoom() ? room_.localActorNumber : -1; }
  // The region of the connected node; empty when not connected.
  const std::string& connectedRegion() const { return connectedRegion_; }
  // The backend account the service bound this connection to; empty when not connected.
  const std::string& backendId() const { return backendId_; }
  // The lobby's last room list.
  const std::vector<LobbyRoom>& lobbyRooms() const { return lobbyRooms_; }
  // The name of the room last joined (kept after leaving, for a rejoin).
  const std::string& lastRoomName() const { return lastRoomName_; }

  // --- events (main thread) ---

  Event<> onConnectedToMasterEvent;
  Event<> onJoinedLobbyEvent;
  Event<> onLeftLobbyEvent;
  Event<const std::vector<LobbyRoom>&> onRoomListUpdateEvent;
  Event<> onCreatedRoomEvent;
  Event<RoomError, const std::string&> onCreateRoomFailedEvent;
  Event<> onJoinedRoomEvent;
  Event<RoomError, const std::string&> onJoinRoomFailedEvent;
  Event<RoomError, const std::string&> onJoinRandomFailedEvent;
  // Also for an inactive member who came back (same actor number).
  Event<const RoomMember&> onPlayerEnteredRoomEvent;
  // A member left for good (no longer in members), or went inactive (isInactive, still listed).
  Event<const RoomMember&> onPlayerLeftRoomEvent;
  Event<> onLeftRoomEvent;
  Event<DisconnectCause> onDisconnectedEvent;
  Event<const RoomMember&> onMasterClientSwitchedEvent;
  Event<const RoomEvent&> onEventReceivedEvent;
  Event<const RemoteCall&> onRemoteCallEvent;
  // The changed keys only (an empty value: removed); the room model already holds them.
  Event<const RoomProperties&> onRoomPropertiesChangedEvent;
  Event<const RoomMember&, const RoomProperties&> onPlayerPropertiesChangedEvent;
  // An operation inside a room that the service refused (properties, flags, master, event); the
  // local copy of a refused property change is put back.
  Event<RoomError, const std::string&> onOperationFailedEvent;
  // A direct message: the sender's account as the service knows it, the text, and whether it
  // was kept while this player was away.
  Event<const std::string&, const std::string&, bool> onDirectMessageEvent;
  // The addressee, why, and the service's words.
  Event<const std::string&, RoomError, const std::string&> onDirectMessageFailedEvent;
  // Every friend of the list: (account, online).
  Event<const std::vector<std::pair<std::string, bool>>&> onFriendsPresenceEvent;
  Event<const std::string&, bool> onFriendPresenceChangedEvent;

 private:
  struct Impl;
  friend struct Impl;

  MainLoop& loop_;
  Settings settings_;
  State state_ = State::Disconnected;
  bool inLobby_ = false;
  bool queueRunning_ = true;
  int pingMs_ = -1;
  std::string bestRegionSummary_;
  std::string connectedRegion_;
  std::string backendId_;
  std::string lastRoomName_;
  RoomState room_;
  std::vector<LobbyRoom> lobbyRooms_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zindle
