#include "server/rooms/Presence.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "server/rooms/Room.h"

namespace zindle::server {

using online::Result;
using online::ResultCode;

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kMaxPendingRequests = 200'000;

enum class Kind { FriendRequest, Accepted, Rejected, Challenge, JoinGame, RejectGame, Unknown };

Kind KindOf(const std::string& text, std::string* body) {
  const auto bar = text.rfind('|');
  if (bar == std::string::npos) return Kind::Unknown;
  *body = text.substr(0, bar);
  const std::string_view kind(text.data() + bar + 1, text.size() - bar - 1);
  if (kind == "FRIENDREQUEST") return Kind::FriendRequest;
  if (kind == "ACCEPTED") return Kind::Accepted;
  if (kind == "REJECTED") return Kind::Rejected;
  if (kind == "CHALLENGEFRIEND") return Kind::Challenge;
  if (kind == "JOINGAME") return Kind::JoinGame;
  if (kind == "REJECTGAME") return Kind::RejectGame;
  return Kind::Unknown;
}

std::string PairKey(const std::string& requester, const std::string& addressee) {
  return requester + '\x1f' + addressee;
}

}  // namespace

Presence::Presence(const WallClock& clock, DirectMessageSettings settings)
    : clock_(clock),
      settings_(settings),
      queue_(settings.keepFor, settings.maxQueuedPerAddressee, settings.maxAddressees, settings.maxQueuedBytes),
      messageLimiter_(settings.messages),
      requestLimiter_(settings.friendRequests) {}

std::uint64_t Presence::NowMs() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now().time_since_epoch()).count());
}

bool Presence::Lists(const std::string& account, const std::string& friendId) const {
  if (!friends_) return false;
  const auto list = friends_->FriendsOf(account);
  return std::find(list.begin(), list.end(), friendId) != list.end();
}

bool Presence::IsOnline(const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = online_.find(account);
  return it != online_.end() && !it->second.empty();
}

void Presence::Connected(const std::string& account, const std::shared_ptr<RoomPeer>& peer) {
  bool first = false;
  std::vector<QueuedDirectMessage> kept;
  {
    std::lock_guard lock(mutex_);
    auto& peers = online_[account];
    std::erase_if(peers, [](const auto& w) { return w.expired(); });
    first = peers.empty();
    peers.push_back(peer);
    kept = queue_.Take(account, SteadyClock::now());
  }
  for (auto& m : kept) {
    peer->Deliver(ServiceFrame(0, online::DirectMessageReceived{std::move(m.from), std::move(m.text), m.sentAtMs, true}));
  }
  if (first) Announce(account, true);
}

void Presence::Disconnected(const std::string& account, const RoomPeer* peer) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    watchers_.erase(peer);
    auto it = online_.find(account);
    if (it == online_.end()) return;
    std::erase_if(it->second, [peer](const auto& w) {
      auto p = w.lock();
      return !p || p.get() == peer;
    });
    if (it->second.empty()) {
      online_.erase(it);
      last = true;
    }
  }
  if (last) Announce(account, false);
}

void Presence::Announce(const std::string& account, bool online) {
  // The watchers whose list holds the account; whether it may be shown is asked outside the lock.
  std::vector<std::pair<const RoomPeer*, std::shared_ptr<RoomPeer>>> told;
  std::vector<std::pair<const RoomPeer*, std::string>> candidates;
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, w] : watchers_) {
      if (!w.listed.contains(account)) continue;
      if (online) {
        candidates.emplace_back(key, w.account);
      } else if (w.shownOnline.erase(account) > 0) {
        if (auto p = w.peer.lock()) told.emplace_back(key, std::move(p));
      }
    }
  }
  std::set<std::string> allowed;
  for (const auto& [key, watcherAccount] : candidates) {
    if (allowed.contains(watcherAccount) || Lists(account, watcherAccount)) allowed.insert(watcherAccount);
  }
  if (online) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, watcherAccount] : candidates) {
      if (!allowed.contains(watcherAccount)) continue;
      auto it = watchers_.find(key);
      if (it == watchers_.end()) continue;
      it->second.shownOnline.insert(account);
      if (auto p = it->second.peer.lock()) told.emplace_back(key, std::move(p));
    }
  }
  auto frame = ServiceFrame(0, online::PresenceChanged{{account, online}});
  for (auto& [key, peer] : told) peer->Deliver(frame);
}

