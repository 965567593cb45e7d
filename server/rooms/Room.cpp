#include "server/rooms/Room.h"

#include <algorithm>
#include <iostream>

#include "server/backend/GameResults.h"
#include "server/rooms/BatchedWriteStream.h"
#include "server/rooms/GameFollower.h"
#include "server/rooms/RoomContext.h"
#include "server/rooms/RoomPeer.h"

namespace zindle::server {

namespace net = boost::asio;
using online::ResultCode;

std::shared_ptr<const std::string> ServiceFrame(std::uint32_t requestId, online::RoomMessage message) {
  online::EncodedFrame encoded = online::EncodeFrame(online::Frame{requestId, std::move(message)});
  if (!encoded.Ok()) {
    std::cerr << "zindle-server: rooms: a service frame did not encode: " << encoded.error << "\n";
    return nullptr;
  }
  return std::make_shared<const std::string>(WireFrame(encoded.bytes));
}

namespace {

// Applies set-request changes (an empty value removes the key) to `table`.
void Apply(online::Properties& table, const online::Properties& changes) {
  for (const auto& [key, value] : changes) {
    if (value.empty()) {
      table.erase(key);
    } else {
      table.insert_or_assign(key, value);
    }
  }
}

}  // namespace

Room::Room(RoomContext& ctx, boost::asio::io_context& ioc, RoomKey key, online::RoomOptions options,
           online::Properties properties)
    : ctx_(ctx),
      strand_(net::make_strand(ioc)),
      key_(std::move(key)),
      options_(std::move(options)),
      properties_(std::move(properties)),
      timer_(strand_),
      follower_(std::make_unique<GameFollower>(key_.name, key_.space.substr(0, key_.space.find('\x1f')))) {}

Room::~Room() {
  for (const auto& [actor, m] : members_) ctx_.members.Remove(m.accountId, key_.name);
  ctx_.stats.members -= static_cast<std::int64_t>(members_.size());
  ctx_.stats.activeMembers -= static_cast<std::int64_t>(ActiveCount());
}

Room::Member* Room::Seat(const RoomPeer* session, std::uint32_t actor) {
  auto it = members_.find(actor);
  if (it == members_.end() || !it->second.active || it->second.owner != session) return nullptr;
  return &it->second;
}

Room::Member* Room::FindAccount(const std::string& accountId) {
  for (auto& [actor, m] : members_) {
    if (m.accountId == accountId) return &m;
  }
  return nullptr;
}

std::size_t Room::ActiveCount() const {
  std::size_t n = 0;
  for (const auto& [actor, m] : members_) n += m.active ? 1 : 0;
  return n;
}

online::MemberInfo Room::Info(const Member& m) const { return {m.actor, m.accountId, m.active, m.properties}; }

void Room::Send(const Member& member, const std::shared_ptr<const std::string>& frame) {
  if (!frame || !member.active) return;
  if (auto s = member.session.lock()) {
    s->Deliver(frame);
    ++ctx_.stats.messagesOut;
  }
}

void Room::Broadcast(const std::shared_ptr<const std::string>& frame, std::uint32_t except) {
  for (const auto& [actor, m] : members_) {
    if (actor != except) Send(m, frame);
  }
}

void Room::Answer(const std::shared_ptr<RoomPeer>& session, std::uint32_t requestId, ResultCode code,
                  std::string message) {
  if (auto frame = ServiceFrame(requestId, online::Result{code, std::move(message)})) session->Deliver(frame);
}

void Room::TakeSeat(const std::shared_ptr<RoomPeer>& session, Member& member) {
  member.active = true;
  member.session = session;
  member.owner = session.get();
  ++ctx_.stats.activeMembers;
}

void Room::SendJoined(const std::shared_ptr<RoomPeer>& session, const Member& member, std::uint32_t requestId,
                      bool created, bool rejoined) {
  online::JoinedRoom joined{key_.name, member.actor, created, rejoined, master_, options_, properties_, {}};
  for (const auto& [actor, m] : members_) joined.members.push_back(Info(m));
  if (auto frame = ServiceFrame(requestId, std::move(joined))) session->Deliver(frame);
  for (const CachedEvent& e : cache_) session->Deliver(e.frame);
  session->JoinDone(JoinResult{requestId, ResultCode::Ok, {}, shared_from_this(), member.actor});
}

void Room::Create(std::shared_ptr<RoomPeer> session, std::uint32_t requestId, std::string accountId,
                  online::Properties memberProperties) {
  RoomListing listing{key_, 0, 1, options_.maxMembers, options_.open, options_.visible, {}};
  for (const auto& name : options_.lobbyProperties) {
    if (auto it = properties_.find(name); it != properties_.end()) listing.lobbyProperties.insert(*it);
  }
  creating_ = true;
  ctx_.directoryCalls.Ask(
      strand_, [self = shared_from_this(), listing](RoomDirectory& d) mutable { return d.Add(self, listing); },
      [self = shared_from_this(), session = std::move(session), requestId, accountId = std::move(accountId),
       props = std::move(memberProperties)](AddOutcome outcome) mutable {
        self->Created(outcome, std::move(session), requestId, std::move(accountId), std::move(props));
      });
}

void Room::Created(AddOutcome outcome, std::shared_ptr<RoomPeer> session, std::uint32_t requestId,
                   std::string accountId, online::Properties memberProperties) {
  creating_ = false;
  // Joins that found the room while it was being registered are answered once it is (or is not).
  struct Replay {
    Room* room;
    ~Replay() {
      auto waiting = std::move(room->waiting_);
      for (auto& [s, r] : waiting) room->Join(std::move(s), std::move(r));
    }
  } replay{this};
  switch (outcome) {
    case AddOutcome::NameTaken:
      return session->JoinDone(JoinResult{requestId, ResultCode::RoomNameTaken, "a room of that name exists", nullptr, 0});
    case AddOutcome::Full:
      return session->JoinDone(JoinResult{requestId, ResultCode::ServerBusy, "this node holds as many rooms as it may", nullptr, 0});
    case AddOutcome::Unavailable:
      return session->JoinDone(
          JoinResult{requestId, ResultCode::ServerBusy, kDirectoryNotAnswering, nullptr, 0});
    case AddOutcome::Added:
      break;
  }
  registered_ = true;
  Member& m = members_[nextActor_];
  m.actor = nextActor_++;
  m.accountId = std::move(accountId);
  m.properties = std::move(memberProperties);
  ++ctx_.stats.members;
  ctx_.members.Add(m.accountId, key_.name);
  TakeSeat(session, m);
  master_ = m.actor;
  SendJoined(session, m, requestId, true, false);
}

void Room::Join(std::shared_ptr<RoomPeer> session, JoinRequest request) {
  auto fail = [&](ResultCode code, std::string message) {
    session->JoinDone(JoinResult{request.requestId, code, std::move(message), nullptr, 0});
  };
  if (creating_) {
    waiting_.emplace_back(std::move(session), std::move(request));
    return;
  }
  if (gone_ || !registered_) return fail(ResultCode::RoomNotFound, "no room of that name");
  Member* existing = FindAccount(request.accountId);

  if (request.kind == JoinKind::Rejoin) {
    if (!existing) return fail(ResultCode::NoInactiveSeat, "this account has no seat in the room");
    if (existing->active) {
      // The old connection has not been noticed as gone yet: the new one takes the seat over.
      if (auto old = existing->session.lock()) old->Kick(online::RoomCloseCode::Replaced, "the seat was rejoined elsewhere");
      Deactivate(*existing);
    }
    TakeSeat(session, *existing);
    existing->expires = {};
    ElectMaster(existing->actor);
    SendJoined(session, *existing, request.requestId, false, true);
    Broadcast(ServiceFrame(0, online::MemberJoined{Info(*existing), true}), existing->actor);
    Reschedule();
    Publish();
    return;
  }

  if (existing) {
    if (existing->active) return fail(ResultCode::AlreadyActive, "this account is in the room already");
    return fail(ResultCode::InactiveSeatExists, "this account has an inactive seat in the room: rejoin it");
  }
  if (!options_.open) return fail(ResultCode::RoomClosed, "the room is closed");
  if (request.kind == JoinKind::Random && !options_.visible) return fail(ResultCode::RoomClosed, "the room is hidden");
  if (members_.size() >= options_.maxMembers) return fail(ResultCode::RoomFull, "the room is full");

  Member& m = members_[nextActor_];
  m.actor = nextActor_++;
  m.accountId = std::move(request.accountId);
  m.properties = std::move(request.memberProperties);
  ++ctx_.stats.members;
  ctx_.members.Add(m.accountId, key_.name);
  TakeSeat(session, m);
  emptySince_.reset();
  ElectMaster(m.actor);
  Publish();  // the seat count is on its way to the directory before anyone hears of the seat
  SendJoined(session, m, request.requestId, false, false);
  Broadcast(ServiceFrame(0, online::MemberJoined{Info(m), false}), m.actor);
  Reschedule();
}

void Room::Leave(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor, bool becomeInactive,
                 std::uint32_t requestId) {
  Member* m = Seat(session.get(), actor);
  const bool inactive = becomeInactive && options_.playerTtlMs > 0;
  if (auto frame = ServiceFrame(requestId, online::LeftRoom{inactive})) session->Deliver(frame);
  if (!m) return;
  if (inactive) {
    Deactivate(*m);
  } else {
    RemoveForGood(actor);
  }
  Reschedule();
  Publish();
}

void Room::Dropped(const RoomPeer* session, std::uint32_t actor) {
  Member* m = Seat(session, actor);
  if (!m) return;
  if (options_.playerTtlMs > 0) {
    Deactivate(*m);
  } else {
    RemoveForGood(actor);
  }
  Reschedule();
  Publish();
}

void Room::Deactivate(Member& m) {
  if (!m.active) return;
  m.active = false;
  m.session.reset();
  m.owner = nullptr;
  m.expires = Clock::now() + std::chrono::milliseconds(options_.playerTtlMs);
  --ctx_.stats.activeMembers;
  Broadcast(ServiceFrame(0, online::MemberLeft{m.actor, true}));
  ElectMaster();
}

void Room::RemoveForGood(std::uint32_t actor) {
  auto it = members_.find(actor);
  if (it == members_.end()) return;
  if (it->second.active) --ctx_.stats.activeMembers;
  --ctx_.stats.members;
  ctx_.members.Remove(it->second.accountId, key_.name);
  members_.erase(it);
  if (options_.dropCachedEventsOnLeave) DropCachedEvents(actor, 0, true);
  Broadcast(ServiceFrame(0, online::MemberLeft{actor, false}));
  ElectMaster();
  if (members_.empty()) emptySince_ = Clock::now();
}

void Room::ElectMaster(std::uint32_t quiet) {
  auto current = members_.find(master_);
  if (current != members_.end() && current->second.active) return;
  std::uint32_t next = 0;
  for (const auto& [actor, m] : members_) {
    if (m.active) {
      next = actor;
      break;
    }
  }
  if (next == master_) return;
  const std::uint32_t previous = master_;
  master_ = next;
  if (next != 0) Broadcast(ServiceFrame(0, online::MasterChanged{next, previous}), quiet);
}

void Room::SetRoomProperties(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor,
                             const online::Properties& changes, std::uint32_t requestId) {
  if (!Seat(session.get(), actor)) return;
  online::Properties next = properties_;
  Apply(next, changes);
  std::string why;
  if (!online::PropertiesWithinLimits(next, false, &why)) return Answer(session, requestId, ResultCode::TooLarge, why);
  properties_ = std::move(next);
  Broadcast(ServiceFrame(0, online::RoomPropertiesChanged{actor, changes}));
  for (const auto& name : options_.lobbyProperties) {
    if (changes.contains(name)) return Publish();
  }
}

void Room::SetMemberProperties(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor,
                               const online::Properties& changes, std::uint32_t requestId) {
  Member* m = Seat(session.get(), actor);
  if (!m) return;
  online::Properties next = m->properties;
  Apply(next, changes);
  std::string why;
  if (!online::PropertiesWithinLimits(next, false, &why)) return Answer(session, requestId, ResultCode::TooLarge, why);
  m->properties = std::move(next);
  Broadcast(ServiceFrame(0, online::MemberPropertiesChanged{actor, changes}));
}

void Room::DropCachedEvents(std::uint32_t sender, std::uint8_t code, bool allCodes) {
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->sender == sender && (allCodes || it->code == code)) {
      cacheBytes_ -= WireMessage(*it->frame).size();
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

void Room::RaiseEvent(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor, const online::RaiseEvent& e,
                      std::uint32_t requestId) {
  if (!Seat(session.get(), actor)) return;
  if (e.caching == online::EventCaching::RemoveFromRoomCache) return DropCachedEvents(actor, e.code, e.code == 0);
  auto frame = ServiceFrame(0, online::EventReceived{e.code, actor, e.payload});
  if (!frame) return;
  Follow(members_.at(actor), e);
  if (e.caching == online::EventCaching::AddToRoomCache) {
    const std::size_t bytes = WireMessage(*frame).size();
    if (cache_.size() >= ctx_.settings.maxCachedEvents || cacheBytes_ + bytes > ctx_.settings.maxCachedBytes) {
      return Answer(session, requestId, ResultCode::TooLarge, "the room's event cache is full");
    }
    cache_.push_back(CachedEvent{actor, e.code, frame});
    cacheBytes_ += bytes;
  }
  switch (e.receivers) {
    case online::Receivers::Others: Broadcast(frame, actor); break;
    case online::Receivers::All: Broadcast(frame); break;
    case online::Receivers::MasterClient:
      if (auto it = members_.find(master_); it != members_.end()) Send(it->second, frame);
      break;
    case online::Receivers::List: {
      std::vector<std::uint32_t> sent;
      for (std::uint32_t target : e.targets) {
        if (std::find(sent.begin(), sent.end(), target) != sent.end()) continue;  // each receiver once
        sent.push_back(target);
        if (auto it = members_.find(target); it != members_.end()) Send(it->second, frame);
      }
      break;
    }
  }
}

void Room::Follow(const Member& sender, const online::RaiseEvent& e) {
  auto active = [this](const std::string& account) {
    const Member* m = FindAccount(account);
    return m && m->active;
  };
  auto record = follower_->OnEvent(GameFollower::Sender{sender.actor, sender.accountId, sender.actor == master_}, e.code,
                                   e.payload, active, ctx_.clock.NowFractional());
  if (!record) return;
  GameResultRecorder* recorder = ProcessGameResultRecorder();
  if (!recorder) {
    // The rooms run without a backend in this process (--only rooms): nobody to credit.
    std::cerr << "zindle-server: rooms: game " << record->gameId << " ended; no backend in this process records it\n";
    return;
  }
  try {
    for (const auto& o : recorder->RecordOnlineGame(*record)) {
      std::cerr << "zindle-server: rooms: game " << record->gameId << ": account " << o.accountId << " "
                << (o.recorded ? "credited" : "not credited (" + o.refusal + ")") << "\n";
    }
  } catch (const std::exception& ex) {
    std::cerr << "zindle-server: rooms: game " << record->gameId << " was not recorded: " << ex.what() << "\n";
  }
}

void Room::SetMaster(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor, std::uint32_t target,
                     std::uint32_t requestId) {
  if (!Seat(session.get(), actor)) return;
  if (actor != master_) return Answer(session, requestId, ResultCode::NotAllowed, "only the master hands the role on");
  auto it = members_.find(target);
  if (it == members_.end() || !it->second.active) {
    return Answer(session, requestId, ResultCode::InvalidTarget, "no active member with that actor number");
  }
  const std::uint32_t previous = master_;
  master_ = target;
  Broadcast(ServiceFrame(0, online::MasterChanged{target, previous}));
}

void Room::SetFlags(const std::shared_ptr<RoomPeer>& session, std::uint32_t actor, bool open, bool visible,
                    std::uint32_t /*requestId*/) {
  if (!Seat(session.get(), actor)) return;
  options_.open = open;
  options_.visible = visible;
  Broadcast(ServiceFrame(0, online::RoomFlagsChanged{actor, open, visible}));
  Publish();
}

void Room::Publish() {
  if (!registered_ || gone_) return;
  RoomListing listing{key_, 0, static_cast<std::uint8_t>(members_.size()), options_.maxMembers, options_.open,
                      options_.visible, {}};
  for (const auto& name : options_.lobbyProperties) {
    if (auto it = properties_.find(name); it != properties_.end()) listing.lobbyProperties.insert(*it);
  }
  // One update at a time is on its way to the directory; the newest waits behind it and
  // replaces any older one still waiting.
  unpublished_ = std::move(listing);
  if (!publishing_) PublishNext();
}

void Room::PublishNext() {
  if (gone_) {
    publishing_ = false;
    return Unregister();
  }
  if (!unpublished_) {
    publishing_ = false;
    return;
  }
  publishing_ = true;
  RoomListing listing = std::move(*unpublished_);
  unpublished_.reset();
  ctx_.directoryCalls.Ask(
      strand_,
      [self = shared_from_this(), listing = std::move(listing)](RoomDirectory& d) {
        d.Update(self.get(), listing);
        return true;
      },
      [self = shared_from_this()](bool) { self->PublishNext(); });
}

void Room::Unregister() {
  ctx_.directoryCalls.Tell([self = shared_from_this(), key = key_](RoomDirectory& d) { d.Remove(self.get(), key); });
}

void Room::Reschedule() {
  if (gone_) return;
  std::optional<Clock::time_point> next;
  for (const auto& [actor, m] : members_) {
    if (!m.active && (!next || m.expires < *next)) next = m.expires;
  }
  if (members_.empty()) {
    if (!emptySince_) emptySince_ = Clock::now();
    const auto t = *emptySince_ + std::chrono::milliseconds(options_.emptyRoomTtlMs);
    if (!next || t < *next) next = t;
  }
  if (!next) {
    if (armedFor_) timer_.cancel();
    armedFor_.reset();
    return;
  }
  if (armedFor_ && *armedFor_ == *next) return;
  armedFor_ = next;
  timer_.expires_at(*next);
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) self->OnTimer();
  });
}

void Room::OnTimer() {
  armedFor_.reset();
  if (gone_) return;
  const auto now = Clock::now();
  std::vector<std::uint32_t> expired;
  for (const auto& [actor, m] : members_) {
    if (!m.active && m.expires <= now) expired.push_back(actor);
  }
  for (std::uint32_t actor : expired) RemoveForGood(actor);
  if (members_.empty() && emptySince_ && *emptySince_ + std::chrono::milliseconds(options_.emptyRoomTtlMs) <= now) {
    return Close();
  }
  Reschedule();
  Publish();
}

void Room::Close() {
  gone_ = true;
  timer_.cancel();
  armedFor_.reset();
  unpublished_.reset();
  // After an update still on its way (PublishNext does it then), so the row cannot come back.
  if (!publishing_) Unregister();
}

}  // namespace zindle::server
