/*
 * Carries an accepted challenge to its room and keeps presence alive with timers. The challenge's
 * state is the room name in pendingRoom_: it is joined at once when the menu is ready, otherwise
 * parked there until the main menu is announced and a chain of short retries takes over. A
 * separate timer re-arms itself to renew the presence connection. The timers capture this object,
 * so they carry lifetime_'s token, which the destructor cancels before anything else.
 */
#include "app/AppFriends.h"

#include <utility>

#include "app/UIFriendRequestNotification.h"
#include "app/UIGameNotification.h"
#include "app/UIGameRequestNotification.h"
#include "backend/BackendManager.h"
#include "core/Game.h"
#include "engine/Engine.h"
#include "online/MultiplayerManager.h"
#include "table/GameSceneUIController.h"

namespace zindle {

AppFriends::AppFriends(Engine& engine, BackendManager& backend, MultiplayerManager& multiplayer)
    : engine_(engine), backend_(backend), multiplayer_(multiplayer) {
  accepted_ = MultiplayerManager::onFriendRequestAcceptedEvent.Subscribe(
      [this](const std::string& id) { backend_.AddFriend(id); });
  auto& root = engine_.Scenes().PersistentRoot();
  auto requests = std::make_unique<UIFriendRequestNotification>();
  // Taken before Adopt moves the pointer away: from then on the persistent root owns the panel,
  // and this class reaches it through the handle.
  friendRequests_ = requests->Handle<UIFriendRequestNotification>();
  root.Adopt(std::move(requests));
  auto games = std::make_unique<UIGameRequestNotification>();
  games->onAccepted = [this](const std::string& room) { JoinChallengersRoom(room); };
  gameRequests_ = games->Handle<UIGameRequestNotification>();
  root.Adopt(std::move(games));
  auto banner = std::make_unique<UIGameNotification>();
  banner_ = banner->Handle<UIGameNotification>();
  root.Adopt(std::move(banner));
  uiState_ = Game::onUIStateChangedEvent.Subscribe([this](UIScreens screen) {
    if (screen == UIScreens::MainMenuScreen && !pendingRoom_.empty())
      engine_.GetScheduler().After(kPendingJoinSeconds, [this] { TryPendingJoin(kPendingJoinTries); }, lifetime_.Token());
  });
  engine_.GetScheduler().After(kPresenceCheckSeconds, [this] { CheckPresence(); }, lifetime_.Token());
}

AppFriends::~AppFriends() {
  lifetime_.Cancel();
  // The panels live on the persistent root, so they would outlast this object unless destroyed
  // here, and the game request panel's onAccepted captures this.
  for (Node* n : std::initializer_list<Node*>{friendRequests_.Get(), gameRequests_.Get(), banner_.Get()})
    if (n) n->Destroy();
}

UIFriendRequestNotification* AppFriends::friendRequests() const { return friendRequests_.Get(); }
UIGameRequestNotification* AppFriends::gameRequests() const { return gameRequests_.Get(); }
UIGameNotification* AppFriends::banner() const { return banner_.Get(); }

void AppFriends::JoinChallengersRoom(const std::string& roomName) {
  if (roomName.empty()) return;
  if (GameSceneUIController* hud = GameSceneUIController::instance) {
    // In a game: leave it as a quit would, then join from the main menu.
    pendingRoom_ = roomName;
    // The name is stored before this call, because the UI state handler starts a join only if
    // pendingRoom_ is already set when the menu is announced.
    hud->LeaveGameNow();
    return;
  }
  if (UIGameRequestNotification::joinRoom && Game::uiScreen == UIScreens::MainMenuScreen) {
    // An older parked room is dropped, so a retry still waiting for it finds nothing to join.
    pendingRoom_.clear();
    UIGameRequestNotification::joinRoom(roomName);
    return;
  }
  pendingRoom_ = roomName;  // on the way to the menu (a scene loading, the splash)
}

void AppFriends::TryPendingJoin(int triesLeft) {
  // Leaving the menu ends this chain but keeps the name, so the next arrival at the menu starts
  // again with all its tries.
  if (pendingRoom_.empty() || Game::uiScreen != UIScreens::MainMenuScreen) return;
  if (!Game::tweeningUI && UIGameRequestNotification::joinRoom) {
    // The exchange empties pendingRoom_ before the join runs, so another chain still waiting stops
    // at the check above.
    UIGameRequestNotification::joinRoom(std::exchange(pendingRoom_, {}));
    return;
  }
  // Counting starts at 20 and the check at 0 still looks once, so there are 21 looks half a second
  // apart: the room is given up about 10.5 seconds after the menu showed.
  if (triesLeft <= 0) {
    Game::Log("the challenger's room was not joined: the menu stayed busy");
    pendingRoom_.clear();
    return;
  }
  engine_.GetScheduler().After(kPendingJoinSeconds, [this, triesLeft] { TryPendingJoin(triesLeft - 1); },
                               lifetime_.Token());
}

void AppFriends::CheckPresence() {
  // At the menus a signed-in player stays reachable; the game's own flows take the connection
  // over (they disconnect and connect as they need).
  if (backend_.loggedInToCurrentSession() && Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI)
    multiplayer_.ConnectForPresence();
  engine_.GetScheduler().After(kPresenceCheckSeconds, [this] { CheckPresence(); }, lifetime_.Token());
}

}  // namespace zindle
