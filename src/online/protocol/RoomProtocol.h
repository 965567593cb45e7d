#pragma once
// The room protocol: the binary frames a room client and zindle-server's room service exchange
// over one WebSocket (docs/room-protocol.md is the reference; keep the two in step).
//
// Every frame is one binary WebSocket message: an envelope of six bytes (protocol version, message
// type, request id as u32) followed by the message's fields. Integers are little-endian; a text is
// a u16 byte length and UTF-8 bytes; a blob (opaque bytes) is a u32 length and the bytes; a list is
// a u16 count and its items; a property table is a list of (text key, blob value) with keys in
// strictly ascending byte order, so every table has one byte form.
//
// EncodeFrame and DecodeFrame check the same limits, so whatever encodes also decodes. Neither
// throws: a frame that is truncated, too long, has trailing bytes, an unknown type, a field past
// its limit, invalid UTF-8, a bad enumeration value or an unsorted table is refused with a message
// that says why, and decoding never allocates more than the input can justify.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zindle::online {

inline constexpr std::uint8_t kRoomProtocolVersion = 1;
// The WebSocket path of the room service on zindle-server's port.
inline constexpr const char* kRoomServicePath = "/rooms";

// Limits of the protocol (the service may be configured tighter, never looser).
struct RoomLimits {
  static constexpr std::size_t kMaxClientFrameBytes = 64 * 1024;    // client -> service
  static constexpr std::size_t kMaxServiceFrameBytes = 1024 * 1024;  // service -> client
  static constexpr std::size_t kMaxTicketBytes = 1024;
  static constexpr std::size_t kMaxVersionBytes = 64;
  static constexpr std::size_t kMaxRoomNameBytes = 64;
  static constexpr std::size_t kMaxPropertyKeyBytes = 64;
  static constexpr std::size_t kMaxPropertyValueBytes = 8 * 1024;
  static constexpr std::size_t kMaxPropertiesPerTable = 64;
  static constexpr std::size_t kMaxPropertyTableBytes = 16 * 1024;  // keys + values of one table
  static constexpr std::size_t kMaxLobbyPropertyNames = 8;
  static constexpr std::size_t kMaxMembers = 16;
  static constexpr std::size_t kMaxEventTargets = 16;
  static constexpr std::size_t kMaxIdBytes = 128;  // account ids, node ids, regions
  static constexpr std::size_t kMaxMessageBytes = 512;
  static constexpr std::size_t kMaxUrlBytes = 512;
  static constexpr std::size_t kMaxListedRooms = 200;
  static constexpr std::uint32_t kMaxTtlMs = 5 * 60 * 1000;
  static constexpr std::uint32_t kMaxSilenceTimeoutMs = 5 * 60 * 1000;
  static constexpr std::size_t kMaxRemoteCallMethodBytes = 64;
  static constexpr std::size_t kMaxDirectMessageBytes = 4096;  // the text of one direct message
  static constexpr std::size_t kMaxPresenceEntries = 1000;     // friends in one presence list
};

// Event codes from this value up belong to the service.
inline constexpr std::uint8_t kFirstServiceEventCode = 200;
// A remote call on a view id, carried as an event (payload: RemoteCall).
inline constexpr std::uint8_t kRemoteCallEventCode = 200;

// Answers of requests, failure reasons and their numbers on the wire (u16).
enum class ResultCode : std::uint16_t {
  Ok = 0,
  BadRequest = 1,      // a field out of its limits (the message names it)
  NotInRoom = 2,
  AlreadyInRoom = 3,
  NotAllowed = 4,      // e.g. a "ppCc" naming another account
  RateLimited = 5,
  TooLarge = 6,        // a property table or the event cache over its limit
  ServerBusy = 7,      // the node holds as many rooms as it may
  InvalidTarget = 8,   // no active member with that actor number
  NotAuthenticated = 9,
  TicketMalformed = 20,
  TicketBadSignature = 21,
  TicketExpired = 22,
  RoomNameTaken = 30,
  RoomFull = 31,
  RoomClosed = 32,
  RoomNotFound = 33,
  AlreadyActive = 34,       // the account is an active member of that room already
  InactiveSeatExists = 35,  // the account has an inactive seat there: rejoin it instead
  NoInactiveSeat = 36,      // rejoin without an inactive seat of the account
  NoMatchFound = 37,        // join-random found no room
};
std::string_view ResultCodeName(ResultCode code);

