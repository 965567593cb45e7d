// zindle-server: the game's own backend service (and, as they are added, its other services)
// behind one HTTP/1.1 listener, plus the operator commands under `zindle-server admin`.
#include <sys/resource.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <boost/asio/signal_set.hpp>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "server/Service.h"
#include "server/backend/BackendModule.h"
#include "server/backend/TicketSecret.h"
#include "server/rooms/RoomsModule.h"
#include "server/voice/VoiceModule.h"
#include "server/net/HttpServer.h"

namespace {

using namespace zindle::server;

struct ServeSettings {
  std::uint16_t port = 7350;
  std::string bind = "127.0.0.1";
  std::string dataDir;
  std::string only;
  // One per CPU the process may use: more threads than CPUs only queue for them, and each
  // request that lands on a waiting thread waits with it.
  unsigned threads = std::max(2u, UsableCpus());
  std::string fakeClockFile;
  std::string secretFile;
  std::string tlsCert;
  std::string tlsKey;
  HttpServerOptions http;
  long idleSeconds = 30;
  long requestSeconds = 10;
};

// Lets the process hold as many sockets as the hard limit allows, so that the connection caps,
// not the descriptor table, decide how many clients are served.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// A server-side TLS context: TLS 1.2 or later, the certificate chain and its private key (PEM).
std::shared_ptr<boost::asio::ssl::context> MakeTlsContext(const std::string& cert, const std::string& key) {
  namespace ssl = boost::asio::ssl;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                   ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  ctx->use_certificate_chain_file(cert);
  ctx->use_private_key_file(key, ssl::context::pem);
  return ctx;
}

int Serve(const ServeSettings& s, const std::vector<std::unique_ptr<ServiceModule>>& modules) {
  if (s.dataDir.empty()) {
    std::cerr << "zindle-server: --data DIR is required\n";
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(s.dataDir, ec);
  if (ec) {
    std::cerr << "zindle-server: cannot create " << s.dataDir << ": " << ec.message() << "\n";
    return 1;
  }
  ::chmod(s.dataDir.c_str(), 0700);  // the folder holds the ticket secret and the players' data

  std::unique_ptr<WallClock> clock;
  if (!s.fakeClockFile.empty()) {
    std::cerr << "zindle-server: reading the time from " << s.fakeClockFile << " (test mode)\n";
    clock = std::make_unique<FileWallClock>(s.fakeClockFile);
  } else {
    clock = std::make_unique<SystemWallClock>();
  }

  // The connections run on threads of their own, one thread each; the services' own work (rooms,
  // timers) and the listener on `ioc`. Teardown keeps every object's context alive: the work still
  // queued goes first (it may refer to the services), then the services (their timers and sockets
  // belong to the contexts), then the contexts.
  Router router;
  std::vector<std::unique_ptr<Service>> services;
  IoPool connections(s.threads);
  IoContext ioc(static_cast<int>(s.threads));
  auto teardown = [&] {
    connections.Stop();
    connections.Join();
    connections.Shutdown();
    ioc.Shutdown();
    services.clear();
  };
  HttpServerOptions http = s.http;
  if (!s.tlsCert.empty() || !s.tlsKey.empty()) {
    if (s.tlsCert.empty() || s.tlsKey.empty()) {
      std::cerr << "zindle-server: --tls-cert and --tls-key go together\n";
      return 2;
    }
    try {
      http.tls = MakeTlsContext(s.tlsCert, s.tlsKey);
    } catch (const std::exception& e) {
      std::cerr << "zindle-server: cannot use the TLS certificate: " << e.what() << "\n";
      return 1;
    }
    std::cerr << "zindle-server: serving TLS (HTTPS and wss) with " << s.tlsCert << "\n";
  }
  http.bindAddress = s.bind;
  http.port = s.port;
  http.idleTimeout = std::chrono::seconds(s.idleSeconds);
  http.requestTimeout = std::chrono::seconds(s.requestSeconds);
  RaiseOpenFileLimit();
  HttpServer server(ioc, router, *clock, http, &connections);
  try {
    ServiceContext ctx{ioc, *clock, s.dataDir, s.threads};
    if (!s.secretFile.empty()) ctx.secretFile = s.secretFile;
    ctx.bindAddress = s.bind;
    for (const auto& m : modules) {
      if (!s.only.empty() && m->Name() != s.only) continue;
      services.push_back(m->Create(ctx));
      services.back()->Install(router);
    }
    ServiceLinks links;
    for (const auto& service : services) service->Provide(links);
    for (const auto& service : services) service->Link(links);
    server.Start();
    for (const auto& service : services) service->Listening(server.Port());
  } catch (const std::exception& e) {
    std::cerr << "zindle-server: cannot start: " << e.what() << "\n";
    teardown();
    return 1;
  }
  // SIGTERM is ours before anyone learns the port: a stop sent the moment the line below appears
  // is a clean stop, not a kill.
  boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) {
    std::cerr << "zindle-server: stopping\n";
    server.Stop();
    for (auto& service : services) service->Stop();
    connections.Stop();
    ioc.stop();
  });

