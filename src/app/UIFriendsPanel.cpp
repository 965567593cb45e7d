/*
 * Loads the backend's friend list into rows and keeps their presence current. Open clears the list
 * and, after a short delay, Fetch asks the backend; ShowFriends builds the rows and starts the
 * presence watch, whose events lead to ApplyPresence. Opening, cancelling and closing each raise
 * request_, so a timer or answer carrying an older number is ignored. Callbacks that may outlive
 * the panel hold a weak reference to alive_ and check it before touching any member.
 */
#include "app/UIFriendsPanel.h"

#include <map>

#include "app/AppDialogs.h"
#include "backend/BackendManager.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "core/PlayerProfile.h"
#include "online/MultiplayerManager.h"

namespace zindle {

UIFriendsPanel::UIFriendsPanel(AppDialogs& dialogs, Vec2 size) : Node("FriendsPanel"), dialogs_(dialogs) {
  Place({0.5f, 0.5f}, {0, 0}, size);
  list_ = AddChild<ScrollList>("List");
  list_->Place({0.5f, 0.5f}, {0, -30}, {size.x - 80, size.y - 170});
  list_->SetColor(Color::RGBA8(20, 30, 52));
}

// The flag covers the time between destruction and the freeing of the object, when the weak
// pointers can still be locked. The watch is stopped only if this panel holds a presence
// subscription.
void UIFriendsPanel::OnDestroy() {
  *alive_ = false;
  if (presence_ && MultiplayerManager::instance) MultiplayerManager::instance->WatchFriends(false);
}

// Skips rows already marked destroyed, so that after a rebuild ApplyPresence updates only the new
// ones.
std::vector<UIFriendItem*> UIFriendsPanel::rows() const {
  std::vector<UIFriendItem*> out;
  for (Node* n : list_->Content()->Children())
    if (auto* row = dynamic_cast<UIFriendItem*>(n); row && !row->IsDestroyed()) out.push_back(row);
  return out;
}

void UIFriendsPanel::Open() {
  for (Node* n : list_->Content()->Children()) n->Destroy();
  list_->SetActive(true);
  // If this opening gets number 1 and the window closes within the delay, request_ becomes 2 and
  // the timer does nothing.
  const std::uint64_t request = ++request_;
  std::weak_ptr<bool> alive = alive_;
  Invoke(kLoadingDelay, [this, alive, request] {
    auto a = alive.lock();
    if (a && *a && request == request_) Fetch();
  });
}

void UIFriendsPanel::Fetch() {
  std::weak_ptr<bool> alive = alive_;
  dialogs_.ShowLoadingScreen(Game::GetLocTxt(LKeys::FETCHINGFRIENDS), true, [this, alive] {
    auto a = alive.lock();
    if (!a || !*a) return;
    // Makes the backend's answer stale, so it cannot fill the list after the player has cancelled.
    ++request_;
    if (closeWindow) closeWindow();
  });
  BackendManager* backend = BackendManager::instance;
  if (!backend) return;  // the loading screen stays until the player cancels it
  // Takes over the number set by Open rather than raising it, so the whole opening shares one
  // number.
  const std::uint64_t request = request_;
  backend->GetFriendsList([this, alive, request](bool ok, std::vector<FriendInfo> friends) {
    auto a = alive.lock();
    if (!a || !*a || request != request_) return;
    if (!ok) return Fail(LKeys::GETFRIENDLISTFAILED);
    // An empty list is a successful answer, but gets its own message and closes the window like a
    // failure.
    if (friends.empty()) return Fail(LKeys::NOFRIENDS);
    dialogs_.HideLoadingScreen();
    ShowFriends(friends);
  });
}

void UIFriendsPanel::Fail(LKeys body) {
  dialogs_.HideLoadingScreen();
  std::weak_ptr<bool> alive = alive_;
  dialogs_.ShowDialog({Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(body), Game::GetLocTxt(LKeys::OK), {}, false,
                       false, false, [this, alive](bool, bool) {
                         // The window closes when the dialog is answered, by which time the panel
                         // may be gone.
                         auto a = alive.lock();
                         if (a && *a && closeWindow) closeWindow();
                       }});
}

void UIFriendsPanel::ShowFriends(const std::vector<FriendInfo>& friends) {
  for (Node* n : list_->Content()->Children()) n->Destroy();
  std::map<std::string, std::string> names;
  for (const FriendInfo& f : friends) {
    // Rows start offline and unselected; ApplyPresence below fills in the presence.
    FriendItem item{f.displayName, f.backendID, f.avatarUrl, {}, false, false, {}};
    auto row = std::make_unique<UIFriendItem>(std::move(item), static_cast<int>(friends.size()));
    row->onChallenge = [this](UIFriendItem& r) { Challenge(r); };
    list_->Content()->Adopt(std::move(row));
    // If a backend ID occurs twice, the later name is kept.
    names[f.backendID] = f.displayName;
  }
  list_->SetScrollOffset(0);
  ApplyPresence();
  if (MultiplayerManager* mp = MultiplayerManager::instance) {
    std::weak_ptr<bool> alive = alive_;
    // Subscribed before WatchFriends, so a change raised during that call is not missed.
    presence_ = MultiplayerManager::onBackendFriendsChangedEvent.Subscribe([this, alive] {
      auto a = alive.lock();
      if (a && *a) ApplyPresence();
    });
    mp->WatchFriends(true, names);
  }
}

void UIFriendsPanel::ApplyPresence() {
  const MultiplayerManager* mp = MultiplayerManager::instance;
  for (UIFriendItem* row : rows()) {
    // Working on a copy of the row's own item preserves its selection, picture and any placeholder
    // name.
    FriendItem item = row->item();
    // Offline is the default for a friend absent from backendFriends, or when there is no manager.
    item.isOnline = false;
    if (mp) {
      for (const BackendFriendData& f : mp->backendFriends) {
        if (f.backendID == item.backendID) item.isOnline = f.isOnline;
      }
    }
    row->SetItem(std::move(item));
  }
}

void UIFriendsPanel::Challenge(UIFriendItem& row) {
  if (MultiplayerManager* mp = MultiplayerManager::instance) {
    mp->ChallengeFriend(row.item().backendID, PlayerProfile::playerName());
  }
}

void UIFriendsPanel::OnClosed() {
  // Invalidates a pending delay or backend answer, which would otherwise fill a closed window.
  ++request_;
  if (presence_) {
    presence_.Reset();
    if (MultiplayerManager::instance) MultiplayerManager::instance->WatchFriends(false);
  }
  for (Node* n : list_->Content()->Children()) n->Destroy();
}

}  // namespace zindle