// Close codes of the WebSocket close frame the service sends before it drops a connection.
enum class RoomCloseCode : std::uint16_t {
  Normal = 1000,
  GoingAway = 1001,  // the server stops
  TooBig = 1009,     // a frame above the size limit
  TryAgainLater = 1013,  // the node holds as many connections as it may
  ProtocolError = 4000,
  UnsupportedVersion = 4001,
  AuthFailed = 4002,
  RateExceeded = 4003,
  SendQueueFull = 4004,
  Replaced = 4005,  // the same account rejoined its seat from another connection
  AuthTimeout = 4006,
};

enum class Receivers : std::uint8_t { Others = 0, All = 1, MasterClient = 2, List = 3 };
enum class EventCaching : std::uint8_t { None = 0, AddToRoomCache = 1, RemoveFromRoomCache = 2 };

// Key -> opaque bytes. In a set request an empty value removes the key; stored values are never empty.
using Properties = std::map<std::string, std::string, std::less<>>;

struct RoomOptions {
  std::uint8_t maxMembers = 4;  // 1 .. kMaxMembers
  bool visible = true;
  bool open = true;
  std::uint32_t playerTtlMs = 0;     // 0: a dropped member leaves at once
  std::uint32_t emptyRoomTtlMs = 0;  // 0: an empty room goes at once
  bool dropCachedEventsOnLeave = true;
  std::vector<std::string> lobbyProperties;  // room property names the lobby shows
  bool operator==(const RoomOptions&) const = default;
};

struct MemberInfo {
  std::uint32_t actor = 0;
  std::string accountId;
  bool active = true;
  Properties properties;
  bool operator==(const MemberInfo&) const = default;
};

struct RoomSummary {
  std::string name;
  std::uint8_t memberCount = 0;
  std::uint8_t maxMembers = 0;
  bool open = true;
  Properties lobbyProperties;
  bool operator==(const RoomSummary&) const = default;
};

// ---- client -> service ----
struct Hello {
  static constexpr std::uint8_t kType = 1;
  std::string ticket;
  std::string gameVersion;
  bool operator==(const Hello&) const = default;
};
struct JoinLobby {
  static constexpr std::uint8_t kType = 2;
  bool operator==(const JoinLobby&) const = default;
};
struct LeaveLobby {
  static constexpr std::uint8_t kType = 3;
  bool operator==(const LeaveLobby&) const = default;
};
struct ListRooms {
  static constexpr std::uint8_t kType = 4;
  bool operator==(const ListRooms&) const = default;
};
struct CreateRoom {
  static constexpr std::uint8_t kType = 5;
  std::string name;
  RoomOptions options;
  Properties roomProperties;
  Properties memberProperties;
  bool operator==(const CreateRoom&) const = default;
};
struct JoinRoom {
  static constexpr std::uint8_t kType = 6;
  std::string name;
  Properties memberProperties;
  std::string joinToken;  // from a Redirect; optional, last on the wire
  bool operator==(const JoinRoom&) const = default;
};
struct JoinRandomRoom {
  static constexpr std::uint8_t kType = 7;
  Properties filter;             // lobby properties that must be equal
  std::uint8_t maxMembers = 0;   // 0: any
  Properties memberProperties;
  bool operator==(const JoinRandomRoom&) const = default;
};
struct RejoinRoom {
  static constexpr std::uint8_t kType = 8;
  std::string name;
  std::string joinToken;  // from a Redirect; optional, last on the wire
  bool operator==(const RejoinRoom&) const = default;
};
struct LeaveRoom {
  static constexpr std::uint8_t kType = 9;
  bool becomeInactive = false;
  bool operator==(const LeaveRoom&) const = default;
};
struct SetRoomProperties {
  static constexpr std::uint8_t kType = 10;
  Properties properties;
  bool operator==(const SetRoomProperties&) const = default;
};
struct SetMemberProperties {
  static constexpr std::uint8_t kType = 11;
  Properties properties;
  bool operator==(const SetMemberProperties&) const = default;
};
struct RaiseEvent {
  static constexpr std::uint8_t kType = 12;
  std::uint8_t code = 0;
  Receivers receivers = Receivers::Others;
  std::vector<std::uint32_t> targets;  // with Receivers::List
  EventCaching caching = EventCaching::None;
  std::string payload;
  bool operator==(const RaiseEvent&) const = default;
};
struct SetMaster {
  static constexpr std::uint8_t kType = 13;
  std::uint32_t actor = 0;
  bool operator==(const SetMaster&) const = default;
};
struct SetKeepAlive {
  static constexpr std::uint8_t kType = 14;
  std::uint32_t silenceTimeoutMs = 0;  // 0: the service's default
  bool operator==(const SetKeepAlive&) const = default;
};
struct Ping {
  static constexpr std::uint8_t kType = 15;
  std::uint64_t clientTimeMs = 0;
  bool operator==(const Ping&) const = default;
};
// Opens or closes the room for joining and shows or hides it in the lobby.
struct SetRoomFlags {
  static constexpr std::uint8_t kType = 16;
  bool open = true;
  bool visible = true;
  bool operator==(const SetRoomFlags&) const = default;
};
// A text for one player, addressed by backend account id; delivered at once when the player is
// connected, otherwise kept by the service for a while. Answer: Result (Ok: delivered or kept).
struct SendDirectMessage {
  static constexpr std::uint8_t kType = 17;
  std::string to;
  std::string text;
  bool operator==(const SendDirectMessage&) const = default;
};
// Asks for the online state of the caller's friends (FriendsPresence) and for PresenceChanged
// while `watch` holds; false stops the updates (answer: Result Ok).
struct WatchPresence {
  static constexpr std::uint8_t kType = 18;
  bool watch = true;
  bool operator==(const WatchPresence&) const = default;
};

