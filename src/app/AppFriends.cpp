#include "app/AppFriends.h"

#include "app/UIFriendRequestNotification.h"
#include "app/UIGameNotification.h"
#include "app/UIGameRequestNotification.h"
#include "backend/BackendManager.h"
#include "core/Game.h"
#include "engine/Engine.h"
#include "online/MultiplayerManager.h"

namespace zindle {

AppFriends::AppFriends(Engine& engine, BackendManager& backend, MultiplayerManager& multiplayer)
    : engine_(engine), backend_(backend), multiplayer_(multiplayer) {
  accepted_ = MultiplayerManager::onFriendRequestAcceptedEvent.Subscribe(
      [this](const std::string& id) { backend_.AddFriend(id); });
  auto& root = engine_.Scenes().PersistentRoot();
  auto requests = std::make_unique<UIFriendRequestNotification>();
  friendRequests_ = requests->Handle<UIFriendRequestNotification>();
  root.Adopt(std::move(requests));
  auto games = std::make_unique<UIGameRequestNotification>();
  gameRequests_ = games->Handle<UIGameRequestNotification>();
  root.Adopt(std::move(games));
  auto banner = std::make_unique<UIGameNotification>();
  banner_ = banner->Handle<UIGameNotification>();
  root.Adopt(std::move(banner));
  engine_.GetScheduler().After(kPresenceCheckSeconds, [this] { CheckPresence(); }, lifetime_.Token());
}

AppFriends::~AppFriends() {
  lifetime_.Cancel();
  for (Node* n : std::initializer_list<Node*>{friendRequests_.Get(), gameRequests_.Get(), banner_.Get()})
    if (n) n->Destroy();
}

UIFriendRequestNotification* AppFriends::friendRequests() const { return friendRequests_.Get(); }
UIGameRequestNotification* AppFriends::gameRequests() const { return gameRequests_.Get(); }
UIGameNotification* AppFriends::banner() const { return banner_.Get(); }

void AppFriends::CheckPresence() {
  // At the menus a signed-in player stays reachable; the game's own flows take the connection
  // over (they disconnect and connect as they need).
  if (backend_.loggedInToCurrentSession() && Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI)
    multiplayer_.ConnectForPresence();
  engine_.GetScheduler().After(kPresenceCheckSeconds, [this] { CheckPresence(); }, lifetime_.Token());
}

}  // namespace zindle
