/*
 * Forwards sealed voice datagrams between the members of a room's channel, over UDP or over a
 * stream peer. Both ways in meet in HandleFrom, which lets a Join open a session and checks every
 * other datagram against its session's key and sequence numbers before acting on it. Sessions and
 * channels refer to each other by id and key: each id in a channel's member list must have a
 * session, or the lookups with at() throw. Datagrams, timers and closing peers are all handled on
 * one strand, which is why these maps need no lock. A sweep each second removes idle sessions and
 * accounts that are no longer in the room.
 */
#include "server/voice/VoiceRelay.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>

namespace zindle::server {

namespace asio = boost::asio;
using asio::ip::udp;
using voice::PacketType;

// Binding happens here with the throwing calls, so a relay that exists has its port. Socket and
// timer are built on the strand, so their handlers run there too.
VoiceRelay::VoiceRelay(asio::io_context& ioc, const WallClock& clock, VoiceTokenSigner signer,
                       const std::string& bindAddress, std::uint16_t port, VoiceRelayLimits limits)
    : ioc_(ioc),
      clock_(clock),
      signer_(std::move(signer)),
      limits_(limits),
      strand_(asio::make_strand(ioc)),
      socket_(strand_),
      sweepTimer_(strand_) {
  const udp::endpoint at(asio::ip::make_address(bindAddress), port);
  socket_.open(at.protocol());
  socket_.bind(at);
  socket_.non_blocking(true);
  // Read back from the socket, because port 0 lets the system choose.
  port_ = socket_.local_endpoint().port();
  joinTokens_ = limits_.joinsPerSecond;
  joinRefilled_ = Now();
}

VoiceRelay::~VoiceRelay() = default;

// Rates and idleness follow the steady clock; only the tokens' expiry reads the wall clock.
double VoiceRelay::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void VoiceRelay::Start() {
  // Posted rather than called, so that even the first receive is set up on the strand.
  asio::post(strand_, [this] {
    Receive();
    ScheduleSweep();
  });
}

void VoiceRelay::Stop() {
  asio::post(strand_, [this] {
    // Set before the cancel and close: a handler that was already queued sees the flag and does
    // not arm itself again.
    stopped_ = true;
    boost::system::error_code ec;
    sweepTimer_.cancel();
    socket_.close(ec);
  });
}

void VoiceRelay::Receive() {
  if (stopped_) return;
  // buffer_ and from_ are shared by all receives, so only one may be pending. The next starts
  // after Handle is done with the span into the buffer.
  socket_.async_receive_from(asio::buffer(buffer_), from_, [this](const boost::system::error_code& ec, std::size_t n) {
    // Closing the socket ends the loop with operation_aborted. After other errors there is nothing
    // to handle, but the loop goes on.
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (!ec) {
      stats_.received.fetch_add(1, std::memory_order_relaxed);
      try {
        Handle(std::span<const std::uint8_t>(buffer_.data(), n), from_);
      } catch (const std::exception& e) {
        // One bad datagram never ends the relay.
        stats_.dropped.fetch_add(1, std::memory_order_relaxed);
        std::cerr << "zindle-server: voice datagram dropped: " << e.what() << "\n";
      }
    }
    Receive();
  });
}

void VoiceRelay::ScheduleSweep() {
  if (stopped_) return;
  sweepTimer_.expires_after(std::chrono::seconds(1));
  sweepTimer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopped_) return;
    Sweep();
    ScheduleSweep();
  });
}

void VoiceRelay::Sweep() {
  const double now = Now();
  // Ids are collected first, because Remove erases from sessions_ and would invalidate the loop
  // over it.
  std::vector<std::uint64_t> gone;
  for (const auto& [id, s] : sessions_) {
    if (now - s.lastSeen > limits_.idleSeconds) {
      gone.push_back(id);
      continue;
    }
    // The token was checked against the room only at the join. Asking again here is what cuts off
    // someone who has left the room since, on the next sweep.
    if (membership_) {
      const auto& channel = channels_.at(s.channel);
      if (!membership_->IsMember(s.account, channel.room)) gone.push_back(id);
    }
  }
  for (std::uint64_t id : gone) Remove(id);
}

