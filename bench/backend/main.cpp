// bench_backend: how fast the backend answers the requests every player makes. It fills a store
// with --accounts accounts (device ids, names, coins and both leaderboards), starts the real
// zindle-server on it, and from this process drives four request kinds over loopback for
// --seconds each with --connections keep-alive connections: /health (what the HTTP front itself
// costs), logins, the top 100 of the all-time board, and the 10 rows around a random player. Prints requests per second and p50/p99 latency.
//
//   bench_backend                         SQLite in a temporary data folder
//   bench_backend --db postgresql://...   PostgreSQL (a schema of its own, dropped afterwards)
#include <fcntl.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <random>
#include <thread>
#include <vector>

#include "server/backend/StoreFactory.h"
#include "server/backend/Statistics.h"

namespace {

using namespace zindle::server;
namespace http = boost::beast::http;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kTitle = "BENCH";

std::string DeviceId(std::size_t i) { return "bench-device-" + std::to_string(i); }

// One keep-alive connection, used by one thread.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : socket_(ioc_) { socket_.connect({net::ip::make_address("127.0.0.1"), port}); }
  int Post(const std::string& path, const std::string& body, const std::string& ticket, std::string* answer = nullptr) {
    return Send(http::verb::post, path, body, ticket, answer);
  }
  int Get(const std::string& path) { return Send(http::verb::get, path, "", "", nullptr); }

