// bench_backend: how fast the backend answers the requests every player makes. It fills a store
// with --accounts accounts (device ids, names, coins and both leaderboards), starts the real
// zindle-server on it, and from this process drives four request kinds over loopback for
// --seconds each with --connections keep-alive connections: /health (what the HTTP front itself
// costs), logins, the top 100 of the all-time board, and the 10 rows around a random player. Prints requests per second and p50/p99 latency.
//
// Then the ranks: the position of one player (the one row around it) for the player at the top,
// in the middle and at the bottom of the all-time board, and the 10 rows around a player, at one
// and at --rank-connections connections. When redis-server is installed, the same board goes into
// a Redis sorted set on a loopback port of its own and ZREVRANK (and ZREVRANK + ZREVRANGE for the
// rows around) is measured by this tool beside it, as the anchor of the same run.
//
//   bench_backend                         SQLite in a temporary data folder
//   bench_backend --db postgresql://...   PostgreSQL (a schema of its own, dropped afterwards)
//   bench_backend --accounts 1000000      the ranks at a million accounts
//   taskset -c 8-14 bench_backend --server-cpus 2-7 --ranks-only --accounts 1000000 --keep-data DIR
//                                         client and servers on separate CPUs, only the rank table,
//                                         the million accounts seeded once into DIR for later runs
//
// Every row of the rank table also gives each server's CPU time per request (all its threads,
// user and system, from /proc): a figure that the machine's other load disturbs far less than
// the latencies do. The server runs with --server-timing, and a second table puts its own time
// per request (from reading the request to queueing the answer) beside the client's latency, so
// that what the front and the kernel add is a figure of its own.
#include <fcntl.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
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
    // "app;dur=<ms>": the server's own time for the request (zindle-server --server-timing).
    ownUs_ = -1;
    if (auto it = parser.get().find("Server-Timing"); it != parser.get().end()) {
      const std::string value(it->value());
      if (const auto at = value.find("dur="); at != std::string::npos) ownUs_ = std::atof(value.c_str() + at + 4) * 1000;
    }
    return static_cast<int>(parser.get().result_int());
  }

 public:
  // The server's own time for the last answer in microseconds, or -1 when it did not say.
  double OwnUs() const { return ownUs_; }

 private:

  net::io_context ioc_;
  net::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  double ownUs_ = -1;
};

// Parses a CPU list such as "2-7,9" into a set for sched_setaffinity; empty text: no set.
std::optional<cpu_set_t> ParseCpus(const std::string& text) {
  if (text.empty()) return std::nullopt;
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(pos, end - pos);
    const auto dash = part.find('-');
    const int first = std::stoi(part.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
    if (first < 0 || last < first || last >= CPU_SETSIZE) throw std::runtime_error("bad CPU list: " + text);
    for (int c = first; c <= last; ++c) CPU_SET(c, &set);
    pos = end + 1;
  }
  return set;
}

// The CPUs the server and redis-server run on (--server-cpus); unset: wherever this tool may run.
std::optional<cpu_set_t> gServerCpus;

// In a forked child before exec: keeps it on the server's CPUs.
void PinChild() {
  if (gServerCpus) ::sched_setaffinity(0, sizeof(cpu_set_t), &*gServerCpus);
}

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
    PinChild();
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
  double cpuUs = -1;        // the server's CPU time per request, when measured
  // The server's own time per request (Server-Timing) in microseconds, when it said.
  double ownP50 = -1, ownP99 = -1;
  // Per request, what the client saw beyond the server's own time, in microseconds.
  double addedP50 = -1, addedP99 = -1;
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


// A Redis connection speaking RESP over a plain socket: enough for the commands measured here.
class Redis {
 public:
  explicit Redis(std::uint16_t port) : socket_(ioc_) { socket_.connect({net::ip::make_address("127.0.0.1"), port}); }