// Tells new sequence numbers from repeated ones while allowing some reordering. Bit n of
// seenWindow stands for highestSeq - n. After 10, number 13 shifts the window by 3 and sets bit 0;
// a late 11 is then 2 back, passes once and sets bit 2, and a second 11 is refused. Numbers 64 or
// more behind are refused unseen.
bool VoiceRelay::AcceptSeq(Session& s, std::uint32_t seq) {
  if (seq > s.highestSeq) {
    const std::uint32_t shift = seq - s.highestSeq;
    // Shifting a 64-bit value by 64 or more is undefined in C++, so a large jump starts a new
    // window with only the new number in it.
    s.seenWindow = shift >= 64 ? 1 : (s.seenWindow << shift) | 1;
    s.highestSeq = seq;
    return true;
  }
  const std::uint32_t back = s.highestSeq - seq;
  if (back >= 64 || (s.seenWindow & (std::uint64_t{1} << back))) return false;
  s.seenWindow |= std::uint64_t{1} << back;
  return true;
}

// A token bucket refilled by elapsed time: at 50 packets per second, 0.1 seconds add 5 tokens, but
// never beyond the burst. Refilling on demand needs no timer per session.
bool VoiceRelay::TakeToken(Session& s, double now) {
  s.tokens = std::min(limits_.burst, s.tokens + (now - s.refilled) * limits_.packetsPerSecond);
  s.refilled = now;
  if (s.tokens < 1) return false;
  s.tokens -= 1;
  return true;
}

void VoiceRelay::SendTo(const Route& to, const voice::Bytes& datagram) {
  // A peer id other than 0 marks a stream route. The relay holds the connection only weakly, so
  // one that has closed shows up here as a failed lock and counts as a drop.
  if (to.peerId != 0) {
    if (auto peer = to.peer.lock()) {
      peer->Deliver(datagram);
    } else {
      stats_.dropped.fetch_add(1, std::memory_order_relaxed);
    }
    return;
  }
  boost::system::error_code ec;
  // Non-blocking: a full socket buffer drops the datagram, as the network would.
  socket_.send_to(asio::buffer(datagram), to.udp, 0, ec);
  if (ec) stats_.dropped.fetch_add(1, std::memory_order_relaxed);
}

void VoiceRelay::Send(Session& to, PacketType type, std::span<const std::uint8_t> body) {
  // Each receiver has its own key and outgoing sequence, so the same body must be sealed anew for
  // each. The number goes up before use and also for datagrams that are then dropped.
  SendTo(to.route, voice::Seal(type, to.id, ++to.outSeq, body, to.key));
}

// The list includes the receiver itself and follows the order of channel.members.
void VoiceRelay::SendRoster(Session& to, const Channel& channel) {
  std::vector<voice::RosterEntry> entries;
  for (std::uint64_t id : channel.members) {
    const Session& m = sessions_.at(id);
    entries.push_back({m.participant, m.flags, m.energy, m.account});
  }
  Send(to, PacketType::Roster, voice::EncodeRoster(entries));
}

void VoiceRelay::BroadcastRoster(const std::string& channelKey) {
  auto it = channels_.find(channelKey);
  if (it == channels_.end()) return;
  // The cost grows with the square of the channel: 8 members mean 8 datagrams of 8 entries each.
  // Callers therefore broadcast only when something has changed.
  for (std::uint64_t id : it->second.members) SendRoster(sessions_.at(id), it->second);
}

void VoiceRelay::Remove(std::uint64_t sessionId) {
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return;
  // A copy, since the original goes away with the session in the next line while the channel is
  // still to be found by it.
  const std::string key = it->second.channel;
  sessions_.erase(it);
  stats_.sessions.store(sessions_.size(), std::memory_order_relaxed);
  auto ch = channels_.find(key);
  if (ch == channels_.end()) return;
  std::erase(ch->second.members, sessionId);
  // An empty channel goes with its memory of participant ids, so numbering starts afresh when the
  // room is used again.
  if (ch->second.members.empty()) {
    channels_.erase(ch);
    return;
  }
  BroadcastRoster(key);
}

