#pragma once
// UIFriendRequestNotification: a friend request of another player ({"sender", "senderName"}),
// accepted (the sender hears it and becomes a backend friend) or rejected.
#include "app/UIRequestNotification.h"

namespace zindle {

class UIFriendRequestNotification final : public UIRequestNotification {
 public:
  UIFriendRequestNotification();

 protected:
  void OnEnable() override;
  void OnDisable() override;
  bool Read(const std::string& text) override;
  std::string Status() const override;
  void OnAccept() override;
  void OnReject() override;

 private:
  Subscription requests_;
};

}  // namespace zindle
