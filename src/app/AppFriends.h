#pragma once
// AppFriends: the friends feature across the app. It keeps a signed-in player at the menus
// connected to the room service (so that friends see it online and its texts arrive), adds a
// friend who accepted this player's request to the backend list, puts the request panels and
// the acknowledgement banner over every scene, and takes an accepted challenge to the
// challenger's room from wherever the player is: a game being played is left first (an offline
// game stays saved), and the room is joined from the main menu.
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
  // After the main menu has shown, the wait before a challenger's room is joined from it, and
  // how many times it is looked for again while the menu is still busy.
  static constexpr double kPendingJoinSeconds = 0.5;
  static constexpr int kPendingJoinTries = 20;

  AppFriends(Engine& engine, BackendManager& backend, MultiplayerManager& multiplayer);
  ~AppFriends();
  AppFriends(const AppFriends&) = delete;
  AppFriends& operator=(const AppFriends&) = delete;

  UIFriendRequestNotification* friendRequests() const;
  UIGameRequestNotification* gameRequests() const;
  UIGameNotification* banner() const;

  void JoinChallengersRoom(const std::string& roomName);
  // The room an accepted challenge leads to, while the player is still on the way to the menu.
  const std::string& pendingRoom() const { return pendingRoom_; }

 private:
  void CheckPresence();
  void TryPendingJoin(int triesLeft);

  Engine& engine_;
  BackendManager& backend_;
  MultiplayerManager& multiplayer_;
  Subscription accepted_;
  Subscription uiState_;
  std::string pendingRoom_;
  CancellationSource lifetime_;
  NodeHandle<UIFriendRequestNotification> friendRequests_;
  NodeHandle<UIGameRequestNotification> gameRequests_;
  NodeHandle<UIGameNotification> banner_;
};

}  // namespace zindle
