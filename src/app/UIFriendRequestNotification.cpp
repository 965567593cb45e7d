/*
 * Feeds friend request events into the shared request notification and carries out the player's
 * answer. While the node is enabled, event texts go to Push; Read extracts the sender, and Status,
 * OnAccept and OnReject work from those stored fields.
 */
#include "app/UIFriendRequestNotification.h"

#include <nlohmann/json.hpp>

#include "backend/BackendManager.h"
#include "core/Game.h"
#include "core/LKeys.h"
#include "core/PlayerProfile.h"
#include "online/MultiplayerManager.h"

namespace zindle {

UIFriendRequestNotification::UIFriendRequestNotification() : UIRequestNotification("FriendRequestNotification") {}

void UIFriendRequestNotification::OnEnable() {
  requests_ = Game::onFriendRequestEvent.Subscribe([this](std::string text) { Push(text); });
}
void UIFriendRequestNotification::OnDisable() { requests_.Reset(); }

bool UIFriendRequestNotification::Read(const std::string& text) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an object;
  // Read then returns false and leaves the sender fields untouched.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return false;
  // A missing or non-string field becomes empty, so {"sender": 5} gives an empty ID and no value
  // survives from an earlier request.
  senderID_ = (j.contains("sender") && j["sender"].is_string() ? j["sender"].get<std::string>() : std::string());
  senderName_ = (j.contains("senderName") && j["senderName"].is_string() ? j["senderName"].get<std::string>() : std::string());
  return true;
}

std::string UIFriendRequestNotification::Status() const {
  return senderName_ + " " + Game::GetLocTxt(LKeys::SENDINGFREIENDREQUEST);
}

void UIFriendRequestNotification::OnAccept() {
  // Without an ID there is nobody to answer or to add.
  if (senderID_.empty()) return;
  if (MultiplayerManager* mp = MultiplayerManager::instance) {
    mp->SendPrivateMessage(senderID_,
                           MultiplayerManager::AnswerText(PlayerProfile::playerName(), LKeys::ACCEPTEDREQUEST, "ACCEPTED"));
  }
  // Independent of the message above: with no MultiplayerManager the friend is still added.
  if (BackendManager* backend = BackendManager::instance) backend->AddFriend(senderID_);
}

void UIFriendRequestNotification::OnReject() {
  if (senderID_.empty()) return;
  if (MultiplayerManager* mp = MultiplayerManager::instance) {
    mp->SendPrivateMessage(senderID_,
                           MultiplayerManager::AnswerText(PlayerProfile::playerName(), LKeys::REJECTEDREQUEST, "REJECTED"));
  }
}

}  // namespace zindle
