/*
 * Turns command-line options into a running room service and prints a running server's room
 * statistics for an operator. CLI11 writes the parsed options into the module's fields, and Create
 * must run after parsing, because it copies those fields, derives durations and the node name from
 * them, and picks a PostgreSQL or an in-memory directory. The directory then moves into the
 * RoomContext that the RoomService works on. With a shared directory one step waits until the
 * server listens: only then is the port known from which the node's address can be built. The
 * admin command takes another path and asks the server over HTTP.
 */
#include "server/rooms/RoomsModule.h"

#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <iostream>

#include "server/backend/TicketSecret.h"
#include "server/rooms/MemoryRoomDirectory.h"
#include "server/rooms/PgRoomDirectory.h"
#include "server/rooms/RoomService.h"

namespace zindle::server {

namespace {

// gethostname need not terminate a name it cuts short, so it gets one byte less than the zeroed
// buffer and the last byte stays a terminator. A failure or an empty name gives "node".
std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "node";
  return name;
}

// Asks a running server for its room statistics (GET /rooms/stats on loopback).
int PrintStats(const std::string& host, std::uint16_t port) {
  namespace beast = boost::beast;
  namespace net = boost::asio;
  try {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(5));
    net::ip::tcp::resolver resolver(ioc);
    stream.connect(resolver.resolve(host, std::to_string(port)));
    // The 11 is Beast's notation for HTTP/1.1, a version that requires the Host header set next.
    http::request<http::empty_body> req(http::verb::get, "/rooms/stats", 11);
    req.set(http::field::host, host);
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    if (res.result() != http::status::ok) {
      std::cerr << "zindle-server admin rooms: the server answered " << res.result_int() << ": " << res.body() << "\n";
      return 1;
    }
    // With false as the last argument a parse error does not throw but gives a discarded value.
    // That is not an object, so the one check below catches broken JSON as well as valid JSON of
    // another kind, such as an array.
    const auto stats = nlohmann::json::parse(res.body(), nullptr, false);
    if (!stats.is_object()) {
      std::cerr << "zindle-server admin rooms: the answer is not JSON\n";
      return 1;
    }
    // dump() writes each value as JSON: the number 12 prints as 12, while a string keeps its
    // quotes.
    for (const auto& [key, value] : stats.items()) std::cout << key << ": " << value.dump() << "\n";
    return 0;
  } catch (const std::exception& e) {
    // Failures to resolve, connect, write or read arrive here as exceptions and become exit code
    // 1, like the two error answers above.
    std::cerr << "zindle-server admin rooms: cannot reach " << host << ":" << port << ": " << e.what() << "\n";
    return 1;
  }
}

class RoomsModule final : public ServiceModule {
 public:
  std::string_view Name() const override { return "rooms"; }

