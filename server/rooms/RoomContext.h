#pragma once
// What every connection and room of the room service shares: its settings, the ticket checker,
// the room directory, the counters the operator sees and the room-creation limiter. Owned by the
// RoomService; sessions hold it by shared_ptr, rooms by reference (the directory inside it owns
// the rooms, so a room holding it back would never be freed).
#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "server/backend/SessionTicket.h"
#include "server/rooms/DirectoryQueue.h"
#include "server/net/RateLimiter.h"
#include "server/net/SpreadCounter.h"
#include "server/net/WallClock.h"
#include "server/rooms/JoinToken.h"
#include "server/rooms/Presence.h"
#include "server/rooms/RoomDirectory.h"
#include "server/rooms/RoomMembers.h"

namespace zindle::server {

struct RoomSettings {
  std::string region = "local";
  std::string node;  // this node's name (default: the host name)
  std::chrono::milliseconds silenceTimeout{10'000};
  std::chrono::milliseconds helloTimeout{10'000};
  RateLimit messages{200, 400};     // per connection
  RateLimit roomCreation{1, 10};    // per account
  std::size_t sendQueueBytes = 4 * 1024 * 1024;
  std::size_t maxRooms = 100'000;
  std::size_t maxConnections = 20'000;
  std::size_t maxCachedEvents = 1000;
  std::size_t maxCachedBytes = 1024 * 1024;
  DirectMessageSettings direct;  // direct messages between players
  std::chrono::milliseconds joinTokenLifetime{30'000};  // of a redirect's join token
  std::size_t directoryThreads = 4;  // for a directory that waits on a database
};

struct RoomStats {
  std::atomic<std::int64_t> connections{0};
  std::atomic<std::int64_t> members{0};        // seats, inactive ones included
  std::atomic<std::int64_t> activeMembers{0};
  // Added to by every connection's thread for each message: spread, so the adds never contend.
  SpreadCounter messagesIn;
  SpreadCounter messagesOut;
};

struct RoomContext {
  RoomContext(boost::asio::io_context& io, const WallClock& c, RoomSettings s, TicketSigner signer,
              std::unique_ptr<RoomDirectory> dir)
      : ioc(io), clock(c), settings(std::move(s)), tickets(std::move(signer)), directory(std::move(dir)),
        creationLimiter(settings.roomCreation), presence(c, settings.direct),
        directoryCalls(*directory, directory->Blocking() ? std::max<std::size_t>(1, settings.directoryThreads) : 0) {}
  boost::asio::io_context& ioc;
  const WallClock& clock;
  // Who holds a seat where, for the voice chat. Declared before the directory, so that it
  // outlives the rooms the directory owns.
  RoomMembers members;
  const RoomSettings settings;
  const TicketSigner tickets;
  std::unique_ptr<RoomDirectory> directory;
  RateLimiter creationLimiter;
  RoomStats stats;
  Presence presence;  // who is online, and the direct messages
  std::atomic<bool> stopping{false};
  // Signs and checks the join tokens of redirects between nodes (with the ticket secret).
  std::unique_ptr<const JoinTokenSigner> joinTokens;
  // Every call of the directory goes through here (last: it goes first, with the rooms its
  // queued calls still hold, while everything those rooms use is still there).
  DirectoryQueue directoryCalls;
};

}  // namespace zindle::server