// ---- service -> client ----
struct Welcome {
  static constexpr std::uint8_t kType = 64;
  std::string accountId;
  std::string region;
  std::string node;
  std::uint32_t silenceTimeoutMs = 0;
  std::uint64_t serverTimeMs = 0;
  bool operator==(const Welcome&) const = default;
};
struct Result {
  static constexpr std::uint8_t kType = 65;
  ResultCode code = ResultCode::Ok;
  std::string message;
  bool operator==(const Result&) const = default;
};
struct RoomList {
  static constexpr std::uint8_t kType = 66;
  std::vector<RoomSummary> rooms;
  bool operator==(const RoomList&) const = default;
};
struct JoinedRoom {
  static constexpr std::uint8_t kType = 67;
  std::string name;
  std::uint32_t actor = 0;
  bool created = false;
  bool rejoined = false;
  std::uint32_t masterActor = 0;
  RoomOptions options;
  Properties roomProperties;
  std::vector<MemberInfo> members;  // every member, inactive ones included, this one too
  bool operator==(const JoinedRoom&) const = default;
};
struct MemberJoined {
  static constexpr std::uint8_t kType = 68;
  MemberInfo member;
  bool rejoined = false;
  bool operator==(const MemberJoined&) const = default;
};
struct MemberLeft {
  static constexpr std::uint8_t kType = 69;
  std::uint32_t actor = 0;
  bool becameInactive = false;  // false: left for good
  bool operator==(const MemberLeft&) const = default;
};
struct LeftRoom {
  static constexpr std::uint8_t kType = 70;
  bool becameInactive = false;
  bool operator==(const LeftRoom&) const = default;
};
struct MasterChanged {
  static constexpr std::uint8_t kType = 71;
  std::uint32_t masterActor = 0;
  std::uint32_t previousActor = 0;  // 0: none
  bool operator==(const MasterChanged&) const = default;
};
struct RoomPropertiesChanged {
  static constexpr std::uint8_t kType = 72;
  std::uint32_t byActor = 0;
  Properties changed;  // an empty value: the key was removed
  bool operator==(const RoomPropertiesChanged&) const = default;
};
struct MemberPropertiesChanged {
  static constexpr std::uint8_t kType = 73;
  std::uint32_t actor = 0;
  Properties changed;
  bool operator==(const MemberPropertiesChanged&) const = default;
};
struct EventReceived {
  static constexpr std::uint8_t kType = 74;
  std::uint8_t code = 0;
  std::uint32_t sender = 0;  // 0: the service
  std::string payload;
  bool operator==(const EventReceived&) const = default;
};
struct Pong {
  static constexpr std::uint8_t kType = 75;
  std::uint64_t clientTimeMs = 0;
  std::uint64_t serverTimeMs = 0;
  bool operator==(const Pong&) const = default;
};
// Reserved for several nodes: the room lives on another node; connect there and present the token.
struct Redirect {
  static constexpr std::uint8_t kType = 76;
  std::string url;
  std::string roomName;
  std::string joinToken;
  std::uint32_t tokenValidMs = 0;
  bool operator==(const Redirect&) const = default;
};

