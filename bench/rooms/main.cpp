// bench_rooms: the room service of a real zindle-server under load, clients in a second process.
// In one run it prints:
//   1. the raw loopback TCP round trip (p50/p99) measured by this tool, as the yardstick;
//   2. the latency from one send to its three receivers (p50/p99) with --rooms rooms of four
//      members, each member sending --rate events per second to the others;
//   3. the most members one server core holds at that rate with p99 under --p99-ms (the server
//      pinned to --core with one thread; the number of rooms grows by half until it fails);
//   4. the memory per idle member: the server's RSS with --idle members seated, minus its RSS
//      before, divided by --idle.
// The clients run in a child process (this program started again with --client ...), so the
// server, the clients and the measurements do not share a process.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "online/protocol/RoomProtocol.h"
#include "server/backend/SessionTicket.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using namespace zindle::online;

const std::string kSecret(64, 'b');

void RaiseFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Percentiles {
  double p50 = 0, p99 = 0;
  std::size_t count = 0;
};
Percentiles Summarise(std::vector<std::uint32_t>& us) {
  Percentiles p;
  p.count = us.size();
  if (us.empty()) return p;
  std::sort(us.begin(), us.end());
  p.p50 = us[us.size() / 2] / 1000.0;
  p.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)] / 1000.0;
  return p;
}

std::string AccountId(std::size_t i) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016zX", i + 1);
  return buf;
}

std::string Ticket(std::size_t i) {
  return zindle::server::TicketSigner(kSecret).Issue({AccountId(i), "BENCH", std::time(nullptr) + 3600});
}

// ---- the client process ----

// One member: a WebSocket on its own strand; sends on a timer, reads without end.
struct Member : std::enable_shared_from_this<Member> {
  Member(net::io_context& ioc) : ws(net::make_strand(ioc)), timer(ws.get_executor()) {}
  websocket::stream<beast::tcp_stream> ws;
  net::steady_timer timer;
  beast::flat_buffer buffer;
  std::string out;
  bool writing = false;
  std::vector<std::uint32_t> latencies;  // microseconds, measured ones only
  std::uint64_t sent = 0, received = 0, skipped = 0;
  std::atomic<bool>* measuring = nullptr;
  std::atomic<bool>* stopping = nullptr;
  Clock::duration period{};

  void SendFrame(const Frame& f) {
    const std::string bytes = EncodeFrame(f).bytes;
    ws.write(net::buffer(bytes));
  }
  Frame ReadFrame() {
    buffer.clear();
    ws.read(buffer);
    auto d = DecodeFrame(std::string_view(static_cast<const char*>(buffer.cdata().data()), buffer.size()));
    buffer.clear();
    if (!d.Ok()) throw std::runtime_error("bad frame from the server: " + d.error);
    return std::move(*d.frame);
  }
  template <class T>
  T Await() {
    for (int i = 0; i < 100; ++i) {
      Frame f = ReadFrame();
      if (auto* m = std::get_if<T>(&f.message)) return *m;
      if (auto* r = std::get_if<Result>(&f.message); r && r->code != ResultCode::Ok) {
        throw std::runtime_error("refused: " + std::string(ResultCodeName(r->code)));
      }
    }
    throw std::runtime_error("no answer");
  }

  void Connect(std::uint16_t port, std::size_t index) {
    beast::get_lowest_layer(ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
    ws.binary(true);
    ws.auto_fragment(false);
    ws.handshake("127.0.0.1", kRoomServicePath);
    SendFrame({1, Hello{Ticket(index), "bench"}});
    Await<Welcome>();
    SendFrame({2, SetKeepAlive{RoomLimits::kMaxSilenceTimeoutMs}});
  }

  void StartReading() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }
  void OnRead(beast::error_code ec) {
    if (ec) return;
    const auto data = buffer.cdata();
    const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    // EventReceived: envelope 6, code 1, sender 4, payload length 4, payload (the send time).
    if (bytes.size() == 6 + 1 + 4 + 4 + 8 && static_cast<std::uint8_t>(bytes[1]) == EventReceived::kType) {
      std::int64_t sentAt = 0;
      std::memcpy(&sentAt, bytes.data() + 15, 8);
      ++received;
      if (measuring->load(std::memory_order_relaxed)) {
        latencies.push_back(static_cast<std::uint32_t>(std::min<std::int64_t>((NowNs() - sentAt) / 1000, UINT32_MAX)));
      }
    }
    buffer.consume(buffer.size());
    StartReading();
  }
  void StartSending(Clock::duration phase) {
    timer.expires_after(phase);
    timer.async_wait([self = shared_from_this()](beast::error_code ec) { self->Tick(ec); });
  }
  void Tick(beast::error_code ec) {
    if (ec || stopping->load()) return;
    timer.expires_at(timer.expiry() + period);
    timer.async_wait([self = shared_from_this()](beast::error_code e) { self->Tick(e); });
    if (writing) {
      ++skipped;
      return;
    }
    const std::int64_t now = NowNs();
    std::string payload(8, '\0');
    std::memcpy(payload.data(), &now, 8);
    out = EncodeFrame({0, RaiseEvent{1, Receivers::Others, {}, EventCaching::None, payload}}).bytes;
    writing = true;
    ++sent;
    ws.async_write(net::buffer(out), [self = shared_from_this()](beast::error_code e, std::size_t) {
      self->writing = false;
      (void)e;
    });
  }
};