online::RoomMessage Presence::Watch(const std::string& account, const std::shared_ptr<RoomPeer>& peer) {
  if (!friends_) return Result{ResultCode::NotAllowed, "this node has no friends lists"};
  auto list = friends_->FriendsOf(account);
  if (list.size() > online::RoomLimits::kMaxPresenceEntries) list.resize(online::RoomLimits::kMaxPresenceEntries);
  std::vector<std::string> onlineFriends;
  {
    std::lock_guard lock(mutex_);
    for (const auto& f : list) {
      if (online_.contains(f)) onlineFriends.push_back(f);
    }
  }
  // Online friends show as such only when their own list holds this account.
  std::set<std::string> shown;
  for (const auto& f : onlineFriends) {
    if (Lists(f, account)) shown.insert(f);
  }
  online::FriendsPresence answer;
  for (const auto& f : list) answer.friends.push_back({f, shown.contains(f)});
  std::lock_guard lock(mutex_);
  Watcher& w = watchers_[peer.get()];
  w.account = account;
  w.peer = peer;
  w.listed = std::set<std::string>(list.begin(), list.end());
  w.shownOnline = std::move(shown);
  return answer;
}

void Presence::Unwatch(const RoomPeer* peer) {
  std::lock_guard lock(mutex_);
  watchers_.erase(peer);
}

Result Presence::Send(const std::string& from, const std::string& to, const std::string& text) {
  if (to == from) return {ResultCode::BadRequest, "a message to oneself"};
  std::string body;
  const Kind kind = KindOf(text, &body);
  if (kind == Kind::Unknown) return {ResultCode::BadRequest, "not a kind of direct message"};
  const double now = clock_.NowFractional();
  const auto steadyNow = SteadyClock::now();
  if (messageLimiter_.Take(from, now)) return {ResultCode::RateLimited, "direct messages are sent too fast"};

  switch (kind) {
    case Kind::FriendRequest:
      if (requestLimiter_.Take(from, now)) return {ResultCode::RateLimited, "friend requests are sent too fast"};
      break;
    case Kind::Accepted:
    case Kind::Rejected: {
      std::lock_guard lock(mutex_);
      auto it = pendingRequests_.find(PairKey(to, from));
      if (it == pendingRequests_.end() || it->second <= steadyNow) {
        return {ResultCode::NotAllowed, "no friend request of that player to answer"};
      }
      pendingRequests_.erase(it);
      break;
    }
    case Kind::Challenge: {
      const auto json = nlohmann::json::parse(body, nullptr, false);
      if (!json.is_object() || !json.contains("senderID") || !json["senderID"].is_string()) {
        return {ResultCode::BadRequest, "a challenge is a JSON object with the sender's id"};
      }
      if (json["senderID"].get<std::string>() != from) {
        return {ResultCode::NotAllowed, "the challenge names another sender"};
      }
      [[fallthrough]];
    }
    case Kind::JoinGame:
    case Kind::RejectGame:
      if (!friends_) return {ResultCode::NotAllowed, "this node has no friends lists"};
      if (!Lists(to, from)) return {ResultCode::NotAllowed, "only the player's friends may send this"};
      break;
    case Kind::Unknown:
      break;
  }

  const std::uint64_t sentAt = NowMs();
  std::vector<std::shared_ptr<RoomPeer>> peers;
  bool kept = false;
  {
    std::lock_guard lock(mutex_);
    if (kind == Kind::FriendRequest) {
      if (pendingRequests_.size() >= kMaxPendingRequests) {
        std::erase_if(pendingRequests_, [&](const auto& kv) { return kv.second <= steadyNow; });
      }
      if (pendingRequests_.size() >= kMaxPendingRequests) return {ResultCode::ServerBusy, "too many open friend requests"};
      pendingRequests_[PairKey(from, to)] = steadyNow + settings_.keepFor;
    }
    if (auto it = online_.find(to); it != online_.end()) {
      for (const auto& w : it->second) {
        if (auto p = w.lock()) peers.push_back(std::move(p));
      }
    }
    if (peers.empty()) {
      using Pushed = DirectMessageQueue::PushResult;
      const Pushed pushed = queue_.Push(to, {from, text, sentAt, {}}, steadyNow);
      if (pushed == Pushed::StoreFull) return {ResultCode::ServerBusy, "too many messages are waiting here; try again later"};
      if (pushed != Pushed::Kept) return {ResultCode::TooLarge, "the player has too many messages waiting"};
      kept = true;
    }
  }
  if (kept) return {ResultCode::Ok, "kept until the player connects"};
  auto frame = ServiceFrame(0, online::DirectMessageReceived{from, text, sentAt, false});
  for (auto& p : peers) p->Deliver(frame);
  return {ResultCode::Ok, "delivered"};
}

}  // namespace zindle::server
