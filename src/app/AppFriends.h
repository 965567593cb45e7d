#pragma once
// AppFriends: the friends feature across the app. It keeps a signed-in player at the menus
// connected to the room service (so that friends see it online and its texts arrive), adds a
// friend who accepted this player's request to the backend list, and puts the request panels
// and the acknowledgement banner over every scene.
#include "engine/Node.h"
#include "platform/Event.h"
#include "platform/Scheduler.h"

namespace zindle {

class Engine;
class BackendManager;
class MultiplayerManager;
class UIFriendRequestNotification;
class UIGameRequestNotification;
class UIGameNotification;

class AppFriends {
 public:
  static constexpr double kPresenceCheckSeconds = 2.0;

  AppFriends(Engine& engine, BackendManager& backend, MultiplayerManager& multiplayer);
  ~AppFriends();
  AppFriends(const AppFriends&) = delete;
  AppFriends& operator=(const AppFriends&) = delete;

  UIFriendRequestNotification* friendRequests() const;
  UIGameRequestNotification* gameRequests() const;
  UIGameNotification* banner() const;

 private:
  void CheckPresence();

  Engine& engine_;
  BackendManager& backend_;
  MultiplayerManager& multiplayer_;
  Subscription accepted_;
  CancellationSource lifetime_;
  NodeHandle<UIFriendRequestNotification> friendRequests_;
  NodeHandle<UIGameRequestNotification> gameRequests_;
  NodeHandle<UIGameNotification> banner_;
};

}  // namespace zindle