  // CLI11 keeps references to these fields and writes to them while parsing, so the module must
  // live at least that long. capture_default_str copies the field's present value into the help
  // text, so the help follows the initializers without a second list of defaults.
  void AddOptions(CLI::App& app) override {
    auto& s = settings_;
    app.add_option("--region", s.region, "the region this room node serves")->capture_default_str();
    app.add_option("--node", s.node, "this room node's name (default: the host name)");
    app.add_option("--rooms-silence-seconds", silenceSeconds_, "drop a room connection silent this long")
        ->check(CLI::Range(0.2, 300.0))
        ->capture_default_str();
    app.add_option("--rooms-message-rate", s.messages.ratePerSecond, "messages per second per room connection (0: no limit)")
        ->capture_default_str();
    app.add_option("--rooms-message-burst", s.messages.burst, "messages a room connection may send at once")
        ->capture_default_str();
    app.add_option("--rooms-create-rate", s.roomCreation.ratePerSecond, "rooms per second an account may create (0: no limit)")
        ->capture_default_str();
    app.add_option("--rooms-create-burst", s.roomCreation.burst, "rooms an account may create at once")
        ->capture_default_str();
    // The accepted range is 65536 bytes (64 KiB) to 1073741824 bytes (1 GiB), both ends included.
    app.add_option("--rooms-send-queue-bytes", s.sendQueueBytes, "bytes waiting for a slow room client before it is cut")
        ->check(CLI::Range(std::size_t{64 * 1024}, std::size_t{1} << 30))
        ->capture_default_str();
    app.add_option("--rooms-max-rooms", s.maxRooms, "rooms this node holds at most")->capture_default_str();
    app.add_option("--rooms-max-connections", s.maxConnections, "room connections this node holds at most")
        ->capture_default_str();
    app.add_option("--rooms-message-queue-seconds", queueSeconds_,
                   "how long a direct message waits for a player who is not connected (0: not kept)")
        ->check(CLI::Range(0.0, 86400.0))
        ->capture_default_str();
    app.add_option("--rooms-message-queue-count", s.direct.maxQueuedPerAddressee,
                   "direct messages kept for one player at most")
        ->capture_default_str();
    app.add_option("--rooms-message-queue-bytes", s.direct.maxQueuedBytes,
                   "bytes of names and texts that the kept direct messages of all players take at most")
        ->check(CLI::Range(std::size_t{4096}, std::size_t{1} << 34))
        ->capture_default_str();
    app.add_option("--rooms-direct-rate", s.direct.messages.ratePerSecond, "direct messages per second per account")
        ->capture_default_str();
    app.add_option("--rooms-direct-burst", s.direct.messages.burst, "direct messages an account may send at once")
        ->capture_default_str();
    app.add_option("--rooms-friend-request-rate", s.direct.friendRequests.ratePerSecond,
                   "friend requests per second per account")
        ->capture_default_str();
    app.add_option("--rooms-friend-request-burst", s.direct.friendRequests.burst,
                   "friend requests an account may send at once")
        ->capture_default_str();
    // Leaving this empty selects the in-memory directory, and Create then reads none of the other
    // --directory options nor --node-url.
    app.add_option("--directory", directoryUrl_,
                   "keep the room directory in PostgreSQL (postgresql://...), shared by several room nodes");
    app.add_option("--directory-schema", directory_.schema, "PostgreSQL schema of the room directory")
        ->capture_default_str();
    app.add_option("--node-url", nodeUrl_,
                   "the address other nodes send clients to for this node's rooms (default: ws://<bind>:<port>/rooms)");
    // The ranges check each option by itself. How heartbeat and expiry relate can only be checked
    // once both are parsed, which Create does.
    app.add_option("--directory-heartbeat-seconds", heartbeatSeconds_, "how often this node beats in the shared directory")
        ->check(CLI::Range(0.05, 60.0))
        ->capture_default_str();
    app.add_option("--directory-expiry-seconds", expirySeconds_,
                   "a node silent this long in the shared directory is gone, with its rooms")
        ->check(CLI::Range(0.2, 600.0))
        ->capture_default_str();
    app.add_option("--directory-query-seconds", querySeconds_,
                   "the longest a query of the shared directory may take, lock waits included; a request that "
                   "runs out (or whose answer has not come a second later) answers ServerBusy")
        ->check(CLI::Range(0.05, 600.0))
        ->capture_default_str();
  }

  void AddAdminCommands(CLI::App& admin, const AdminContext&) override {
    auto* rooms = admin.add_subcommand("rooms", "show the room statistics of a running server");
    rooms->add_option("--host", adminHost_, "the server's address (it answers loopback clients only)")->capture_default_str();
    rooms->add_option("--port", adminPort_, "the server's port")->capture_default_str();
    // The callback runs during parsing. RuntimeError carries rc out of it as the exit code, so a
    // script can tell a failed query from a printed one.
    rooms->callback([this] {
      if (int rc = PrintStats(adminHost_, adminPort_); rc != 0) throw CLI::RuntimeError(rc);
    });
  }