// Seats `rooms` rooms of four members; answers the members in order.
std::vector<std::shared_ptr<Member>> SeatRooms(net::io_context& ioc, std::uint16_t port, std::size_t rooms,
                                               std::size_t firstAccount) {
  std::vector<std::shared_ptr<Member>> members;
  for (std::size_t r = 0; r < rooms; ++r) {
    RoomOptions options;
    options.maxMembers = 4;
    options.visible = false;
    for (std::size_t k = 0; k < 4; ++k) {
      auto m = std::make_shared<Member>(ioc);
      m->Connect(port, firstAccount + members.size());
      const std::string name = "bench-" + std::to_string(firstAccount) + "-" + std::to_string(r);
      if (k == 0) {
        m->SendFrame({3, CreateRoom{name, options, {}, {}}});
      } else {
        m->SendFrame({3, JoinRoom{name, {}}});
      }
      m->Await<JoinedRoom>();
      members.push_back(std::move(m));
    }
  }
  return members;
}

int ClientLoad(std::uint16_t port, std::size_t rooms, double rate, double seconds, unsigned threads) {
  net::io_context ioc;
  auto work = net::make_work_guard(ioc);
  std::atomic<bool> measuring{false}, stopping{false};
  auto members = SeatRooms(ioc, port, rooms, 0);
  std::mt19937 rng(7);
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  for (auto& m : members) {
    m->measuring = &measuring;
    m->stopping = &stopping;
    m->period = period;
    m->StartReading();
    m->StartSending(std::chrono::duration_cast<Clock::duration>(period * std::uniform_real_distribution<double>(0, 1)(rng)));
  }
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&] { ioc.run(); });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up
  measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  measuring = false;
  stopping = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ioc.stop();
  for (auto& t : pool) t.join();
  std::vector<std::uint32_t> all;
  std::uint64_t sent = 0, received = 0, skipped = 0;
  for (auto& m : members) {
    all.insert(all.end(), m->latencies.begin(), m->latencies.end());
    sent += m->sent;
    received += m->received;
    skipped += m->skipped;
  }
  const Percentiles p = Summarise(all);
  std::cout << json{{"p50_ms", p.p50},   {"p99_ms", p.p99},         {"samples", p.count},
                    {"sent", sent},      {"received", received},    {"expected", sent * 3},
                    {"skipped", skipped}, {"members", members.size()}}
                   .dump()
            << std::endl;
  return 0;
}

int ClientIdle(std::uint16_t port, std::size_t members) {
  net::io_context ioc;
  auto seated = SeatRooms(ioc, port, members / 4, 1'000'000);
  std::cout << json{{"seated", seated.size()}}.dump() << std::endl;
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {  // until the parent closes our stdin
  }
  return 0;
}

int ClientRtt(std::uint16_t port, int rounds) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<std::uint32_t> ns;
  char buf[64] = {};
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = NowNs();
    if (::write(fd, buf, sizeof buf) != sizeof buf) return 1;
    std::size_t got = 0;
    while (got < sizeof buf) {
      const auto n = ::read(fd, buf + got, sizeof buf - got);
      if (n <= 0) return 1;
      got += static_cast<std::size_t>(n);
    }
    ns.push_back(static_cast<std::uint32_t>((NowNs() - t0) / 1000));
  }
  ::close(fd);
  const Percentiles p = Summarise(ns);
  std::cout << json{{"p50_ms", p.p50}, {"p99_ms", p.p99}, {"samples", p.count}}.dump() << std::endl;
  return 0;
}

// ---- the measuring process ----

// Every child still running, so that a failed run leaves none behind.
std::vector<pid_t> g_running;

