#pragma once
// UIGameRequestNotification: a friend's challenge ({"gameMode", "roomName", "senderName",
// "senderID"}); accepting tells the friend and joins its room, rejecting tells the friend.
#include <functional>

#include "app/UIRequestNotification.h"

namespace zindle {

class UIGameRequestNotification final : public UIRequestNotification {
 public:
  UIGameRequestNotification();
  // Joins the challenger's room (the menus' start flow); unset: the room manager joins directly.
  static inline std::function<void(const std::string& roomName)> joinRoom;
  // Takes an accepted challenge to the challenger's room from wherever the player is (the app's
  // friends feature); unset: `joinRoom`.
  std::function<void(const std::string& roomName)> onAccepted;
  const std::string& roomName() const { return roomName_; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  bool Read(const std::string& text) override;
  std::string Status() const override;
  void OnAccept() override;
  void OnReject() override;

 private:
  Subscription requests_;
  std::string roomName_;
};

}  // namespace zindle