  std::unique_ptr<Service> Create(const ServiceContext& ctx) override {
    // Works on a copy, so the derived node name and durations do not flow back into the parsed
    // options.
    RoomSettings s = settings_;
    if (s.node.empty()) s.node = HostName();
    // Options are given in seconds with fractions, settings hold whole milliseconds: 2.5 becomes
    // 2500, and anything below a millisecond is cut off.
    s.silenceTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(silenceSeconds_ * 1000));
    s.direct.keepFor = std::chrono::milliseconds(static_cast<std::int64_t>(queueSeconds_ * 1000));
    const std::string secret = LoadTicketSecret(ctx.dataDir, ctx.secretFile);
    TicketSigner signer(secret);
    std::unique_ptr<RoomDirectory> directory;
    PgRoomDirectory* shared = nullptr;
    if (!directoryUrl_.empty()) {
      // A node must be able to miss a beat without being taken for gone. The defaults pass, as 2 *
      // 2 = 4 is not above 10; a heartbeat of 6 with an expiry of 10 gives 12 and stops the start
      // with this error.
      if (heartbeatSeconds_ * 2 > expirySeconds_) {
        throw std::runtime_error("--directory-expiry-seconds must be at least twice --directory-heartbeat-seconds");
      }
      // Node, region and room limit are taken from the room settings, so directory and service
      // agree on them. This has to follow the host name fallback above, or the directory would get
      // an empty node name.
      PgDirectorySettings d = directory_;
      d.url = directoryUrl_;
      d.node = s.node;
      d.region = s.region;
      d.maxRooms = s.maxRooms;
      d.connections = s.directoryThreads;
      d.heartbeat = std::chrono::milliseconds(static_cast<std::int64_t>(heartbeatSeconds_ * 1000));
      d.expiry = std::chrono::milliseconds(static_cast<std::int64_t>(expirySeconds_ * 1000));
      d.queryTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(querySeconds_ * 1000));
      auto pg = std::make_unique<PgRoomDirectory>(std::move(d));
      // The plain pointer is taken before ownership moves to the RoomDirectory pointer. It stays
      // null for the in-memory directory and so also serves below as the sign that the directory
      // is shared.
      shared = pg.get();
      directory = std::move(pg);
    } else {
      directory = std::make_unique<MemoryRoomDirectory>(s.maxRooms);
    }
    // Has to come before the next statement, which moves s away.
    std::cerr << "zindle-server: rooms of region " << s.region << " on node " << s.node
              << (shared ? " (directory shared in PostgreSQL)" : "") << "\n";
    auto rooms = std::make_shared<RoomContext>(ctx.ioc, ctx.clock, std::move(s), std::move(signer), std::move(directory));
    // Join tokens are signed with the same secret as the tickets, so nodes that are to accept each
    // other's tokens need the same secret.
    rooms->joinTokens = std::make_unique<const JoinTokenSigner>(secret);
    auto service = std::make_unique<RoomService>(rooms);
    if (shared) {
      // Url and bind address are captured by value, since the callback runs after Create has
      // returned. The directory is captured as a plain pointer: the RoomContext owns it, so the
      // callback must not run once that is gone.
      service->OnListening([shared, url = nodeUrl_, bind = ctx.bindAddress](std::uint16_t port) {
        std::string address = url;
        if (address.empty()) {
          if (bind == "0.0.0.0" || bind == "::") {
            std::cerr << "zindle-server: the rooms listen on every address: give --node-url so other nodes can send "
                         "clients here\n";
          }
          const bool v6 = bind.find(':') != std::string::npos;
          address = "ws://" + (v6 ? "[" + bind + "]" : bind) + ":" + std::to_string(port) + std::string(online::kRoomServicePath);
        }
        shared->SetUrl(address);
      });
    }
    return service;
  }

 private:
  RoomSettings settings_;
  PgDirectorySettings directory_;
  std::string directoryUrl_;
  std::string nodeUrl_;
  double heartbeatSeconds_ = 2;
  double expirySeconds_ = 10;
  double querySeconds_ = 5;
  double silenceSeconds_ = 10;
  double queueSeconds_ = 600;
  std::string adminHost_ = "127.0.0.1";
  std::uint16_t adminPort_ = 7350;
};

}  // namespace

std::unique_ptr<ServiceModule> MakeRoomsModule() { return std::make_unique<RoomsModule>(); }

}  // namespace zindle::server