void VoiceRelay::Handle(std::span<const std::uint8_t> datagram, const udp::endpoint& from) {
  Route route;
  route.udp = from;
  HandleFrom(datagram, route);
}

// The way in for stream peers, callable from outside the strand. The datagram moves into the
// posted handler, which keeps the bytes alive while HandleFrom reads them. peerId must not be 0,
// or SendTo would take the route for UDP.
void VoiceRelay::Receive(voice::Bytes datagram, std::weak_ptr<VoicePeer> peer, std::uint64_t peerId) {
  asio::post(strand_, [this, datagram = std::move(datagram), peer = std::move(peer), peerId] {
    if (stopped_) return;
    stats_.received.fetch_add(1, std::memory_order_relaxed);
    Route route;
    route.peer = peer;
    route.peerId = peerId;
    try {
      HandleFrom(datagram, route);
    } catch (const std::exception& e) {
      stats_.dropped.fetch_add(1, std::memory_order_relaxed);
      std::cerr << "zindle-server: voice frame dropped: " << e.what() << "\n";
    }
  });
}

void VoiceRelay::PeerClosed(std::uint64_t peerId) {
  asio::post(strand_, [this, peerId] {
    if (stopped_) return;
    std::vector<std::uint64_t> gone;
    // Compares the latest route, so a member who has since been heard over UDP or another
    // connection keeps the session.
    for (const auto& [id, s] : sessions_)
      if (s.route.peerId == peerId) gone.push_back(id);
    for (std::uint64_t id : gone) Remove(id);
  });
}