struct Child {
  pid_t pid = -1;
  int out = -1;  // its stdout
  int in = -1;   // its stdin
};

Child Spawn(const std::vector<std::string>& args, std::optional<int> core = std::nullopt) {
  int outPipe[2], inPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (core) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(*core, &set);
      ::sched_setaffinity(0, sizeof set, &set);
    }
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(inPipe[0], STDIN_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(inPipe[0]);
  g_running.push_back(pid);
  return {pid, outPipe[0], inPipe[1]};
}

std::string ReadLine(int fd, std::chrono::seconds timeout) {
  std::string line;
  const auto deadline = Clock::now() + timeout;
  while (line.empty() || line.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    line.push_back(c);
  }
  return line;
}

void Finish(Child& c, int sig = SIGTERM) {
  if (c.pid <= 0) return;
  if (c.in >= 0) ::close(c.in);
  ::kill(c.pid, sig);
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  std::erase(g_running, c.pid);
  if (c.out >= 0) ::close(c.out);
  c = {};
}

long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    std::getline(status, key);
  }
  return 0;
}

struct Server {
  Child child;
  std::uint16_t port = 0;
};

Server StartServer(const std::filesystem::path& dir, unsigned threads, std::optional<int> core) {
  std::filesystem::create_directories(dir);
  const auto secret = dir / "secret";
  std::ofstream(secret) << kSecret;
  ::chmod(secret.c_str(), 0600);
  Server s;
  s.child = Spawn({ZINDLE_SERVER_BINARY, "--port", "0", "--data", (dir / "data").string(), "--secret-file", secret.string(),
                   "--only", "rooms", "--threads", std::to_string(threads), "--rooms-message-rate", "0",
                   "--rooms-create-rate", "0", "--rooms-max-connections", "19000",
                   "--rate-per-address", "0"},
                  core);
  const std::string line = ReadLine(s.child.out, std::chrono::seconds(30));
  const auto colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
    Finish(s.child, SIGKILL);
    throw std::runtime_error("zindle-server did not start: " + line);
  }
  s.port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
  // Keep draining its stdout so it never blocks on a full pipe.
  std::thread([fd = s.child.out] {
    char sink[256];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
  }).detach();
  s.child.out = -1;
  return s;
}

json RunClient(const std::vector<std::string>& args, std::chrono::seconds timeout) {
  Child c = Spawn(args);
  const std::string line = ReadLine(c.out, timeout);
  Finish(c);
  const auto j = json::parse(line, nullptr, false);
  if (!j.is_object()) throw std::runtime_error("the client process said: " + line);
  return j;
}

std::string Self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace

