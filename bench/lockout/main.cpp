// bench_lockout: whether one address can lock other players out of zindle-server. It seeds a
// store with --accounts accounts, starts the real server with its default connection limits and
// deadlines, and from 127.0.0.1 opens --idle connections that never send a byte and --slow
// connections that send one header line a second (each one the server closes is opened again
// after --reopen-ms, as an attacker would). Meanwhile a player on 127.0.0.2 repeatedly connects, logs in and reads the
// top 100 of a leaderboard for --seconds. Prints that player's p50/p99 latencies and failures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/backend/Statistics.h"
#include "server/backend/StoreFactory.h"

namespace {

using namespace zindle::server;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kTitle = "BENCH";

// Seeding and login both build the id here; if the two differed, the player would ask for accounts
// that were never seeded.
std::string DeviceId(std::size_t i) { return "lockout-device-" + std::to_string(i); }

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  std::string out;
  // Two hex digits and the terminating null that snprintf writes.
  char buf[3];
  for (unsigned char b : raw) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

struct Server {
  pid_t pid = -1;
  std::uint16_t port = 0;
};

// Starts the server on a port the system picks and learns that port from the first line it prints.
// Throws when no line with a colon arrives.
Server StartServer(const std::string& binary, const std::vector<std::string>& args) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the server; the copy that dup2 makes on
  // stdout survives the exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> text = {binary, "--port", "0"};
  text.insert(text.end(), args.begin(), args.end());
  // These pointers refer into the strings of `text`, which must not change or go away before
  // execv.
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
  // Read byte by byte, with up to 60 s of waiting for each. If exec fails, the child exits and, as
  // the parent has closed its write end, read returns 0 and the loop stops.
  std::string line;
  char c;
  pollfd p{fds[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 60'000) > 0 && ::read(fds[0], &c, 1) == 1) line.push_back(c);
  // Keeps emptying the server's stdout so that it never blocks on a full pipe. The thread ends by
  // itself when the server exits and the pipe closes.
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

// A TCP connection from `from` to the server on 127.0.0.1, made non-blocking once connected if
// asked; -1 when it cannot be made.
int Connect(const char* from, std::uint16_t port, bool nonBlocking) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // Binding to `from` is what makes the server see two different clients on one machine. The local
  // port stays 0, so the system chooses it.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Without this, small writes such as a single header line could be held back to be merged with
  // later ones.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  if (nonBlocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// One request on a blocking connection, every wait bounded by `deadline`. Answers the status
// (0 when the connection failed or the deadline passed).
int Request(int fd, const std::string& path, const std::string& body, const std::string& ticket, std::string* answer,
            Clock::time_point deadline) {
  // The connection is not closed here, so the caller can send the login and the leaderboard
  // request over the same one.
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  if (!ticket.empty()) req += "Authorization: Bearer " + ticket + "\r\n";
  req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
  // the whole program.
  if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return 0;
  std::string in;
  // The total answer size, unknown until the blank line after the headers is in. With that blank
  // line at offset 90 and a Content-Length of 50, it becomes 90 + 4 + 50 = 144.
  std::size_t need = std::string::npos;
  char buf[16384];
  while (need == std::string::npos || in.size() < need) {
    // Worked out anew on each pass, so an answer that trickles in cannot stretch the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return 0;
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    in.append(buf, static_cast<std::size_t>(n));
    if (need == std::string::npos) {
      const auto end = in.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      std::size_t length = 0;
      const auto cl = in.find("Content-Length: ");
      // 16 is the length of "Content-Length: ". A match beyond the header end belongs to the body
      // and is ignored; without the header the body counts as empty.
      if (cl != std::string::npos && cl < end) length = std::stoul(in.substr(cl + 16));
      need = end + 4 + length;
    }
  }
  if (answer) *answer = in.substr(in.find("\r\n\r\n") + 4, need);
  // "HTTP/1.1 " takes 9 characters, so the status code starts at offset 9.
  return in.size() > 12 ? std::atoi(in.c_str() + 9) : 0;
}

// Takes a copy because it sorts. 200 samples at 0.99 give index 198; the min keeps the index
// inside the vector when p is 1. Answers 0 for no samples.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

// The connections of 127.0.0.1: idle ones send nothing, slow ones a header line a second. One
// the server closes is opened again after `reopenAfter`.
class Crowd {
 public:
  Crowd(std::uint16_t port, std::size_t idle, std::size_t slow, std::chrono::milliseconds reopenAfter)
      : port_(port), reopenAfter_(reopenAfter) {
    // All start closed and due at once, so the first pass of Run opens them. With 2000 idle and
    // 1100 slow, entries 2000 to 3099 are the slow ones.
    for (std::size_t i = 0; i < idle + slow; ++i) conns_.push_back({-1, i >= idle, 0, Clock::now()});
  }
  // Run must have returned before this, since it uses the same descriptors.
  ~Crowd() {
    for (auto& c : conns_) {
      if (c.fd >= 0) ::close(c.fd);
    }
  }

  // Runs until `stop`; counts what the server did to the crowd.
  void Run(const std::atomic<bool>& stop) {
    std::vector<pollfd> polls;
    auto nextLine = Clock::now();
    while (!stop.load()) {
      const auto now = Clock::now();
      for (auto& c : conns_) {
        if (c.fd < 0 && now >= c.reopenAt) {
          c.fd = Connect("127.0.0.1", port_, true);
          c.lines = 0;
          ++opened_;
          // The blank line that would end the headers is never sent, so the request stays
          // incomplete however many lines follow.
          if (c.fd >= 0 && c.slow) Send(c, "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n");
          // A failed connect waits as long as a closed connection does, instead of being tried
          // again on every pass.
          if (c.fd < 0) c.reopenAt = now + reopenAfter_;
        }
      }
      if (now >= nextLine) {
        for (auto& c : conns_) {
          if (c.fd >= 0 && c.slow) Send(c, "X-Line-" + std::to_string(c.lines++) + ": a\r\n");
        }
        // Counted from now rather than from the planned time, so a slow pass is not followed by a
        // burst of lines to catch up.
        nextLine = now + std::chrono::seconds(1);
      }
      polls.clear();
      // Closed connections are listed too: poll ignores a negative descriptor and leaves its
      // revents at 0, and index i keeps meaning the same connection in both vectors.
      for (auto& c : conns_) polls.push_back({c.fd, POLLIN, 0});
      // The 50 ms timeout bounds how long an otherwise quiet crowd takes to notice `stop` or a
      // connection due to be reopened.
      if (::poll(polls.data(), polls.size(), 50) > 0) {
        for (std::size_t i = 0; i < polls.size(); ++i) {
          if (polls[i].revents == 0) continue;
          char buf[4096];
          // Whatever the server answers is thrown away; only an end of stream or an error gives
          // the connection up.
          if (::recv(conns_[i].fd, buf, sizeof buf, 0) <= 0) Drop(conns_[i]);
        }
      }
    }
  }

  std::size_t Open() const {
    return static_cast<std::size_t>(std::count_if(conns_.begin(), conns_.end(), [](const Conn& c) { return c.fd >= 0; }));
  }
  std::size_t Opened() const { return opened_; }
  std::size_t ClosedByServer() const { return closedByServer_; }

 private:
  // fd is -1 while closed, and only then does reopenAt matter. `lines` numbers the header lines
  // and restarts with each new connection.
  struct Conn {
    int fd;
    bool slow;
    int lines;
    Clock::time_point reopenAt;
  };
  void Send(Conn& c, const std::string& text) {
    // EAGAIN means the socket's buffer is full: that line is lost but the connection stays.
    if (::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN) Drop(c);
  }
  // Needs an open descriptor. Setting it to -1 makes the later steps of the same pass skip this
  // connection.
  void Drop(Conn& c) {
    ::close(c.fd);
    c.fd = -1;
    c.reopenAt = Clock::now() + reopenAfter_;
    ++closedByServer_;
  }

  std::uint16_t port_;
  std::chrono::milliseconds reopenAfter_;
  std::vector<Conn> conns_;
  std::size_t opened_ = 0;
  std::size_t closedByServer_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"bench_lockout: a player's latency while another address floods zindle-server with connections"};
  std::string server = ZINDLE_SERVER_BINARY;
  std::size_t accounts = 10'000;
  std::size_t idle = 2000;
  std::size_t slow = 1100;
  double seconds = 10;
  int reopenMs = 1000;
  app.add_option("--server", server, "zindle-server binary")->capture_default_str();
  app.add_option("--accounts", accounts, "accounts to seed")->capture_default_str();
  app.add_option("--idle", idle, "idle connections from 127.0.0.1")->capture_default_str();
  app.add_option("--slow", slow, "slow connections from 127.0.0.1 (a header line a second)")->capture_default_str();
  app.add_option("--seconds", seconds, "how long the player on 127.0.0.2 is measured")->capture_default_str();
  app.add_option("--reopen-ms", reopenMs, "how soon 127.0.0.1 opens again a connection the server closed")
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // Raises the soft limit to the hard one. The server started later inherits it through fork and
  // exec, and it needs a descriptor for each of these connections too.
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  // One descriptor per crowd connection plus 64 for everything else: the defaults need 2000 + 1100
  // + 64 = 3164.
  if (limit.rlim_cur < idle + slow + 64) {
    std::cerr << "bench_lockout: the open-file limit (" << limit.rlim_cur << ") is too low for " << idle + slow
              << " connections\n";
    return 1;
  }

  const auto dataDir = std::filesystem::temp_directory_path() / ("zindle-lockout-" + RandomHex(4));
  int rc = 0;
  // Declared outside the try, like the exit code and the directory, so that the cleanup at the end
  // also runs after an exception.
  Server srv;
  try {
    {
      // The enclosing block ends the store's scope before the server opens the same directory.
      auto store = OpenStore(StoreSettings{dataDir, "", "", 1});
      store->AddTitle(kTitle, 0);
      const std::int64_t now =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      std::vector<ImportedAccount> batch;
      for (std::size_t i = 0; i < accounts; ++i) {
        batch.push_back({DeviceId(i), "Player " + std::to_string(i), std::to_string(i % 12), "CN", 0,
                         {{"HighScoreLeaderboard", 0, static_cast<std::int64_t>(i % 977)}}});
        // The second condition writes the remainder: 12,000 accounts go in as 5000, 5000 and 2000.
        if (batch.size() == 5000 || i + 1 == accounts) {
          store->ImportAccounts(kTitle, batch, now);
          batch.clear();
        }
      }
    }
    // The connection limits and deadlines are the defaults; only the request rates are lifted,
    // so that the player's own pace is not what is measured.
    srv = StartServer(server, {"--data", dataDir.string(), "--rate-per-address", "0", "--account-rate", "0",
                               "--login-rate-per-id", "0", "--login-rate-per-address", "0"});

    std::atomic<bool> stop{false};
    Crowd crowd(srv.port, idle, slow, std::chrono::milliseconds(reopenMs));
    std::thread crowdThread([&] { crowd.Run(stop); });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the crowd is in place

    std::vector<double> loginMs, boardMs, roundMs;
    std::size_t failures = 0;
    // A fixed seed makes each run log in with the same sequence of accounts.
    std::mt19937_64 rng(7);
    const std::string top = json{{"statistic", "HighScoreLeaderboard"}, {"maxResults", 100}}.dump();
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      const auto t0 = Clock::now();
      // One deadline shared by the login and the leaderboard request, so a slow login leaves less
      // time for the second.
      const auto deadline = t0 + std::chrono::seconds(5);
      const int fd = Connect("127.0.0.2", srv.port, false);
      std::string answer;
      const json login = {{"titleId", kTitle}, {"customId", DeviceId(rng() % accounts)}};
      int status = fd < 0 ? 0 : Request(fd, "/login", login.dump(), "", &answer, deadline);
      const auto t1 = Clock::now();
      // After a failed login the leaderboard is not asked for, and the status left over marks the
      // round as failed.
      if (status == 200) {
        const std::string ticket = json::parse(answer)["ticket"];
        status = Request(fd, "/leaderboard/top", top, ticket, nullptr, deadline);
      }
      const auto t2 = Clock::now();
      if (fd >= 0) ::close(fd);
      // Failed rounds are only counted. Their times stay out of the percentiles, so the latencies
      // must be read together with the failure count.
      if (status != 200) {
        ++failures;
        continue;
      }
      // t0 was taken before connecting, so any wait to be accepted shows up in this figure.
      loginMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      boardMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      roundMs.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
    }
    const std::size_t held = crowd.Open();
    stop = true;
    // The counters are printed after the join, when the crowd's thread no longer changes them.
    crowdThread.join();

    std::printf("127.0.0.1: %zu idle + %zu slow connections wanted (reopened after %d ms), %zu open on its side at the end, %zu opened, %zu closed by the server\n",
                idle, slow, reopenMs, held, crowd.Opened(), crowd.ClosedByServer());
    std::printf("127.0.0.2: %zu rounds of connect + login + top 100 in %.0f s, %zu failed\n", roundMs.size(), seconds,
                failures);
    std::printf("%-22s %9s %9s\n", "", "p50 ms", "p99 ms");
    std::printf("%-22s %9.2f %9.2f\n", "connect + login", Percentile(loginMs, 0.5), Percentile(loginMs, 0.99));
    std::printf("%-22s %9.2f %9.2f\n", "top 100", Percentile(boardMs, 0.5), Percentile(boardMs, 0.99));
    std::printf("%-22s %9.2f %9.2f\n", "whole round", Percentile(roundMs, 0.5), Percentile(roundMs, 0.99));
    // A single failed round, or none completed, makes the exit code 1, so a script can use the
    // result.
    if (failures > 0 || roundMs.empty()) rc = 1;
  } catch (const std::exception& e) {
    std::cerr << "bench_lockout: " << e.what() << "\n";
    rc = 1;
  }
  // The check matters because kill with pid -1 would signal every process it may. Waiting for the
  // exit means the server no longer uses the directory when it is removed.
  if (srv.pid > 0) {
    ::kill(srv.pid, SIGTERM);
    ::waitpid(srv.pid, nullptr, 0);
  }
  // With an error code, remove_all reports a failure there instead of throwing, and the exit code
  // stays that of the measurement.
  std::error_code ec;
  std::filesystem::remove_all(dataDir, ec);
  return rc;
}