 private:
  int Send(http::verb method, const std::string& path, const std::string& body, const std::string& ticket,
           std::string* answer) {
    http::request<http::string_body> req{method, path, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    if (!ticket.empty()) req.set(http::field::authorization, "Bearer " + ticket);
    req.body() = body;
    req.prepare_payload();
    http::write(socket_, req);
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    http::read(socket_, buffer_, parser);
    if (answer) *answer = parser.get().body();
    return static_cast<int>(parser.get().result_int());
  }

  net::io_context ioc_;
  net::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

struct Server {
  pid_t pid = -1;
  std::uint16_t port = 0;
};

Server StartServer(const std::string& binary, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> text = {binary, "--port", "0"};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  Server s;
  s.pid = ::fork();
  if (s.pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string line;
  char c;
  pollfd p{fds[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 60'000) > 0 && ::read(fds[0], &c, 1) == 1) line.push_back(c);
  std::thread([fd = fds[0]] {
    char sink[256];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
    ::close(fd);
  }).detach();
  auto colon = line.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("zindle-server did not start: " + line);
  s.port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
  return s;
}

struct Result {
  std::string name;
  std::size_t requests = 0;
  std::size_t failures = 0;
  double seconds = 0;
  double p50 = 0, p99 = 0;  // milliseconds
};

// Runs `request(connection, rng)` on `connections` threads for `seconds`.
template <class F>
Result Drive(const std::string& name, std::uint16_t port, int connections, double seconds, F request) {
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
  std::atomic<std::size_t> failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      Connection conn(port);
      std::mt19937_64 rng(static_cast<std::uint64_t>(i) * 7919 + 1);
      auto& mine = latencies[static_cast<std::size_t>(i)];
      while (!stop.load(std::memory_order_relaxed)) {
        const auto t0 = Clock::now();
        const int status = request(conn, rng);
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (status != 200) ++failures;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  Result r;
  r.name = name;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  r.requests = all.size();
  r.failures = failures;
  if (!all.empty()) {
    r.p50 = all[all.size() / 2];
    r.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return r;
}

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  std::string out;
  char buf[3];
  for (unsigned char b : raw) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"bench_backend: logins and leaderboard reads against a real zindle-server"};
  std::string server = ZINDLE_SERVER_BINARY;
  std::string db;
  std::size_t accounts = 100'000;
  double seconds = 5;
  int connections = 16;
  unsigned serverThreads = std::max(2u, std::thread::hardware_concurrency());
  app.add_option("--server", server, "zindle-server binary")->capture_default_str();
  app.add_option("--db", db, "benchmark PostgreSQL at this address instead of SQLite");
  app.add_option("--accounts", accounts, "accounts to seed")->capture_default_str();
  app.add_option("--seconds", seconds, "seconds per request kind")->capture_default_str();
  app.add_option("--connections", connections, "client connections, one thread each")->capture_default_str();
  app.add_option("--server-threads", serverThreads, "threads of the server")->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  const auto dataDir = std::filesystem::temp_directory_path() / ("zindle-bench-" + RandomHex(4));
  const std::string schema = "bench_" + RandomHex(4);
  int rc = 0;
  Server srv;
  try {
    // Seed straight into the store, in batches, before the server starts.
    const auto seedStart = Clock::now();
    {
      auto store = OpenStore(StoreSettings{dataDir, db, schema, 1});
      store->AddTitle(kTitle, 0);
      const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
      const std::int64_t week = CurrentVersion(*FindStatistic("WeeklyLeaderboard"), now);
      std::mt19937_64 rng(42);
      std::uniform_int_distribution<std::int64_t> wins(0, 2000);  // plenty of ties
      std::vector<ImportedAccount> batch;
      for (std::size_t i = 0; i < accounts; ++i) {
        const auto w = wins(rng);
        batch.push_back({DeviceId(i), "Player " + std::to_string(i), std::to_string(i % 12), "CN",
                         static_cast<std::int64_t>(i % 500),
                         {{"HighScoreLeaderboard", 0, w}, {"WeeklyLeaderboard", week, w / 3}}});
        if (batch.size() == 5000 || i + 1 == accounts) {
          store->ImportAccounts(kTitle, batch, now);
          batch.clear();
        }
      }
    }
    const double seedSeconds = std::chrono::duration<double>(Clock::now() - seedStart).count();

    std::vector<std::string> args = {"--data", dataDir.string(), "--threads", std::to_string(serverThreads),
                                     "--rate-per-address", "0", "--account-rate", "0", "--login-rate-per-id", "0",
                                     "--login-rate-per-address", "0", "--max-connections", "4096"};
    if (!db.empty()) args.insert(args.end(), {"--db", db, "--db-schema", schema});
    srv = StartServer(server, args);

    // Tickets for the rows-around requests, from a sample of the accounts.
    std::vector<std::string> tickets;
    {
      Connection conn(srv.port);
      for (std::size_t i = 0; i < 500; ++i) {
        std::string answer;
        const json body = {{"titleId", kTitle}, {"customId", DeviceId(i * (accounts / 500))}};
        if (conn.Post("/login", body.dump(), "", &answer) != 200) throw std::runtime_error("login failed: " + answer);
        tickets.push_back(json::parse(answer)["ticket"]);
      }
    }

    std::vector<Result> results;
    // The HTTP front's own cost: /health asks the store almost nothing.
    results.push_back(Drive("health", srv.port, connections, seconds, [&](Connection& c, std::mt19937_64&) {
      return c.Get("/health");
    }));
    results.push_back(Drive("login", srv.port, connections, seconds, [&](Connection& c, std::mt19937_64& rng) {
      const json body = {{"titleId", kTitle}, {"customId", DeviceId(rng() % accounts)}};
      return c.Post("/login", body.dump(), "");
    }));
    const std::string top = json{{"statistic", "HighScoreLeaderboard"}, {"maxResults", 100}}.dump();
    results.push_back(Drive("top 100", srv.port, connections, seconds, [&](Connection& c, std::mt19937_64& rng) {
      return c.Post("/leaderboard/top", top, tickets[rng() % tickets.size()]);
    }));
    const std::string around = json{{"statistic", "HighScoreLeaderboard"}, {"maxResults", 10}}.dump();
    results.push_back(Drive("around player", srv.port, connections, seconds, [&](Connection& c, std::mt19937_64& rng) {
      return c.Post("/leaderboard/around", around, tickets[rng() % tickets.size()]);
    }));

    std::printf("store %s, %zu accounts (seeded in %.1f s), %d connections, %u server threads\n",
                db.empty() ? "sqlite" : "postgresql", accounts, seedSeconds, connections, serverThreads);
    std::printf("%-14s %10s %10s %9s %9s %9s\n", "request", "requests", "req/s", "p50 ms", "p99 ms", "failed");
    for (const auto& r : results) {
      std::printf("%-14s %10zu %10.0f %9.2f %9.2f %9zu\n", r.name.c_str(), r.requests, r.requests / r.seconds, r.p50,
                  r.p99, r.failures);
      if (r.failures > 0) rc = 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "bench_backend: " << e.what() << "\n";
    rc = 1;
  }
  if (srv.pid > 0) {
    ::kill(srv.pid, SIGTERM);
    ::waitpid(srv.pid, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dataDir, ec);
  if (!db.empty()) {
    try {
      pqxx::connection c(db);
      pqxx::work tx(c);
      tx.exec("DROP SCHEMA IF EXISTS " + tx.quote_name(schema) + " CASCADE");
      tx.commit();
    } catch (const std::exception&) {
    }
  }
  return rc;
}
