#pragma once
// The voice relay: one UDP socket; members of a room's channel send it sealed Opus frames and it
// forwards each frame, sealed again under each receiver's own key, to the other members of that
// channel. A member joins with the voice token the backend gave it; everything else it sends is
// sealed with the token's session key, numbered, and checked against replays. Each sender is held
// to a packet rate; the relay tells every member of a channel who is in it, who speaks and who has
// muted themselves, and stops forwarding what a member asked not to hear. A client whose UDP does
// not get through sends the same datagrams over a WebSocket (`VoicePeer`); the relay treats them
// alike and answers each member on the way its last sealed datagram came. All state lives on one
// strand; nothing a datagram holds can reach another channel or stop the relay.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "chat/voicewire/VoiceWire.h"
#include "server/RoomMembership.h"
#include "server/voice/VoicePeer.h"
#include "server/backend/VoiceToken.h"
#include "server/net/WallClock.h"

namespace zindle::server {

struct VoiceRelayLimits {
  double packetsPerSecond = 60;  // a 20 ms stream sends 50
  double burst = 25;
  double joinsPerSecond = 200;  // joins cost a token check: bounded for the whole relay
  std::size_t maxSessions = 20000;
  double idleSeconds = 10;  // a member silent this long leaves the channel
};

struct VoiceRelayStats {
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> forwarded{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> refused{0};
  std::atomic<std::size_t> sessions{0};
};

class VoiceRelay {
 public:
  VoiceRelay(boost::asio::io_context& ioc, const WallClock& clock, VoiceTokenSigner signer, const std::string& bindAddress,
             std::uint16_t port, VoiceRelayLimits limits = {});
  ~VoiceRelay();

  std::uint16_t Port() const { return port_; }
  void Start();
  void Stop();
  // Set before Start; the relay then also refuses, and drops, members who left the room.
  void SetMembership(const RoomMembership* membership) { membership_ = membership; }
  const VoiceRelayStats& Stats() const { return stats_; }

  // One datagram from `from`, as the receive loop hands it over (also the benchmark's way in).
  void Handle(std::span<const std::uint8_t> datagram, const boost::asio::ip::udp::endpoint& from);
  // From any thread: one datagram that came over the stream connection `peerId`; the relay's
  // answers go back over it while it is the member's way in.
  void Receive(voice::Bytes datagram, std::weak_ptr<VoicePeer> peer, std::uint64_t peerId);
  // From any thread: the stream connection ended, and the members it carried leave.
  void PeerClosed(std::uint64_t peerId);

 private:
  // How a member is reached: its UDP address, or the stream connection it came on.
  struct Route {
    boost::asio::ip::udp::endpoint udp;
    std::weak_ptr<VoicePeer> peer;
    std::uint64_t peerId = 0;  // 0: UDP
  };
  struct Session {
    std::uint64_t id = 0;
    std::string account;
    std::string channel;
    voice::SessionKey key{};
    Route route;
    double lastSeen = 0;
    std::uint32_t highestSeq = 0;
    std::uint64_t seenWindow = 0;
    std::uint32_t outSeq = 0;
    std::uint16_t participant = 0;
    std::uint8_t flags = 0;
    std::uint8_t energy = 0;
    std::set<std::uint16_t> mutedPeers;
    double tokens = 0;
    double refilled = 0;
  };
  struct Channel {
    std::string room;
    std::vector<std::uint64_t> members;
    std::uint16_t nextParticipant = 1;
    // A member who leaves and comes back is the same participant for as long as the channel lasts.
    std::map<std::string, std::uint16_t, std::less<>> participantOf;
  };

  void Receive();
  void ScheduleSweep();
  void Sweep();
  void HandleFrom(std::span<const std::uint8_t> datagram, const Route& from);
  void HandleJoin(const voice::Header& h, std::span<const std::uint8_t> datagram, const Route& from);
  void SendTo(const Route& to, const voice::Bytes& datagram);
  bool AcceptSeq(Session& s, std::uint32_t seq);
  bool TakeToken(Session& s, double now);
  void Send(Session& to, voice::PacketType type, std::span<const std::uint8_t> body);
  void SendRoster(Session& to, const Channel& channel);
  void BroadcastRoster(const std::string& channelKey);
  void Remove(std::uint64_t sessionId);
  double Now() const;

  boost::asio::io_context& ioc_;
  const WallClock& clock_;
  VoiceTokenSigner signer_;
  VoiceRelayLimits limits_;
  const RoomMembership* membership_ = nullptr;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::steady_timer sweepTimer_;
  std::uint16_t port_ = 0;
  std::array<std::uint8_t, voice::kMaxDatagram + 1> buffer_{};
  boost::asio::ip::udp::endpoint from_;
  std::unordered_map<std::uint64_t, Session> sessions_;
  std::map<std::string, Channel> channels_;
  double joinTokens_ = 0;
  double joinRefilled_ = 0;
  bool stopped_ = false;
  VoiceRelayStats stats_;
};

}  // namespace zindle::server