  // Tests start the server on --port 0 and read the chosen port from this line.
  std::cout << "zindle-server listening on " << s.bind << ":" << server.Port() << std::endl;
  for (const auto& service : services)
    for (const auto& line : service->Announcements()) std::cout << "zindle-server " << line << std::endl;

  // A handler that throws (a fault in one connection's handling) must not end the process: the
  // thread logs it and goes back to serving. The connection whose handler threw is dropped with
  // the handler.
  connections.Start();
  auto run = [&ioc] { RunCatchingFaults(ioc, "a handler failed"); };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < s.threads; ++i) threads.emplace_back(run);
  run();
  for (auto& t : threads) t.join();
  teardown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::unique_ptr<ServiceModule>> modules;
  modules.push_back(MakeBackendModule());
  modules.push_back(MakeRoomsModule());
  modules.push_back(MakeVoiceModule());
  std::vector<std::string> names;
  for (const auto& m : modules) names.emplace_back(m->Name());

  CLI::App app{"zindle-server: the game's backend service over HTTP/JSON"};
  ServeSettings s;
  app.add_option("--port", s.port, "TCP port to listen on (0: any free port, printed on stdout)")->capture_default_str();
  app.add_option("--bind", s.bind, "address to listen on")->capture_default_str();
  app.add_option("--data", s.dataDir, "data folder (SQLite store, ticket secret)");
  app.add_option("--only", s.only, "run only this service")->check(CLI::IsMember(names));
  app.add_option("--threads", s.threads, "threads serving requests")->check(CLI::Range(1u, 256u))->capture_default_str();
  app.add_option("--secret-file", s.secretFile,
                 std::string("file with the ticket-signing secret (default: DIR/ticket-secret, made at first start; "
                             "the environment variable ") +
                     kTicketSecretEnv + " wins over both)");
  app.add_option("--tls-cert", s.tlsCert, "certificate chain (PEM): serve TLS on the port (HTTPS, wss)");
  app.add_option("--tls-key", s.tlsKey, "the certificate's private key (PEM)");
  app.add_option("--max-body-bytes", s.http.maxBodyBytes, "largest request body")->capture_default_str();
  app.add_option("--max-header-bytes", s.http.maxHeaderBytes, "largest request header (and trailer) block")
      ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 20))
      ->capture_default_str();
  app.add_option("--max-connections", s.http.maxConnections, "most connections open at once")->capture_default_str();
  app.add_option("--max-connections-per-address", s.http.maxConnectionsPerAddress,
                 "most connections open at once from one address")
      ->capture_default_str();
  app.add_option("--idle-seconds", s.idleSeconds, "close connections idle this long")->capture_default_str();
  app.add_option("--request-seconds", s.requestSeconds,
                 "close a connection whose request takes longer than this to arrive, or its answer to be sent")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--rate-per-address", s.http.perAddress.ratePerSecond, "requests per second per address (0: no limit)")
      ->capture_default_str();
  app.add_option("--burst-per-address", s.http.perAddress.burst, "requests an address may send at once")
      ->capture_default_str();
  app.add_flag("--server-timing", s.http.serverTiming,
               "add a Server-Timing header to every answer: the time from the request read to its answer queued");
  app.add_option("--fake-clock-file", s.fakeClockFile,
                 "for tests only: read the current time (Unix seconds) from this file")
      ->group("Testing");
  for (auto& m : modules) m->AddOptions(app);

  auto* admin = app.add_subcommand("admin", "operator commands on the store (title data, news, accounts)");
  admin->require_subcommand(1);
  admin->fallthrough();
  AdminContext adminCtx;
  admin->add_option("--data", adminCtx.dataDir, "data folder of the server")->required();
  for (auto& m : modules) m->AddAdminCommands(*admin, adminCtx);

  CLI11_PARSE(app, argc, argv);
  if (admin->parsed()) return 0;
  return Serve(s, modules);
}
