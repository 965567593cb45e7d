#pragma once
// How zindle-server is put together from services. Each service (the backend, later the room
// service) is described by a ServiceModule: its name for --only, its command-line options, its
// operator commands and how to build it. main() builds the services asked for, lets each add its
// routes to the one router behind the one listener, runs them on one io_context and stops them
// together.
#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/FriendsSource.h"
#include "server/RoomMembership.h"
#include "server/net/Router.h"
#include "server/net/WallClock.h"

namespace zindle::server {

// What every service is given when it is built.
struct ServiceContext {
  boost::asio::io_context& ioc;
  const WallClock& clock;
  std::filesystem::path dataDir;
  unsigned threads;  // threads that run the io_context
  // The file with the ticket-signing secret (--secret-file); none: the default (see TicketSecret.h).
  // Every service that signs or checks session tickets reads the same one.
  std::optional<std::filesystem::path> secretFile;
  std::string bindAddress = "127.0.0.1";  // the address the listener serves on
};

// What services of one process know of each other; null or zero where no service of this
// process has it.
struct ServiceLinks {
  const RoomMembership* membership = nullptr;  // the room service
  std::uint16_t voiceRelayPort = 0;           // the voice relay's UDP port
  const FriendsSource* friends = nullptr;      // the backend's friends lists
};

class Service {
 public:
  virtual ~Service() = default;
  // Adds the service's HTTP operations and protocol upgrades (WebSocket) to the router.
  virtual void Install(Router& router) = 0;
  // Called once when the process is asked to stop, before the io_context stops.
  virtual void Stop() {}
  // What this service offers the others of the process (filled in by the one that has it).
  virtual void Provide(ServiceLinks& /*links*/) const {}
  // Given, after every service is built and has provided its part.
  virtual void Link(const ServiceLinks& /*links*/) {}
  // Told the port the listener serves on, once it listens (before Announcements).
  virtual void Listening(std::uint16_t /*port*/) {}
  // Lines for stdout once the listener runs (what an operator or a test reads besides the port).
  virtual std::vector<std::string> Announcements() const { return {}; }
};

// The settings every operator command shares.
struct AdminContext {
  std::filesystem::path dataDir;
};

class ServiceModule {
 public:
  virtual ~ServiceModule() = default;
  virtual std::string_view Name() const = 0;
  // Options of the serving command line (zindle-server --port P --data DIR ...).
  virtual void AddOptions(CLI::App& app) = 0;
  // Subcommands of `zindle-server admin`; `ctx` is filled in when the command line is parsed.
  virtual void AddAdminCommands(CLI::App& admin, const AdminContext& ctx) = 0;
  virtual std::unique_ptr<Service> Create(const ServiceContext& ctx) = 0;
};

}  // namespace zindle::server
