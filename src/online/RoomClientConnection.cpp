/*
 * Hooks one RoomClient's events up to the handlers of a MultiplayerManager. Attach drops whatever
 * subscriptions it held, then subscribes one small closure per event; each closure calls the
 * matching manager handler with the event's arguments unchanged. The Subscription objects are kept
 * in subscriptions_, so the routing belongs to this connection and not to the client or the
 * manager.
 */
#include "online/RoomClientConnection.h"

#include "online/MultiplayerManager.h"

namespace zindle {

void RoomClientConnection::Attach(MultiplayerManager& m) {
  // Emptied first so that a second Attach replaces the earlier routing; otherwise the old closures
  // would stay held next to the new ones and an event could reach a handler twice.
  subscriptions_.clear();
  auto& c = client_;
  // m is itself a reference, so the closures refer to the manager object and not to Attach's
  // parameter, which is gone on return. The manager must outlive these subscriptions, since
  // nothing here keeps it alive.
  subscriptions_.push_back(c.onConnectedToMasterEvent.Subscribe([&m] { m.OnConnectedToMaster(); }));
  subscriptions_.push_back(c.onJoinedLobbyEvent.Subscribe([&m] { m.OnJoinedLobby(); }));
  subscriptions_.push_back(c.onCreatedRoomEvent.Subscribe([&m] { m.OnCreatedRoom(); }));
  subscriptions_.push_back(c.onCreateRoomFailedEvent.Subscribe(
      [&m](RoomError e, const std::string& s) { m.OnCreateRoomFailed(e, s); }));
  subscriptions_.push_back(c.onJoinedRoomEvent.Subscribe([&m] { m.OnJoinedRoom(); }));
  subscriptions_.push_back(
      c.onJoinRoomFailedEvent.Subscribe([&m](RoomError e, const std::string& s) { m.OnJoinRoomFailed(e, s); }));
  subscriptions_.push_back(
      c.onJoinRandomFailedEvent.Subscribe([&m](RoomError e, const std::string& s) { m.OnJoinRandomFailed(e, s); }));
  subscriptions_.push_back(c.onPlayerEnteredRoomEvent.Subscribe([&m](const RoomMember& p) { m.OnPlayerEnteredRoom(p); }));
  subscriptions_.push_back(c.onPlayerLeftRoomEvent.Subscribe([&m](const RoomMember& p) { m.OnPlayerLeftRoom(p); }));
  subscriptions_.push_back(c.onLeftRoomEvent.Subscribe([&m] { m.OnLeftRoom(); }));
  subscriptions_.push_back(c.onDisconnectedEvent.Subscribe([&m](DisconnectCause cause) { m.OnDisconnected(cause); }));
  subscriptions_.push_back(
      c.onMasterClientSwitchedEvent.Subscribe([&m](const RoomMember& p) { m.OnMasterClientSwitched(p); }));
  subscriptions_.push_back(c.onEventReceivedEvent.Subscribe([&m](const RoomEvent& e) { m.OnRoomServiceEvent(e); }));
  subscriptions_.push_back(c.onRemoteCallEvent.Subscribe([&m](const RemoteCall& call) { m.OnRemoteCall(call); }));
  subscriptions_.push_back(c.onDirectMessageEvent.Subscribe(
      [&m](const std::string& from, const std::string& text, bool queued) { m.OnDirectMessage(from, text, queued); }));
  subscriptions_.push_back(c.onDirectMessageFailedEvent.Subscribe(
      [&m](const std::string& to, RoomError e, const std::string& s) { m.OnDirectMessageFailed(to, e, s); }));
  subscriptions_.push_back(c.onFriendsPresenceEvent.Subscribe(
      [&m](const std::vector<std::pair<std::string, bool>>& friends) { m.OnFriendsPresence(friends); }));
  subscriptions_.push_back(c.onFriendPresenceChangedEvent.Subscribe(
      [&m](const std::string& id, bool online) { m.OnFriendPresenceChanged(id, online); }));
}

}  // namespace zindle