  // Sends one command and reads its reply; answers the reply's text (an integer as digits, an
  // array as its element count). Throws on an error reply.
  std::string Command(const std::vector<std::string>& args) {
    Send(args);
    return Reply();
  }
  // Sends many commands at once and reads all their replies.
  void Pipeline(const std::vector<std::vector<std::string>>& commands) {
    std::string out;
    for (const auto& c : commands) Encode(c, out);
    net::write(socket_, net::buffer(out));
    for (std::size_t i = 0; i < commands.size(); ++i) Reply();
  }

 private:
  static void Encode(const std::vector<std::string>& args, std::string& out) {
    out += "*" + std::to_string(args.size()) + "\r\n";
    for (const auto& a : args) out += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
  }
  void Send(const std::vector<std::string>& args) {
    std::string out;
    Encode(args, out);
    net::write(socket_, net::buffer(out));
  }
  std::string Line() {
    for (;;) {
      auto end = buffer_.find("\r\n", pos_);
      if (end != std::string::npos) {
        std::string line = buffer_.substr(pos_, end - pos_);
        pos_ = end + 2;
        return line;
      }
      Fill();
    }
  }
  void Fill() {
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    char chunk[65536];
    const std::size_t n = socket_.read_some(net::buffer(chunk));
    buffer_.append(chunk, n);
  }
  std::string Reply() {
    const std::string line = Line();
    if (line.empty()) throw std::runtime_error("redis: empty reply");
    const std::string rest = line.substr(1);
    switch (line[0]) {
      case '+':
      case ':':
        return rest;
      case '-':
        throw std::runtime_error("redis: " + rest);
      case '$': {
        const long n = std::stol(rest);
        if (n < 0) return "";
        while (buffer_.size() - pos_ < static_cast<std::size_t>(n) + 2) Fill();
        std::string value = buffer_.substr(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n) + 2;
        return value;
      }
      case '*': {
        const long n = std::stol(rest);
        for (long i = 0; i < n; ++i) Reply();
        return std::to_string(std::max(n, 0L));
      }
      default:
        throw std::runtime_error("redis: unexpected reply " + line);
    }
  }

