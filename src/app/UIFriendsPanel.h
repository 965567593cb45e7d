#pragma once
// UIFriendsPanel: the friends window's content — the player's backend friends in the order the
// backend lists them, each with its picture and presence (kept current from the room service
// while the window is open), and on the gameplay screen a challenge button per online friend.
#include <functional>
#include <memory>
#include <vector>

#include "app/UIFriendItem.h"
#include "core/LKeys.h"
#include "engine/Node.h"
#include "engine/ScrollList.h"
#include "platform/Event.h"

namespace zindle {

class AppDialogs;
struct FriendInfo;

class UIFriendsPanel final : public Node {
 public:
  static constexpr double kLoadingDelay = 0.1;

  UIFriendsPanel(AppDialogs& dialogs, Vec2 size);

  // Closes the window (the controller's part).
  std::function<void()> closeWindow;

  void Open();
  void OnClosed();

  ScrollList* list() const { return list_; }
  std::vector<UIFriendItem*> rows() const;

 private:
  void Fetch();
  void ShowFriends(const std::vector<FriendInfo>& friends);
  void ApplyPresence();
  void Fail(LKeys body);
  void Challenge(UIFriendItem& row);

  AppDialogs& dialogs_;
  ScrollList* list_ = nullptr;
  std::uint64_t request_ = 0;
  Subscription presence_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 protected:
  void OnDestroy() override;
};

}  // namespace zindle