struct RoomFlagsChanged {
  static constexpr std::uint8_t kType = 77;
  std::uint32_t byActor = 0;
  bool open = true;
  bool visible = true;
  bool operator==(const RoomFlagsChanged&) const = default;
};

struct FriendPresence {
  std::string accountId;
  bool online = false;
  bool operator==(const FriendPresence&) const = default;
};
// The answer to WatchPresence{true}: every friend of the caller's list and whether it is online.
struct FriendsPresence {
  static constexpr std::uint8_t kType = 78;
  std::vector<FriendPresence> friends;
  bool operator==(const FriendsPresence&) const = default;
};
// A watched friend came online or went offline.
struct PresenceChanged {
  static constexpr std::uint8_t kType = 79;
  FriendPresence presence;
  bool operator==(const PresenceChanged&) const = default;
};
// A direct message; `from` is the sending connection's account, as the service knows it.
struct DirectMessageReceived {
  static constexpr std::uint8_t kType = 80;
  std::string from;
  std::string text;
  std::uint64_t sentAtMs = 0;  // Unix ms when the service took it
  bool queued = false;         // kept while the addressee was away
  bool operator==(const DirectMessageReceived&) const = default;
};

using RoomMessage =
    std::variant<Hello, JoinLobby, LeaveLobby, ListRooms, CreateRoom, JoinRoom, JoinRandomRoom, RejoinRoom, LeaveRoom,
                 SetRoomProperties, SetMemberProperties, RaiseEvent, SetMaster, SetKeepAlive, Ping, SetRoomFlags,
                 SendDirectMessage, WatchPresence, Welcome, Result, RoomList, JoinedRoom, MemberJoined, MemberLeft,
                 LeftRoom, MasterChanged, RoomPropertiesChanged, MemberPropertiesChanged, EventReceived, Pong, Redirect,
                 RoomFlagsChanged, FriendsPresence, PresenceChanged, DirectMessageReceived>;

// True for the messages a client sends (types below 64).
bool IsClientMessage(const RoomMessage& message);

struct Frame {
  std::uint32_t requestId = 0;  // chosen by the client; echoed in the answer; 0 in unasked messages
  RoomMessage message;
  bool operator==(const Frame&) const = default;
};

struct EncodedFrame {
  std::string bytes;
  std::string error;  // empty when encoding succeeded
  bool Ok() const { return error.empty(); }
};
struct DecodedFrame {
  std::optional<Frame> frame;
  std::string error;
  bool Ok() const { return frame.has_value(); }
};

EncodedFrame EncodeFrame(const Frame& frame);
DecodedFrame DecodeFrame(std::string_view bytes, std::size_t maxBytes = RoomLimits::kMaxServiceFrameBytes);

// The payload of a remote call event (kRemoteCallEventCode): the target view, the method's name
// and its arguments as opaque bytes.
struct RemoteCall {
  std::uint32_t viewId = 0;
  std::string method;
  std::string arguments;
  bool operator==(const RemoteCall&) const = default;
};
EncodedFrame EncodeRemoteCall(const RemoteCall& call);
std::optional<RemoteCall> DecodeRemoteCall(std::string_view payload, std::string* error = nullptr);

// Whether a property table is within the limits (count, key and value sizes, total size);
// `allowEmptyValues` for set requests, where an empty value removes the key.
bool PropertiesWithinLimits(const Properties& properties, bool allowEmptyValues, std::string* why = nullptr);

}  // namespace zindle::online
