/*
 * Feeds challenge events into the shared request notification and, on acceptance, takes the player
 * to the challenger's room. Read stores the sender and room, which OnAccept and OnReject then use
 * to answer and to join.
 */
#include "app/UIGameRequestNotification.h"

#include <nlohmann/json.hpp>

#include "core/Game.h"
#include "core/LKeys.h"
#include "core/PlayerProfile.h"
#include "online/MultiplayerManager.h"

namespace zindle {

UIGameRequestNotification::UIGameRequestNotification() : UIRequestNotification("GameRequestNotification") {}

void UIGameRequestNotification::OnEnable() {
  requests_ = Game::onGameRequestEvent.Subscribe([this](std::string text) { Push(text); });
}
void UIGameRequestNotification::OnDisable() { requests_.Reset(); }

bool UIGameRequestNotification::Read(const std::string& text) {
  const auto j = nlohmann::json::parse(text, nullptr, false);
  // Text that fails to parse is not an object either, so it is refused here before any stored
  // field changes.
  if (!j.is_object()) return false;
  // The ID's key is "senderID" here, while a friend request uses "sender". Missing or non-string
  // fields become empty.
  senderID_ = (j.contains("senderID") && j["senderID"].is_string() ? j["senderID"].get<std::string>() : std::string());
  senderName_ = (j.contains("senderName") && j["senderName"].is_string() ? j["senderName"].get<std::string>() : std::string());
  roomName_ = (j.contains("roomName") && j["roomName"].is_string() ? j["roomName"].get<std::string>() : std::string());
  return true;
}

std::string UIGameRequestNotification::Status() const {
  return senderName_ + " " + Game::GetLocTxt(LKeys::SENTGAMECHALLENGE);
}

void UIGameRequestNotification::OnAccept() {
  MultiplayerManager* mp = MultiplayerManager::instance;
  // A missing sender or manager skips only the message; the join below can still go ahead.
  if (!senderID_.empty() && mp) {
    mp->SendPrivateMessage(senderID_,
                           MultiplayerManager::AnswerText(PlayerProfile::playerName(), LKeys::JOININGTHEGAME, "JOINGAME"));
  }
  if (roomName_.empty()) return;
  // Exactly one route is taken: this notification's own handler first, then the shared joinRoom,
  // and the manager directly only if neither is set.
  if (onAccepted) {
    onAccepted(roomName_);
  } else if (joinRoom) {
    joinRoom(roomName_);
  } else if (mp) {
    mp->JoinRoom(roomName_);
  }
}

void UIGameRequestNotification::OnReject() {
  if (senderID_.empty()) return;
  if (MultiplayerManager* mp = MultiplayerManager::instance) {
    mp->SendPrivateMessage(senderID_,
                           MultiplayerManager::AnswerText(PlayerProfile::playerName(), LKeys::REJECTEDREQUEST, "REJECTGAME"));
  }
}

}  // namespace zindle