void VoiceRelay::HandleFrom(std::span<const std::uint8_t> datagram, const Route& from) {
  const auto h = voice::Peek(datagram);
  if (!h) {
    stats_.dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // A Join is handled apart because its session, and with it the key to check against, may not
  // exist yet.
  if (h->type == PacketType::Join) {
    HandleJoin(*h, datagram, from);
    return;
  }
  // The order of the checks below matters: AcceptSeq changes the window, so it may run only after
  // Verify, or a forged high number would shut out the member's real datagrams.
  auto it = sessions_.find(h->session);
  // Unknown sessions and forged or replayed datagrams get no answer at all.
  if (it == sessions_.end() || !voice::Verify(datagram, it->second.key) || !AcceptSeq(it->second, h->seq)) {
    stats_.dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Session& s = it->second;
  const double now = Now();
  // Reached only by verified datagrams, so nothing else can keep a session alive or redirect its
  // route.
  s.lastSeen = now;
  s.route = from;  // a member whose address changed (NAT), or who fell back to the stream, is followed
  switch (h->type) {
    case PacketType::Audio: {
      const auto audio = voice::DecodeAudio(h->body, false);
      if (!audio || !TakeToken(s, now)) {
        stats_.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      const std::uint8_t before = s.flags;
      // The mute bit is kept from the last Ping and only the speaking bit is taken from the audio,
      // so an audio packet cannot unmute its sender.
      s.flags = static_cast<std::uint8_t>((s.flags & voice::kFlagSelfMuted) | (audio->flags & voice::kFlagSpeaking));
      s.energy = audio->energy;
      // The XOR leaves the speaking bit set only if it changed, so the roster goes out when speech
      // starts or stops and not with every packet.
      if ((before ^ s.flags) & voice::kFlagSpeaking) BroadcastRoster(s.channel);
      if (s.flags & voice::kFlagSelfMuted) return;
      voice::AudioBody out = *audio;
      // The sender id comes from the session and not from the datagram, so nobody can speak under
      // another member's id.
      out.sender = s.participant;
      out.flags = s.flags;
      const voice::Bytes body = voice::EncodeAudio(out, true);
      const Channel& channel = channels_.at(s.channel);
      for (std::uint64_t id : channel.members) {
        if (id == s.id) continue;
        Session& r = sessions_.at(id);
        if (r.mutedPeers.count(s.participant)) continue;
        Send(r, PacketType::AudioForward, body);
        stats_.forwarded.fetch_add(1, std::memory_order_relaxed);
      }
      return;
    }
    case PacketType::Ping: {
      // A ping of another size gets no answer, though it has already refreshed lastSeen above.
      if (h->body.size() != 1) return;
      const std::uint8_t before = s.flags;
      s.flags = static_cast<std::uint8_t>(h->body[0] & (voice::kFlagSelfMuted | voice::kFlagSpeaking));
      if (s.flags & voice::kFlagSelfMuted) s.flags = voice::kFlagSelfMuted;  // a muted member does not speak
      if (!(s.flags & voice::kFlagSpeaking)) s.energy = 0;
      // A change goes to the whole channel, the sender included. Otherwise the roster answers the
      // sender alone, which also makes up for an earlier roster lost on the way.
      if (before != s.flags) {
        BroadcastRoster(s.channel);
      } else {
        SendRoster(s, channels_.at(s.channel));
      }
      return;
    }
    case PacketType::MutePeer: {
      const auto mute = voice::DecodeMutePeer(h->body);
      if (!mute) return;
      if (mute->second) {
        // The cap bounds the memory one member can claim; at the limit further mutes are ignored
        // without an answer, while unmuting still works.
        if (s.mutedPeers.size() < voice::kMaxParticipants * 4) s.mutedPeers.insert(mute->first);
      } else {
        s.mutedPeers.erase(mute->first);
      }
      return;
    }
    case PacketType::Leave:
      // This destroys the session s refers to, so s must not be used afterwards.
      Remove(s.id);
      return;
    default:
      stats_.dropped.fetch_add(1, std::memory_order_relaxed);
      return;
  }
}

void VoiceRelay::HandleJoin(const voice::Header& h, std::span<const std::uint8_t> datagram, const Route& from) {
  const double now = Now();
  // One bucket for joins from everyone, holding at most one second's worth: with 20 joins per
  // second, 20 may come at once and the next waits 0.05 seconds. A limit below 1 admits nobody,
  // since the bucket never reaches a whole token.
  joinTokens_ = std::min(limits_.joinsPerSecond, joinTokens_ + (now - joinRefilled_) * limits_.joinsPerSecond);
  joinRefilled_ = now;
  // Charged before any token is verified, so the limit also bounds signature checks and refusals.
  // Joins above it get no answer.
  if (joinTokens_ < 1) {
    stats_.dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  joinTokens_ -= 1;
  auto refuse = [&](voice::RefusedReason reason) {
    stats_.refused.fetch_add(1, std::memory_order_relaxed);
    SendTo(from, voice::MakeRefused(reason));
  };
  const std::string_view token(reinterpret_cast<const char*>(h.body.data()), h.body.size());
  // The session id must be the one derived from the token. The same token therefore leads to the
  // same session, which is how a repeated join is recognised below.
  if (token.empty() || token.size() > voice::kMaxToken || voice::SessionIdOf(token) != h.session)
    return refuse(voice::RefusedReason::Malformed);
  VoiceClaims claims;
  switch (signer_.Verify(token, clock_.NowSeconds(), claims)) {
    case VoiceTokenStatus::Valid:
      break;
    case VoiceTokenStatus::Expired:
      return refuse(voice::RefusedReason::Expired);
    case VoiceTokenStatus::Malformed:
      return refuse(voice::RefusedReason::Malformed);
    case VoiceTokenStatus::BadSignature:
      return refuse(voice::RefusedReason::Forged);
  }
  const voice::SessionKey key = signer_.SessionKeyOf(token);
  // The token alone is not enough: the datagram must also be sealed with the key derived from it.
  if (!voice::Verify(datagram, key)) return refuse(voice::RefusedReason::Forged);
  if (membership_ && !membership_->IsMember(claims.accountId, claims.room))
    return refuse(voice::RefusedReason::NotMember);

  // The title is part of the key, so equal room names in two titles stay apart. The line break
  // keeps title "ab" with room "c" distinct from title "a" with room "bc".
  const std::string channelKey = claims.title + "\n" + claims.room;
  if (auto existing = sessions_.find(h.session); existing != sessions_.end()) {
    // The same token again (a lost answer): the same session, answered again.
    Session& s = existing->second;
    // The retry needs a fresh sequence number; an exact copy of the first join gets no answer.
    if (!AcceptSeq(s, h.seq)) return;
    s.route = from;
    s.lastSeen = now;
    Send(s, PacketType::Joined, voice::EncodeU16(s.participant));
    SendRoster(s, channels_.at(channelKey));
    return;
  }
  // Creates the channel if it is new, so the refusal for a full relay below has to erase it again
  // while it is empty.
  Channel& channel = channels_[channelKey];
  channel.room = claims.room;
  // A member joining again (a new token, another device) is one participant: the old session goes
  // and the new one keeps its participant id.
  std::uint16_t participant = 0;
  // The new session takes the old one's place in the roster: if B of A, B, C joins again, place is
  // 1 and the order stays. Others go to the end.
  std::size_t place = channel.members.size();
  for (std::size_t i = 0; i < channel.members.size(); ++i) {
    const std::uint64_t id = channel.members[i];
    if (sessions_.at(id).account == claims.accountId) {
      participant = sessions_.at(id).participant;
      // Erased directly and not through Remove, which would delete a channel left empty, and with
      // it the one channel refers to, and would broadcast a roster without this member.
      sessions_.erase(id);
      channel.members.erase(channel.members.begin() + static_cast<std::ptrdiff_t>(i));
      place = i;
      break;
    }
  }
  // Someone replacing an old session skips both limits, since that session has just freed its
  // place.
  if (participant == 0 && (channel.members.size() >= voice::kMaxParticipants || sessions_.size() >= limits_.maxSessions)) {
    if (channel.members.empty()) channels_.erase(channelKey);
    return refuse(voice::RefusedReason::Full);
  }
  if (participant == 0) {
    // An account that left and came back gets its former id while the channel lasts. Mutes are
    // stored by participant id, so they still apply to it.
    if (auto known = channel.participantOf.find(claims.accountId); known != channel.participantOf.end()) {
      participant = known->second;
    } else {
      // Accounts that came and went are forgotten once there are many of them.
      if (channel.participantOf.size() >= voice::kMaxParticipants * 8) {
        std::erase_if(channel.participantOf, [&](const auto& kv) {
          return std::none_of(channel.members.begin(), channel.members.end(),
                              [&](std::uint64_t id) { return sessions_.at(id).account == kv.first; });
        });
      }
      // The id 0 stands for "none found" above, so ids handed out must start above it.
      participant = channel.nextParticipant++;
      channel.participantOf[claims.accountId] = participant;
    }
  }
  Session s;
  s.id = h.session;
  s.account = claims.accountId;
  s.channel = channelKey;
  s.key = key;
  s.route = from;
  s.lastSeen = now;
  s.participant = participant;
  s.tokens = limits_.burst;
  s.refilled = now;
  // Marks the join's own number as seen, so that a repeat of this datagram fails AcceptSeq in the
  // branch for existing sessions.
  AcceptSeq(s, h.seq);
  auto& stored = sessions_.emplace(s.id, std::move(s)).first->second;
  // Session and member entry are both in place before anything is sent, because the roster looks
  // up every member with at().
  channel.members.insert(channel.members.begin() + static_cast<std::ptrdiff_t>(place), stored.id);
  stats_.sessions.store(sessions_.size(), std::memory_order_relaxed);
  // Sent ahead of the roster, so the new member can learn its own participant id before the list
  // that contains it.
  Send(stored, PacketType::Joined, voice::EncodeU16(stored.participant));
  BroadcastRoster(channelKey);
}

}  // namespace zindle::server