  net::io_context ioc_;
  net::ip::tcp::socket socket_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

std::uint16_t FreeLoopbackPort() {
  net::io_context ioc;
  net::ip::tcp::acceptor acceptor(ioc, {net::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

std::string FindProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/sbin", "/bin"}) {
    const auto path = std::filesystem::path(dir) / name;
    if (::access(path.c_str(), X_OK) == 0) return path.string();
  }
  return "";
}

// A throw-away redis-server on a free loopback port: no persistence, stopped on destruction.
struct RedisServer {
  pid_t pid = -1;
  std::uint16_t port = 0;
  RedisServer(const std::string& binary) {
    port = FreeLoopbackPort();
    const std::string portText = std::to_string(port);
    std::vector<std::string> text = {binary, "--port", portText, "--bind", "127.0.0.1", "--save", "",
                                     "--appendonly", "no", "--daemonize", "no", "--loglevel", "warning"};
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      PinChild();
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 100; ++i) {  // up to 5 s to listen
      try {
        Redis probe(port);
        if (probe.Command({"PING"}) == "PONG") return;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    throw std::runtime_error("redis-server did not start");
  }
  ~RedisServer() { Stop(); }
  void Stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

// The resident memory of a process in KiB, from /proc.
long ResidentKib(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(f);
  return kib;
}

// The CPU time (user and system, all threads) a process has used so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
  const char* rest = std::strrchr(text, ')');
  unsigned long utime = 0, stime = 0;
  if (!rest || std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Runs `request(state, rng)` on `connections` threads for `seconds`, each thread with a state of
// its own made by `open()`. With `server`, also the CPU time that process spent per request.
template <class Open, class F>
Result DriveWith(const std::string& name, int connections, double seconds, Open open, F request, pid_t server = -1) {
  const double cpuStart = server > 0 ? CpuSeconds(server) : 0;
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(connections));
  std::vector<std::vector<double>> own(static_cast<std::size_t>(connections));
  std::vector<std::vector<double>> added(static_cast<std::size_t>(connections));
  std::atomic<std::size_t> failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      auto state = open();
      auto& ownTimes = own[static_cast<std::size_t>(i)];
      auto& addedTimes = added[static_cast<std::size_t>(i)];
      std::mt19937_64 rng(static_cast<std::uint64_t>(i) * 7919 + 1);
      auto& mine = latencies[static_cast<std::size_t>(i)];
      while (!stop.load(std::memory_order_relaxed)) {
        const auto t0 = Clock::now();
        bool ok = false;
        try {
          ok = request(*state, rng);
        } catch (const std::exception&) {
        }
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if constexpr (requires { state->OwnUs(); }) {
          if (state->OwnUs() >= 0) {
            ownTimes.push_back(state->OwnUs());
            addedTimes.push_back(mine.back() * 1000 - state->OwnUs());
          }
        }
        if (!ok) ++failures;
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
  std::vector<double> ownAll;
  for (auto& o : own) ownAll.insert(ownAll.end(), o.begin(), o.end());
  std::sort(ownAll.begin(), ownAll.end());
  if (!ownAll.empty()) {
    r.ownP50 = ownAll[ownAll.size() / 2];
    r.ownP99 = ownAll[std::min(ownAll.size() - 1, ownAll.size() * 99 / 100)];
  }
  std::vector<double> addedAll;
  for (auto& a : added) addedAll.insert(addedAll.end(), a.begin(), a.end());
  std::sort(addedAll.begin(), addedAll.end());
  if (!addedAll.empty()) {
    r.addedP50 = addedAll[addedAll.size() / 2];
    r.addedP99 = addedAll[std::min(addedAll.size() - 1, addedAll.size() * 99 / 100)];
  }
  if (server > 0 && r.requests > 0) r.cpuUs = (CpuSeconds(server) - cpuStart) * 1e6 / static_cast<double>(r.requests);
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
  unsigned serverThreads = 0;
  std::string serverCpus;
  bool ranksOnly = false;
  std::string keptData;
  double rankSeconds = 2;
  int rankConnections = 16;
  bool withRedis = true;
  app.add_option("--server", server, "zindle-server binary")->capture_default_str();
  app.add_option("--db", db, "benchmark PostgreSQL at this address instead of SQLite");
  app.add_option("--accounts", accounts, "accounts to seed")->capture_default_str();
  app.add_option("--seconds", seconds, "seconds per request kind")->capture_default_str();
  app.add_option("--connections", connections, "client connections, one thread each")->capture_default_str();
  app.add_option("--server-threads", serverThreads, "threads of the server (0: the server's default)")
      ->capture_default_str();
  app.add_option("--server-cpus", serverCpus,
                 "CPUs (as 2-7,9) for zindle-server and redis-server; run this tool with taskset on others");
  app.add_option("--keep-data", keptData,
                 "seed the SQLite store in this folder once and keep it for later runs with the same --accounts");
  app.add_flag("--ranks-only", ranksOnly, "measure only the ranks and /health beside their anchors");
  app.add_option("--rank-seconds", rankSeconds, "seconds per rank measurement")->capture_default_str();
  app.add_option("--rank-connections", rankConnections, "connections of the second rank run")->capture_default_str();
  app.add_flag("!--no-redis", withRedis, "leave out the Redis anchor");
  CLI11_PARSE(app, argc, argv);
  try {
    gServerCpus = ParseCpus(serverCpus);
  } catch (const std::exception& e) {
    std::cerr << "bench_backend: " << e.what() << "\n";
    return 2;
  }

  const bool keepData = !keptData.empty();
  if (keepData && !db.empty()) {
    std::cerr << "bench_backend: --keep-data is for SQLite\n";
    return 2;
  }
  const std::filesystem::path dataDir =
      keepData ? std::filesystem::path(keptData) : std::filesystem::temp_directory_path() / ("zindle-bench-" + RandomHex(4));
  // A kept folder that holds a store was seeded by an earlier run with the same --accounts.
  const bool seeded = keepData && std::filesystem::exists(dataDir / "backend.sqlite3");
  const std::string schema = "bench_" + RandomHex(4);
  int rc = 0;
  Server srv;
  try {
    // Seed straight into the store, in batches, before the server starts.
    const auto seedStart = Clock::now();
    if (!seeded) {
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

    // The players at the top, in the middle and at the bottom of the all-time board, and the
    // whole board for the Redis anchor.
    const BoardId allTime{kTitle, "HighScoreLeaderboard", 0};
    struct Ranked {
      std::string where;
      std::string accountId;
      std::string deviceId;
    };
    std::vector<Ranked> ranked;
    std::vector<BoardEntry> board;
    {
      auto store = OpenStore(StoreSettings{dataDir, db, schema, 1});
      const std::int64_t n = static_cast<std::int64_t>(accounts);
      for (auto [where, at] : {std::pair<const char*, std::int64_t>{"top", 0}, {"middle", n / 2}, {"bottom", n - 1}}) {
        auto rows = store->LeaderboardTop(allTime, at, 1);
        if (rows.empty()) throw std::runtime_error("the board has no row " + std::to_string(at));
        ranked.push_back({where, rows[0].accountId, store->GetAccount(rows[0].accountId)->customId});
      }
      if (withRedis) board = store->ReadBoard(allTime);
    }
    // The store's own work for one rank, in this process, without HTTP: the first read brings the
    // board into memory, then each rank is read 2,000 times.
    std::vector<std::pair<double, double>> inProcess;  // p50, p99 in microseconds per player
    double loadSeconds = 0;
    {
      auto store = OpenStore(StoreSettings{dataDir, db, schema, 1});
      const auto t0 = Clock::now();
      store->LeaderboardAround(allTime, ranked[0].accountId, 1);
      loadSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
      for (const auto& r : ranked) {
        std::vector<double> us;
        for (int i = 0; i < 2000; ++i) {
          const auto t = Clock::now();
          auto rows = store->LeaderboardAround(allTime, r.accountId, 1);
          us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
          if (rows.size() != 1) throw std::runtime_error("rank of " + r.where + " missing");
        }
        std::sort(us.begin(), us.end());
        inProcess.emplace_back(us[us.size() / 2], us[us.size() * 99 / 100]);
      }
    }

    std::vector<std::string> args = {"--data", dataDir.string(), "--rate-per-address", "0", "--account-rate", "0",
                                     "--login-rate-per-id", "0", "--login-rate-per-address", "0", "--max-connections",
                                     "4096", "--server-timing"};
    if (serverThreads > 0) args.insert(args.end(), {"--threads", std::to_string(serverThreads)});
    if (!db.empty()) args.insert(args.end(), {"--db", db, "--db-schema", schema});
    srv = StartServer(server, args);
    const long rssStart = ResidentKib(srv.pid);
    {
      // The all-time board comes into the server's memory with its first read.
      Connection conn(srv.port);
      std::string answer;
      const json body = {{"titleId", kTitle}, {"customId", ranked[0].deviceId}};
      if (conn.Post("/login", body.dump(), "", &answer) != 200) throw std::runtime_error("login failed: " + answer);
      const std::string ticket = json::parse(answer)["ticket"];
      if (conn.Post("/leaderboard/around", json{{"statistic", "HighScoreLeaderboard"}}.dump(), ticket) != 200) {
        throw std::runtime_error("first leaderboard read failed");
      }
    }
    const long rssLoaded = ResidentKib(srv.pid);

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
    if (!ranksOnly) {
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

      std::printf("store %s, %zu accounts (seeded in %.1f s), %d connections, %s server threads\n",
                  db.empty() ? "sqlite" : "postgresql", accounts, seedSeconds, connections,
                  serverThreads > 0 ? std::to_string(serverThreads).c_str() : "the default number of");
      std::printf("%-14s %10s %10s %9s %9s %9s\n", "request", "requests", "req/s", "p50 ms", "p99 ms", "failed");
      for (const auto& r : results) {
        std::printf("%-14s %10zu %10.0f %9.2f %9.2f %9zu\n", r.name.c_str(), r.requests, r.requests / r.seconds, r.p50,
                    r.p99, r.failures);
        if (r.failures > 0) rc = 1;
      }
    }

    // --- ranks --------------------------------------------------------------------------------
    std::vector<std::string> rankTickets;
    for (const auto& r : ranked) {
      Connection conn(srv.port);
      std::string answer;
      const json body = {{"titleId", kTitle}, {"customId", r.deviceId}};
      if (conn.Post("/login", body.dump(), "", &answer) != 200) throw std::runtime_error("login failed: " + answer);
      rankTickets.push_back(json::parse(answer)["ticket"]);
    }
    const std::string rankOne = json{{"statistic", "HighScoreLeaderboard"}, {"maxResults", 1}}.dump();
    const std::string aroundTen = json{{"statistic", "HighScoreLeaderboard"}, {"maxResults", 10}}.dump();
    {
      // The first read of a board brings it into memory; check the answers while at it.
      Connection conn(srv.port);
      for (std::size_t i = 0; i < ranked.size(); ++i) {
        std::string answer;
        if (conn.Post("/leaderboard/around", rankOne, rankTickets[i], &answer) != 200) {
          throw std::runtime_error("rank failed: " + answer);
        }
        const auto entries = json::parse(answer)["entries"];
        if (entries.size() != 1 || entries[0]["accountId"] != ranked[i].accountId) {
          throw std::runtime_error("rank of the " + ranked[i].where + " player is wrong: " + answer);
        }
      }
    }

    std::unique_ptr<RedisServer> redis;
    const std::string redisBinary = withRedis ? FindProgram("redis-server") : "";
    if (!redisBinary.empty()) {
      redis = std::make_unique<RedisServer>(redisBinary);
      Redis r(redis->port);
      // Same values as the board; Redis orders ties by member, which costs it nothing either way.
      std::vector<std::vector<std::string>> batch;
      std::vector<std::string> add = {"ZADD", "board"};
      for (std::size_t i = 0; i < board.size(); ++i) {
        add.push_back(std::to_string(board[i].value));
        add.push_back(board[i].accountId);
        if (add.size() >= 2 + 2 * 1000 || i + 1 == board.size()) {
          batch.push_back(std::move(add));
          add = {"ZADD", "board"};
          if (batch.size() == 50 || i + 1 == board.size()) {
            r.Pipeline(batch);
            batch.clear();
          }
        }
      }
      if (r.Command({"ZCARD", "board"}) != std::to_string(board.size())) throw std::runtime_error("redis: ZADD fell short");
    }

    struct RankRow {
      std::string name;
      Result ours;
      std::optional<Result> anchor;
    };
    std::vector<RankRow> rankRows;
    auto openHttp = [&] { return std::make_unique<Connection>(srv.port); };
    auto openRedis = [&] { return std::make_unique<Redis>(redis->port); };
    // Our request and, when Redis runs, its counterpart, one after the other on the same client.
    auto measure = [&](const std::string& name, const std::string& anchorName, int conns, auto ours, auto theirs) {
      RankRow row{name, DriveWith(name, conns, rankSeconds, openHttp, ours, srv.pid), std::nullopt};
      if (redis) row.anchor = DriveWith(anchorName, conns, rankSeconds, openRedis, theirs, redis->pid);
      rankRows.push_back(std::move(row));
    };
    DriveWith("warm-up", rankConnections, 0.3, openHttp, [&](Connection& c, std::mt19937_64& rng) {
      return c.Post("/leaderboard/around", rankOne, rankTickets[rng() % rankTickets.size()]) == 200;
    });
    for (int conns : {1, rankConnections}) {
      const std::string at = " " + std::to_string(conns) + "c";
      // The front alone: /health does one tiny store read; PING is the least a server answers.
      measure(
          "health" + at, "PING", conns, [&](Connection& c, std::mt19937_64&) { return c.Get("/health") == 200; },
          [&](Redis& c, std::mt19937_64&) { return c.Command({"PING"}) == "PONG"; });
      for (std::size_t i = 0; i < ranked.size(); ++i) {
        const std::string member = ranked[i].accountId;
        measure(
            "rank " + ranked[i].where + at, "ZREVRANK", conns,
            [&, i](Connection& c, std::mt19937_64&) { return c.Post("/leaderboard/around", rankOne, rankTickets[i]) == 200; },
            [&, member](Redis& c, std::mt19937_64&) { return !c.Command({"ZREVRANK", "board", member}).empty(); });
      }
      measure(
          "around 10" + at, "ZREVRANK+ZREVRANGE", conns,
          [&](Connection& c, std::mt19937_64& rng) {
            return c.Post("/leaderboard/around", aroundTen, rankTickets[rng() % rankTickets.size()]) == 200;
          },
          [&](Redis& c, std::mt19937_64& rng) {
            const std::string& member = ranked[rng() % ranked.size()].accountId;
            const long rank = std::stol(c.Command({"ZREVRANK", "board", member}));
            const long first = std::max(0L, rank - 4);
            return c.Command({"ZREVRANGE", "board", std::to_string(first), std::to_string(first + 9), "WITHSCORES"}) != "0";
          });
    }

    std::printf("\nranks on the all-time board of %zu players (%s), %.1f s each\n", accounts,
                db.empty() ? "sqlite" : "postgresql", rankSeconds);
    std::printf("board brought into memory in %.2f s; the server's resident memory grew %.1f MiB with it\n",
                loadSeconds, (rssLoaded - rssStart) / 1024.0);
    for (std::size_t i = 0; i < ranked.size(); ++i) {
      std::printf("rank of the %-6s player without HTTP: p50 %.1f us, p99 %.1f us\n", ranked[i].where.c_str(),
                  inProcess[i].first, inProcess[i].second);
    }
    std::printf("(cpu us: the server's CPU time per request, all its threads, user and system)\n");
    std::printf("%-16s %7s %7s %7s %7s | %-18s %7s %7s %7s %7s | %s\n", "request", "req/s", "p50 ms", "p99 ms", "cpu us",
                "anchor", "req/s", "p50 ms", "p99 ms", "cpu us", "p99 ratio");
    for (const auto& r : rankRows) {
      std::printf("%-16s %7.0f %7.3f %7.3f %7.1f", r.name.c_str(), r.ours.requests / r.ours.seconds, r.ours.p50,
                  r.ours.p99, r.ours.cpuUs);
      if (r.anchor) {
        std::printf(" | %-18s %7.0f %7.3f %7.3f %7.1f | %.1fx\n", r.anchor->name.c_str(),
                    r.anchor->requests / r.anchor->seconds, r.anchor->p50, r.anchor->p99, r.anchor->cpuUs,
                    r.anchor->p99 > 0 ? r.ours.p99 / r.anchor->p99 : 0.0);
      } else {
        std::printf(" | %-18s\n", redisBinary.empty() ? "(no redis-server)" : "-");
      }
      if (r.ours.failures > 0 || (r.anchor && r.anchor->failures > 0)) rc = 1;
    }
    // What the front and the kernel add around a request's own work: the server's own time (from
    // the request read to its answer queued, as it reports it) beside what the client sees.
    std::printf(
        "\n(us; own: the server's time from reading a request to queueing its answer; added: per request, what the "
        "client saw beyond it; the anchor's whole round trip beside)\n");
    std::printf("%-16s %8s %8s %8s %8s %8s %8s %9s | %8s %8s\n", "request", "own p50", "own p99", "added50", "added99",
                "p50", "p99", "p99-own99", "anchor50", "anchor99");
    for (const auto& r : rankRows) {
      if (r.ours.ownP99 < 0) continue;
      std::printf("%-16s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %9.1f", r.name.c_str(), r.ours.ownP50, r.ours.ownP99,
                  r.ours.addedP50, r.ours.addedP99, r.ours.p50 * 1000, r.ours.p99 * 1000, r.ours.p99 * 1000 - r.ours.ownP99);
      if (r.anchor) {
        std::printf(" | %8.1f %8.1f\n", r.anchor->p50 * 1000, r.anchor->p99 * 1000);
      } else {
        std::printf(" |\n");
      }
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
  if (!keepData) std::filesystem::remove_all(dataDir, ec);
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