int main(int argc, char** argv) {
  RaiseFileLimit();
  ::signal(SIGPIPE, SIG_IGN);
  CLI::App app{"bench_rooms: latency, capacity and memory of the room service"};
  std::size_t rooms = 1000, idle = 10'000, maxMembers = 16'000;
  double rate = 50, seconds = 5, p99Goal = 50;
  int core = 0;
  unsigned threads = 2;
  bool skipCapacity = false;
  std::string client;
  std::uint16_t port = 0;
  app.add_option("--rooms", rooms, "rooms of four members in the latency run")->capture_default_str();
  app.add_option("--rate", rate, "events per second each member sends")->capture_default_str();
  app.add_option("--seconds", seconds, "measured seconds of each load run")->capture_default_str();
  app.add_option("--idle", idle, "idle members for the memory figure")->capture_default_str();
  app.add_option("--core", core, "the core the server is pinned to in the capacity search")->capture_default_str();
  app.add_option("--p99-ms", p99Goal, "the p99 a held load must stay under")->capture_default_str();
  app.add_option("--max-members", maxMembers, "where the capacity search stops")->capture_default_str();
  app.add_option("--client-threads", threads, "threads of the client process")->capture_default_str();
  app.add_flag("--skip-capacity", skipCapacity, "leave out the capacity search");
  app.add_option("--client", client, "(internal) run as the client process: load, idle or rtt");
  app.add_option("--port", port, "(internal) the server's port");
  CLI11_PARSE(app, argc, argv);

  try {
    if (client == "load") return ClientLoad(port, rooms, rate, seconds, threads);
    if (client == "idle") return ClientIdle(port, idle);
    if (client == "rtt") return ClientRtt(port, 5000);

    char pattern[] = "/tmp/bench-rooms.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    const std::filesystem::path dir = pattern;
    const auto limit = std::chrono::seconds(static_cast<long>(seconds) + 120);

    // 1. Raw loopback TCP: an echo server on a thread of this process, the client in another.
    {
      net::io_context echoContext;
      tcp::acceptor acceptor(echoContext, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
      const std::uint16_t echoPort = acceptor.local_endpoint().port();
      std::thread echo([&] {
        tcp::socket s = acceptor.accept();
        s.set_option(tcp::no_delay(true));
        char buf[64];
        beast::error_code ec;
        for (;;) {
          const std::size_t n = s.read_some(net::buffer(buf), ec);
          if (ec) break;
          net::write(s, net::buffer(buf, n), ec);
          if (ec) break;
        }
      });
      const json rtt = RunClient({Self(), "--client", "rtt", "--port", std::to_string(echoPort)}, limit);
      echo.join();
      std::printf("loopback TCP round trip: p50 %.3f ms, p99 %.3f ms (%zu samples)\n", rtt["p50_ms"].get<double>(),
                  rtt["p99_ms"].get<double>(), rtt["samples"].get<std::size_t>());
    }

    // 2. One send to three receivers, --rooms rooms of four at --rate each.
    {
      Server server = StartServer(dir / "latency", std::max(2u, std::thread::hardware_concurrency() / 2), std::nullopt);
      const json r = RunClient({Self(), "--client", "load", "--port", std::to_string(server.port), "--rooms",
                                std::to_string(rooms), "--rate", std::to_string(rate), "--seconds",
                                std::to_string(seconds), "--client-threads", std::to_string(threads)},
                               limit + std::chrono::seconds(rooms / 50));
      Finish(server.child);
      std::printf("send -> 3 receivers, %zu rooms x 4 members at %.0f/s each: p50 %.3f ms, p99 %.3f ms "
                  "(%llu sent, %llu of %llu deliveries, %llu sends skipped behind a write)\n",
                  rooms, rate, r["p50_ms"].get<double>(), r["p99_ms"].get<double>(),
                  r["sent"].get<unsigned long long>(), r["received"].get<unsigned long long>(),
                  r["expected"].get<unsigned long long>(), r["skipped"].get<unsigned long long>());
    }

    // 3. Capacity of one server core at --rate per member.
    if (!skipCapacity) {
      std::size_t held = 0;
      for (std::size_t trialRooms = 250; trialRooms * 4 <= maxMembers; trialRooms = trialRooms * 3 / 2) {
        Server server = StartServer(dir / ("capacity-" + std::to_string(trialRooms)), 1, core);
        const json r = RunClient({Self(), "--client", "load", "--port", std::to_string(server.port), "--rooms",
                                  std::to_string(trialRooms), "--rate", std::to_string(rate), "--seconds",
                                  std::to_string(seconds), "--client-threads", std::to_string(threads)},
                                 limit + std::chrono::seconds(trialRooms / 50));
        Finish(server.child);
        const double p99 = r["p99_ms"].get<double>();
        const double delivered = r["received"].get<double>() / std::max(1.0, r["expected"].get<double>());
        std::printf("  one core, %zu members: p99 %.3f ms, %.1f%% delivered\n", trialRooms * 4, p99, delivered * 100);
        if (p99 > p99Goal || delivered < 0.95) break;
        held = trialRooms * 4;
      }
      std::printf("members one server core holds at %.0f/s with p99 under %.0f ms: %zu%s\n", rate, p99Goal, held,
                  held * 3 / 2 > maxMembers ? " (or more: the search stopped at --max-members)" : "");
    }

    // 4. Memory per idle member.
    {
      Server server = StartServer(dir / "idle", 2, std::nullopt);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const long before = RssKiB(server.child.pid);
      Child c = Spawn({Self(), "--client", "idle", "--port", std::to_string(server.port), "--idle", std::to_string(idle)});
      const std::string line = ReadLine(c.out, limit + std::chrono::seconds(idle / 100));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const long after = RssKiB(server.child.pid);
      Finish(c);
      Finish(server.child);
      const auto j = json::parse(line, nullptr, false);
      const double seated = j.is_object() ? j["seated"].get<double>() : 0;
      std::printf("memory per idle member: %.1f KiB (%0.f members, server RSS %ld -> %ld KiB)\n",
                  seated > 0 ? static_cast<double>(after - before) / seated : 0.0, seated, before, after);
    }
    std::filesystem::remove_all(dir);
  } catch (const std::exception& e) {
    std::cerr << "bench_rooms: " << e.what() << "\n";
    for (pid_t pid : g_running) ::kill(pid, SIGKILL);
    return 1;
  }
  return 0;
}
