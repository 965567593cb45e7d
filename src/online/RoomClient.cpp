#include "online/RoomClient.h"

#include <algorithm>

#include "platform/MainLoop.h"

namespace zindle {

// The connection itself (WebSocket, room protocol) is built in the next step; until then every
// operation refuses to start.
struct RoomClient::Impl {};

const RoomMember* RoomState::Member(int actorNumber) const {
  for (const auto& m : members) {
    if (m.actorNumber == actorNumber) return &m;
  }
  return nullptr;
}

int RoomState::ActiveCount() const {
  return static_cast<int>(std::count_if(members.begin(), members.end(), [](const RoomMember& m) { return !m.isInactive; }));
}

std::string_view ToString(RoomError error) {
  switch (error) {
    case RoomError::None: return "none";
    case RoomError::RoomNotFound: return "room not found";
    case RoomError::RoomClosed: return "room closed";
    case RoomError::RoomFull: return "room full";
    case RoomError::RoomNameTaken: return "room name taken";
    case RoomError::NoMatchFound: return "no match found";
    case RoomError::MemberStillActive: return "member still active";
    case RoomError::NoInactiveSeat: return "no inactive seat";
    case RoomError::ProfileMismatch: return "profile names another account";
    case RoomError::NotAllowed: return "not allowed";
    case RoomError::LimitExceeded: return "limit exceeded";
    case RoomError::ServerError: return "server error";
    case RoomError::Timeout: return "timeout";
    case RoomError::NotConnected: return "not connected";
  }
  return "unknown";
}

std::string_view ToString(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None: return "none";
    case DisconnectCause::DisconnectByClientLogic: return "disconnect by client logic";
    case DisconnectCause::ExceptionOnConnect: return "exception on connect";
    case DisconnectCause::Exception: return "exception";
    case DisconnectCause::ClientTimeout: return "client timeout";
    case DisconnectCause::ServerTimeout: return "server timeout";
    case DisconnectCause::AuthenticationTicketExpired: return "authentication ticket expired";
    case DisconnectCause::InvalidAuthentication: return "invalid authentication";
    case DisconnectCause::MaxConcurrentUsersReached: return "max concurrent users reached";
    case DisconnectCause::VersionRefused: return "version refused";
    case DisconnectCause::DisconnectByServer: return "disconnect by server";
  }
  return "unknown";
}

RoomClient::RoomClient(MainLoop& loop, Settings settings)
    : loop_(loop), settings_(std::move(settings)), impl_(std::make_unique<Impl>()) {}
RoomClient::~RoomClient() = default;

bool RoomClient::Connect(ConnectRequest) { return false; }
void RoomClient::Disconnect() {}
bool RoomClient::ReconnectAndRejoin() { return false; }
bool RoomClient::Reconnect() { return false; }
bool RoomClient::SetKeepAliveInBackground(double) { return false; }
void RoomClient::SetMessageQueueRunning(bool running) { queueRunning_ = running; }
bool RoomClient::JoinLobby() { return false; }
bool RoomClient::LeaveLobby() { return false; }
bool RoomClient::JoinRandomRoom(const RoomProperties&, int) { return false; }
bool RoomClient::CreateRoom(const std::string&, const RoomOptions&) { return false; }
bool RoomClient::JoinRoom(const std::string&) { return false; }
bool RoomClient::RejoinRoom(const std::string&) { return false; }
bool RoomClient::LeaveRoom(bool) { return false; }
bool RoomClient::SetRoomProperties(const RoomProperties&) { return false; }
bool RoomClient::SetLocalPlayerProperties(const RoomProperties&) { return false; }
bool RoomClient::SetRoomOpen(bool) { return false; }
bool RoomClient::SetRoomVisible(bool) { return false; }
bool RoomClient::SetMasterClient(int) { return false; }
bool RoomClient::RaiseEvent(std::uint8_t, const RoomBytes&, const RaiseEventOptions&) { return false; }
bool RoomClient::CallRemote(int, const std::string&, const RoomBytes&, EventReceivers) { return false; }

bool RoomClient::isConnected() const {
  return state_ != State::Disconnected && state_ != State::MeasuringRegions && state_ != State::Connecting;
}
bool RoomClient::isConnectedAndReady() const { return state_ == State::ConnectedToMaster || state_ == State::InRoom; }
bool RoomClient::isMasterClient() const {
  return inRoom() && room_.localActorNumber > 0 && room_.masterActorNumber == room_.localActorNumber;
}

}  // namespace zindle
