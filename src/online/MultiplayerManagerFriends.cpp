// MultiplayerManager: friends, friend requests and challenges over the room service's direct
// messages, and the friends' presence.
//
// A text's kind is the part after its last "|". The sender of a received text is the account the
// service names, never a name or id inside the text: a challenge whose "senderID" differs from it
// is dropped (the service refuses to pass one on, and this side checks again).
#include <nlohmann/json.hpp>

#include "core/Game.h"
#include "core/PlayerProfile.h"
#include "online/NetPayload.h"
#include "online/MultiplayerManager.h"

namespace zindle {

using nlohmann::json;

// The receiver cuts at the last bar, so a name may hold one itself: "A|B" travels as
// "A|B|FRIENDREQUEST" and comes out as "A|B" again.
std::string MultiplayerManager::FriendRequestText(const std::string& playerName) {
  return playerName + "|FRIENDREQUEST";
}

std::string MultiplayerManager::ChallengeText(const std::string& gameMode, const std::string& roomName,
                                              const std::string& senderName, const std::string& senderID) {
  const json j{{"gameMode", gameMode}, {"roomName", roomName}, {"senderName", senderName}, {"senderID", senderID}};
  // With the replace handler, a name that is not valid UTF-8 gets replacement characters; the
  // default handler would throw from dump.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "|CHALLENGEFRIEND";
}

// The kind has to be one that OnDirectMessage compares against, since it ignores others without a
// word. The phrase is looked up on this side, so the receiver shows it as worded here.
std::string MultiplayerManager::AnswerText(const std::string& playerName, LKeys text, const char* kind) {
  return playerName + " " + Game::GetLocTxt(text) + "|" + kind;
}

void MultiplayerManager::SendPrivateMessage(const std::string& to, const std::string& message) {
  if (to.empty() || message.empty()) return;
  // False is only logged and callers learn nothing of it; a message refused later is reported
  // through OnDirectMessageFailed.
  if (!room_.SendDirectMessage(to, message)) Game::LogWarning("direct message: not connected to the room service");
}

void MultiplayerManager::AddFriend(const std::string& backendID, const std::string& playerName) {
  Game::onGameNotificationEvent.Raise(Game::GetLocTxt(LKeys::SENTFRIENDREQUESTTO) + " " + playerName);
  SendPrivateMessage(backendID, FriendRequestText(PlayerProfile::playerName()));
}

void MultiplayerManager::ChallengeFriend(const std::string& backendID, const std::string& senderName) {
  std::string mode(EnumName(Game::playMode()));
  // The room's own mode wins over the local one, which stands in only when the property is absent
  // or not text.
  if (auto v = GetRoomCustomProperties(NetPayload::GAMEMODE); v && v->AsText()) mode = *v->AsText();
  // The id must be this connection's own, because the receiver compares it with the account the
  // service names.
  SendPrivateMessage(backendID, ChallengeText(mode, joinedRoomName_, senderName, room_.backendId()));
}

bool MultiplayerManager::ConnectForPresence() {
  if (room_.isConnected() || connecting_ || presenceOnly_ || !Game::isConnectedToInternet()) return false;
  RoomClient::ConnectRequest request;
  request.ticket = options_.ticket ? options_.ticket() : std::string();
  request.gameVersion = std::to_string(options_.gameVersion);
  request.region = options_.region;
  // Leaving before the flag is set lets a later call try again once there is a ticket.
  if (request.ticket.empty()) return false;
  // Set ahead of Connect so that it already holds while the attempt starts, and taken back if the
  // attempt is refused; otherwise the guard above would block each later call.
  presenceOnly_ = true;
  if (!room_.Connect(request)) {
    presenceOnly_ = false;
    return false;
  }
  return true;
}

void MultiplayerManager::OnPresenceConnected() {
  presenceConnection_ = true;
  // Repeats a watch asked for before this connection was up.
  if (watchingFriends_) room_.WatchFriendsPresence(true);
}

void MultiplayerManager::WatchFriends(bool watch, const std::map<std::string, std::string>& names) {
  // An empty map keeps the names already known, so watching can be switched off without passing
  // them again.
  if (!names.empty()) friendNames_ = names;
  watchingFriends_ = watch;
  room_.WatchFriendsPresence(watch);
}

void MultiplayerManager::OnFriendsPresence(const std::vector<std::pair<std::string, bool>>& friends) {
  // This list is complete and replaces the old one; an id without a known name is kept with an
  // empty name.
  backendFriends.clear();
  for (const auto& [id, online] : friends) {
    auto name = friendNames_.find(id);
    backendFriends.push_back({id, name == friendNames_.end() ? std::string() : name->second, online});
  }
  onBackendFriendsChangedEvent.Raise();
}

void MultiplayerManager::OnFriendPresenceChanged(const std::string& backendID, bool online) {
  bool found = false;
  for (auto& f : backendFriends) {
    if (f.backendID == backendID) {
      f.isOnline = online;
      found = true;
    }
  }
  // A friend not listed yet is appended, so a change arriving ahead of the full list is not lost.
  if (!found) {
    auto name = friendNames_.find(backendID);
    backendFriends.push_back({backendID, name == friendNames_.end() ? std::string() : name->second, online});
  }
  onBackendFriendsChangedEvent.Raise();
}

void MultiplayerManager::OnDirectMessageFailed(const std::string& to, RoomError, const std::string& message) {
  Game::LogWarning("direct message to " + to + " refused: " + message);
}

void MultiplayerManager::OnDirectMessage(const std::string& from, const std::string& text, bool) {
  const auto bar = text.rfind('|');
  if (from.empty() || bar == std::string::npos) return;
  const std::string body = text.substr(0, bar);
  const std::string kind = text.substr(bar + 1);
  if (kind == "FRIENDREQUEST") {
    Game::onFriendRequestEvent.Raise(json{{"sender", from}, {"senderName", body}}.dump(
        -1, ' ', false, json::error_handler_t::replace));
  } else if (kind == "CHALLENGEFRIEND") {
    auto challenge = json::parse(body, nullptr, false);
    // Text that fails to parse yields a discarded value, which is not an object. The contains
    // checks come first because operator[] on a non-const object would insert a missing key as
    // null.
    if (!challenge.is_object() || !challenge.contains("senderID") || challenge["senderID"] != from ||
        !challenge.contains("roomName") || !challenge["roomName"].is_string()) {
      Game::LogWarning("challenge dropped: it does not name its sender");
      return;
    }
    Game::onGameRequestEvent.Raise(challenge.dump(-1, ' ', false, json::error_handler_t::replace));
  } else if (kind == "ACCEPTED") {
    // Listeners get the account id from the service, while the text is only shown.
    onFriendRequestAcceptedEvent.Raise(from);
    Game::onGameNotificationEvent.Raise(body);
  } else if (kind == "REJECTED" || kind == "JOINGAME" || kind == "REJECTGAME") {
    Game::onGameNotificationEvent.Raise(body);
  }
}

}  // namespace zindle
