#pragma once
// What the room manager needs of the connection to the room service: the operations of
// RoomClient, behind an interface so that the manager's rules can be driven in tests by a
// scripted room. RoomClientConnection is the one used by the game and the bot; it forwards the
// client's events to the manager's handlers (MultiplayerManager::On*).
#include <cstdint>
#include <string>

#include "online/RoomClient.h"

namespace zindle {

class RoomConnection {
 public:
  virtual ~RoomConnection() = default;

  virtual bool Connect(const RoomClient::ConnectRequest& request) = 0;
  virtual void Disconnect() = 0;
  virtual bool JoinRandomRoom() = 0;
  virtual bool CreateRoom(const std::string& name, const RoomOptions& options) = 0;
  virtual bool JoinRoom(const std::string& name) = 0;
  virtual bool LeaveRoom(bool becomeInactive) = 0;
  virtual bool SetRoomProperties(const RoomProperties& changed) = 0;
  virtual bool SetLocalPlayerProperties(const RoomProperties& changed) = 0;
  virtual bool SetRoomOpen(bool open) = 0;
  virtual bool SetRoomVisible(bool visible) = 0;
  virtual bool RaiseEvent(std::uint8_t code, const RoomBytes& payload, const RaiseEventOptions& options) = 0;
  virtual bool CallRemote(int viewId, const std::string& method, const RoomBytes& arguments,
                          EventReceivers receivers) = 0;

  // Recovery of a lost connection (RoomClient's Reconnect, ReconnectAndRejoin), the master role,
  // the background keep-alive and the pause of received traffic. A connection that cannot do
  // them refuses.
  virtual bool ReconnectAndRejoin() { return false; }
  virtual bool Reconnect() { return false; }
  virtual bool SetMasterClient(int /*actorNumber*/) { return false; }
  virtual bool SetKeepAliveInBackground(double /*seconds*/) { return false; }
  virtual void SetMessageQueueRunning(bool /*running*/) {}

  virtual int GetPing() const = 0;
  virtual std::string bestRegionSummary() const = 0;
  virtual void ForgetBestRegion() = 0;
  virtual bool isConnected() const = 0;
  virtual bool isConnectedAndReady() const = 0;
  virtual bool inLobby() const = 0;
  virtual bool inRoom() const = 0;
  // Null outside a room.
  virtual const RoomState* currentRoom() const = 0;
  virtual bool isMasterClient() const = 0;
  virtual int localActorNumber() const = 0;

  // Direct messages and friends' presence (a scripted room has none).
  virtual bool SendDirectMessage(const std::string& /*to*/, const std::string& /*text*/) { return false; }
  virtual bool WatchFriendsPresence(bool /*watch*/) { return false; }
  // The backend account the service bound the connection to; empty when not connected.
  virtual std::string backendId() const { return {}; }
};

}  // namespace zindle
