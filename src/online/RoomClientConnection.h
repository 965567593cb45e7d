/*
 * Adapts a RoomClient to the RoomConnection interface. Each override makes one call on the
 * borrowed client and returns its answer as it came, with no state, check or retry added. Traffic
 * the other way, from client to manager, starts with Attach, so events raised before that call do
 * not reach the manager through this object.
 */
#pragma once
// The room connection on the real RoomClient: operations pass straight through, and the
// client's events are handed to the manager's handlers for as long as this object lives.
#include <vector>

#include "online/RoomConnection.h"
#include "platform/Event.h"

namespace zindle {

// A forward declaration is enough because Attach takes the manager by reference; the source file
// that calls its handlers includes the full header.
class MultiplayerManager;

class RoomClientConnection final : public RoomConnection {
 public:
  // The client is borrowed: it must outlive this object, which neither creates nor destroys it.
  explicit RoomClientConnection(RoomClient& client) : client_(client) {}
  // Routes the client's events to `manager`'s handlers.
  void Attach(MultiplayerManager& manager);
  RoomClient& client() { return client_; }

  bool Connect(const RoomClient::ConnectRequest& request) override { return client_.Connect(request); }
  void Disconnect() override { client_.Disconnect(); }
  bool JoinRandomRoom() override { return client_.JoinRandomRoom(); }
  bool CreateRoom(const std::string& name, const RoomOptions& options) override { return client_.CreateRoom(name, options); }
  bool JoinRoom(const std::string& name) override { return client_.JoinRoom(name); }
  bool LeaveRoom(bool becomeInactive) override { return client_.LeaveRoom(becomeInactive); }
  bool SetRoomProperties(const RoomProperties& changed) override { return client_.SetRoomProperties(changed); }
  bool SetLocalPlayerProperties(const RoomProperties& changed) override {
    return client_.SetLocalPlayerProperties(changed);
  }
  bool SetRoomOpen(bool open) override { return client_.SetRoomOpen(open); }
  bool SetRoomVisible(bool visible) override { return client_.SetRoomVisible(visible); }
  bool RaiseEvent(std::uint8_t code, const RoomBytes& payload, const RaiseEventOptions& options) override {
    return client_.RaiseEvent(code, payload, options);
  }
  bool CallRemote(int viewId, const std::string& method, const RoomBytes& arguments, EventReceivers receivers) override {
    return client_.CallRemote(viewId, method, arguments, receivers);
  }
  // RoomConnection gives the recovery calls default bodies that return false, so dropping an
  // override here would still compile and would turn the call into a refusal.
  bool ReconnectAndRejoin() override { return client_.ReconnectAndRejoin(); }
  bool Reconnect() override { return client_.Reconnect(); }
  bool SetMasterClient(int actorNumber) override { return client_.SetMasterClient(actorNumber); }
  bool SetKeepAliveInBackground(double seconds) override { return client_.SetKeepAliveInBackground(seconds); }
  void SetMessageQueueRunning(bool running) override { client_.SetMessageQueueRunning(running); }
  int GetPing() const override { return client_.GetPing(); }
  std::string bestRegionSummary() const override { return client_.bestRegionSummary(); }
  void ForgetBestRegion() override { client_.ForgetBestRegion(); }
  bool isConnected() const override { return client_.isConnected(); }
  bool isConnectedAndReady() const override { return client_.isConnectedAndReady(); }
  bool inLobby() const override { return client_.inLobby(); }
  bool inRoom() const override { return client_.inRoom(); }
  // Under the interface's rule this is null outside a room, so callers test it before use.
  const RoomState* currentRoom() const override { return client_.currentRoom(); }
  bool isMasterClient() const override { return client_.isMasterClient(); }
  int localActorNumber() const override { return client_.localActorNumber(); }
  bool SendDirectMessage(const std::string& to, const std::string& text) override {
    return client_.SendDirectMessage(to, text);
  }
  bool WatchFriendsPresence(bool watch) override { return client_.WatchFriendsPresence(watch); }
  std::string backendId() const override { return client_.backendId(); }

 private:
  RoomClient& client_;
  // Holding these is what keeps the handlers registered; they are released with this object or by
  // the next Attach.
  std::vector<Subscription> subscriptions_;
};

}  // namespace zindle
