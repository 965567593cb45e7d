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
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <queue>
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
// Percentiles in milliseconds of samples in nanoseconds.
Percentiles Summarise(std::vector<std::uint64_t>& ns) {
  Percentiles p;
  p.count = ns.size();
  if (ns.empty()) return p;
  std::sort(ns.begin(), ns.end());
  p.p50 = ns[ns.size() / 2] / 1e6;
  p.p99 = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1e6;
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

// The CPU time a process has used (user and system), in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double user = 0, system = 0;
  for (int i = 3; fields >> field; ++i) {  // field 3 is the state
    if (i == 14) user = std::stod(field);
    if (i == 15) {
      system = std::stod(field);
      break;
    }
  }
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// ---- the client process ----
// The clients speak WebSocket themselves over plain sockets (the handshake and the framing are a
// few lines for a client), so that what one event costs them is one write and a parse: the
// server, not the load, is what the run measures. Each client thread owns the members of its
// rooms and runs one epoll loop.

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  pollfd p{fd, events, 0};
  return left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0;
}

void WriteAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) throw std::runtime_error("the server does not take our bytes");
    } else {
      throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    }
  }
}

// One client-to-server WebSocket frame (binary, final, masked as clients must).
void AppendClientFrame(std::string& out, std::string_view payload, const std::array<unsigned char, 4>& mask) {
  out.push_back(static_cast<char>(0x82));
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xff));
  }
  out.append(reinterpret_cast<const char*>(mask.data()), 4);
  const std::size_t at = out.size();
  out.append(payload);
  for (std::size_t i = 0; i < payload.size(); ++i) out[at + i] = static_cast<char>(out[at + i] ^ mask[i % 4]);
}

struct ServerFrame {
  unsigned opcode = 0;
  std::string_view payload;
};

// Takes the next whole frame off the front of `bytes`; false while it is incomplete.
bool NextServerFrame(std::string_view& bytes, ServerFrame& frame) {
  if (bytes.size() < 2) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t header = 2;
  std::uint64_t length = b[1] & 0x7f;
  if (length == 126) {
    header = 4;
    if (bytes.size() < header) return false;
    length = (std::uint64_t{b[2]} << 8) | b[3];
  } else if (length == 127) {
    header = 10;
    if (bytes.size() < header) return false;
    length = 0;
    for (int i = 0; i < 8; ++i) length = (length << 8) | b[2 + i];
  }
  if (b[1] & 0x80) throw std::runtime_error("a masked frame from the server");
  if (bytes.size() - header < length) return false;
  frame.opcode = b[0] & 0x0f;
  frame.payload = bytes.substr(header, static_cast<std::size_t>(length));
  bytes.remove_prefix(header + static_cast<std::size_t>(length));
  return true;
}

// One member: its socket, the bytes of a frame not yet whole, and what it still has to write.
struct Member {
  int fd = -1;
  std::array<unsigned char, 4> mask{};
  std::string partial;
  std::string out;
  bool wantsWrite = false;
  std::int64_t due = 0;  // next send, steady-clock nanoseconds

  Member() = default;
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;
  ~Member() {
    if (fd >= 0) ::close(fd);
  }

  void Send(const Frame& f, Clock::time_point deadline) {
    std::string bytes;
    AppendClientFrame(bytes, EncodeFrame(f).bytes, mask);
    WriteAll(fd, bytes, deadline);
  }

  // Blocking read of the next protocol frame (setup only); pings are answered.
  Frame Read(Clock::time_point deadline) {
    for (;;) {
      std::string_view view(partial);
      ServerFrame f;
      if (NextServerFrame(view, f)) {
        const std::string payload(f.payload);
        const unsigned opcode = f.opcode;
        partial.erase(0, partial.size() - view.size());
        if (opcode == 0x9) {
          std::string pong;
          pong.push_back(static_cast<char>(0x8A));
          pong.push_back(static_cast<char>(0x80 | payload.size()));
          pong.append(reinterpret_cast<const char*>(mask.data()), 4);
          for (std::size_t i = 0; i < payload.size(); ++i) pong.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
          WriteAll(fd, pong, deadline);
          continue;
        }
        if (opcode == 0x8) throw std::runtime_error("the server closed the connection");
        if (opcode != 0x2) continue;
        auto d = DecodeFrame(payload);
        if (!d.Ok()) throw std::runtime_error("bad frame from the server: " + d.error);
        return std::move(*d.frame);
      }
      if (!WaitFor(fd, POLLIN, deadline)) throw std::runtime_error("no answer from the server");
      char buf[16384];
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) throw std::runtime_error("the server hung up");
      partial.append(buf, static_cast<std::size_t>(n));
    }
  }
  template <class T>
  T Await(Clock::time_point deadline) {
    for (int i = 0; i < 100; ++i) {
      Frame f = Read(deadline);
      if (auto* m = std::get_if<T>(&f.message)) return *m;
      if (auto* r = std::get_if<Result>(&f.message); r && r->code != ResultCode::Ok) {
        throw std::runtime_error("refused: " + std::string(ResultCodeName(r->code)));
      }
    }
    throw std::runtime_error("no answer");
  }

  void Connect(std::uint16_t port, std::size_t index, std::mt19937& rng) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (auto& m : mask) m = static_cast<unsigned char>(rng());
    WriteAll(fd,
             std::string("GET ") + kRoomServicePath +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
             deadline);
    std::size_t end;
    while ((end = partial.find("\r\n\r\n")) == std::string::npos) {
      if (!WaitFor(fd, POLLIN, deadline)) throw std::runtime_error("no handshake answer");
      char buf[4096];
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) throw std::runtime_error("the server hung up in the handshake");
      partial.append(buf, static_cast<std::size_t>(n));
    }
    if (partial.compare(0, 12, "HTTP/1.1 101") != 0) throw std::runtime_error("handshake refused: " + partial.substr(0, end));
    partial.erase(0, end + 4);
    Send({1, Hello{Ticket(index), "bench"}}, deadline);
    Await<Welcome>(deadline);
    Send({2, SetKeepAlive{RoomLimits::kMaxSilenceTimeoutMs}}, deadline);
  }
};

// Seats rooms first, first + step, ... below `rooms` with four members each.
void SeatRooms(std::vector<std::unique_ptr<Member>>& members, std::uint16_t port, std::size_t first, std::size_t step,
               std::size_t rooms, std::size_t firstAccount) {
  std::mt19937 rng(static_cast<unsigned>(first * 7919 + firstAccount));
  for (std::size_t r = first; r < rooms; r += step) {
    RoomOptions options;
    options.maxMembers = 4;
    options.visible = false;
    const std::string name = "bench-" + std::to_string(firstAccount) + "-" + std::to_string(r);
    for (std::size_t k = 0; k < 4; ++k) {
      auto m = std::make_unique<Member>();
      m->Connect(port, firstAccount + r * 4 + k, rng);
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      if (k == 0) {
        m->Send({3, CreateRoom{name, options, {}, {}}}, deadline);
      } else {
        m->Send({3, JoinRoom{name, {}}}, deadline);
      }
      m->Await<JoinedRoom>(deadline);
      members.push_back(std::move(m));
    }
  }
}

// One load phase: every member sends at `rate` from `start`, measured from `measureFrom` to
// `measureTo`, then the sends stop and what is in flight arrives until `end`.
struct Phase {
  double rate = 0;
  std::int64_t start = 0, measureFrom = 0, measureTo = 0, end = 0;
};
struct PhaseResult {
  std::vector<std::uint64_t> latencies;  // nanoseconds, measured ones only
  std::uint64_t sent = 0, received = 0, late = 0;
};

// The body of one client thread in a load run.
class LoadThread {
 public:
  LoadThread(std::uint16_t port, std::size_t index, std::size_t threads, std::size_t rooms)
      : port_(port), index_(index), threads_(threads), rooms_(rooms) {}

  void Seat() { SeatRooms(members_, port_, index_, threads_, rooms_, 0); }

  void Run(const std::vector<Phase>& phases) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < members_.size(); ++i) {
      Member& m = *members_[i];
      ::fcntl(m.fd, F_SETFL, ::fcntl(m.fd, F_GETFL) | O_NONBLOCK);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = i;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, m.fd, &ev);
    }
    // The frame every send carries, the send time as its payload's eight bytes at the end.
    const std::string stamp(8, '\x5a');
    const std::string encoded = EncodeFrame({0, RaiseEvent{1, Receivers::Others, {}, EventCaching::None, stamp}}).bytes;
    if (encoded.size() < 8 || encoded.compare(encoded.size() - 8, 8, stamp) != 0) {
      throw std::runtime_error("the event's payload is not at the end of its frame");
    }
    std::mt19937 rng(static_cast<unsigned>(index_ + 1));
    results_.resize(phases.size());
    for (std::size_t p = 0; p < phases.size(); ++p) {
      const Phase& phase = phases[p];
      const auto period = static_cast<std::int64_t>(1e9 / phase.rate);
      std::uniform_int_distribution<std::int64_t> phaseOf(0, period - 1);
      using Due = std::pair<std::int64_t, std::size_t>;
      std::priority_queue<Due, std::vector<Due>, std::greater<>> dues;
      for (std::size_t i = 0; i < members_.size(); ++i) dues.push({phase.start + phaseOf(rng), i});
      PhaseResult& result = results_[p];
      for (;;) {
        std::int64_t now = NowNs();
        if (now >= phase.end) break;
        // The sends that are due; a member that fell behind sends what it owes in one write.
        while (!dues.empty() && dues.top().first <= now && now < phase.measureTo) {
          auto [due, i] = dues.top();
          dues.pop();
          Member& m = *members_[i];
          if (now - due > 1'000'000) ++result.late;  // this thread fell behind its schedule
          int owed = 0;
          while (due <= now && owed < 16) {
            ++owed;
            due += period;
          }
          if (due <= now) due = now + period;  // too far behind: the rest is skipped
          std::string body = encoded;
          std::memcpy(body.data() + body.size() - 8, &now, 8);
          for (int k = 0; k < owed; ++k) AppendClientFrame(m.out, body, m.mask);
          result.sent += owed;
          Flush(m, i);
          dues.push({due, i});
        }
        const std::int64_t wakeAt = std::min(phase.end, dues.empty() || now >= phase.measureTo ? phase.end : dues.top().first);
        timespec timeout{};
        const std::int64_t wait = std::max<std::int64_t>(0, wakeAt - NowNs());
        timeout.tv_sec = wait / 1'000'000'000;
        timeout.tv_nsec = wait % 1'000'000'000;
        const int n = ::epoll_pwait2(epoll_, events_, kEvents, &timeout, nullptr);
        for (int e = 0; e < n; ++e) {
          const std::size_t i = events_[e].data.u64;
          if (events_[e].events & EPOLLOUT) Flush(*members_[i], i);
          if (events_[e].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) Receive(*members_[i], i, phases);
        }
      }
    }
  }

  std::vector<PhaseResult>& Results() { return results_; }
  std::size_t Members() const { return members_.size(); }

 private:
  static constexpr int kEvents = 256;

  void Flush(Member& m, std::size_t i) {
    while (!m.out.empty()) {
      const auto n = ::send(m.fd, m.out.data(), m.out.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      m.out.erase(0, static_cast<std::size_t>(n));
    }
    const bool wants = !m.out.empty();
    if (wants != m.wantsWrite) {
      m.wantsWrite = wants;
      epoll_event ev{};
      ev.events = EPOLLIN | (wants ? EPOLLOUT : 0u);
      ev.data.u64 = i;
      ::epoll_ctl(epoll_, EPOLL_CTL_MOD, m.fd, &ev);
    }
  }

  // Each delivery counts for the phase it was sent in; its latency when it was sent in the
  // phase's measured part.
  void Receive(Member& m, std::size_t i, const std::vector<Phase>& phases) {
    const std::size_t kept = m.partial.size();
    if (kept + 65536 > buffer_.size()) buffer_.resize(kept + 65536);
    std::memcpy(buffer_.data(), m.partial.data(), kept);
    const auto n = ::recv(m.fd, buffer_.data() + kept, buffer_.size() - kept, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, m.fd, nullptr);
      ++dropped_;
      return;
    }
    if (n < 0) return;
    const std::int64_t now = NowNs();
    std::string_view bytes(buffer_.data(), kept + static_cast<std::size_t>(n));
    ServerFrame f;
    while (NextServerFrame(bytes, f)) {
      // EventReceived: envelope 6, code 1, sender 4, payload length 4, payload (the send time).
      if (f.opcode == 0x2 && f.payload.size() == 6 + 1 + 4 + 4 + 8 &&
          static_cast<std::uint8_t>(f.payload[1]) == EventReceived::kType) {
        std::int64_t sentAt = 0;
        std::memcpy(&sentAt, f.payload.data() + 15, 8);
        std::size_t p = 0;
        while (p + 1 < phases.size() && sentAt >= phases[p + 1].start) ++p;
        PhaseResult& result = results_[p];
        ++result.received;
        if (sentAt >= phases[p].measureFrom && sentAt < phases[p].measureTo) {
          result.latencies.push_back(static_cast<std::uint64_t>(std::max<std::int64_t>(0, now - sentAt)));
        }
      } else if (f.opcode == 0x9) {
        std::string pong;
        pong.push_back(static_cast<char>(0x8A));
        pong.push_back(static_cast<char>(0x80 | f.payload.size()));
        pong.append(reinterpret_cast<const char*>(m.mask.data()), 4);
        for (std::size_t k = 0; k < f.payload.size(); ++k) pong.push_back(static_cast<char>(f.payload[k] ^ m.mask[k % 4]));
        m.out += pong;
        Flush(m, i);
      }
    }
    m.partial.assign(bytes);
  }

  std::uint16_t port_;
  std::size_t index_, threads_, rooms_;
  std::vector<std::unique_ptr<Member>> members_;
  int epoll_ = -1;
  epoll_event events_[kEvents]{};
  std::vector<char> buffer_;
  std::vector<PhaseResult> results_;

 public:
  std::size_t dropped_ = 0;
};

// Seats `rooms` rooms across `threads` threads, then runs one phase per rate (a second of warm-up,
// `seconds` measured, half a second for what is in flight) and prints one line of figures per phase.
int ClientLoad(std::uint16_t port, std::size_t rooms, const std::vector<double>& rates, double seconds, unsigned threads,
               pid_t serverPid) {
  std::vector<std::unique_ptr<LoadThread>> loads;
  for (unsigned t = 0; t < threads; ++t) loads.push_back(std::make_unique<LoadThread>(port, t, threads, rooms));
  std::vector<std::string> errors(threads);
  {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        try {
          loads[t]->Seat();
        } catch (const std::exception& e) {
          errors[t] = e.what();
        }
      });
    }
    for (auto& t : pool) t.join();
  }
  for (const auto& e : errors) {
    if (!e.empty()) throw std::runtime_error("seating: " + e);
  }
  std::vector<Phase> phases;
  std::int64_t at = NowNs() + 100'000'000;
  const auto measured = static_cast<std::int64_t>(seconds * 1e9);
  for (double rate : rates) {
    Phase p{rate, at, at + 1'000'000'000, at + 1'000'000'000 + measured, at + 1'500'000'000 + measured};
    phases.push_back(p);
    at = p.end;
  }
  phases.back().end += 1'500'000'000;  // what is still in flight after the last sends
  // The server's CPU time over each measured part.
  std::vector<double> serverCpu(phases.size(), 0.0), clientCpu(phases.size(), 0.0);
  {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        try {
          loads[t]->Run(phases);
        } catch (const std::exception& e) {
          errors[t] = e.what();
        }
      });
    }
    auto sleepUntil = [](std::int64_t until) {
      const std::int64_t left = until - NowNs();
      if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    };
    for (std::size_t p = 0; p < phases.size() && serverPid > 0; ++p) {
      sleepUntil(phases[p].measureFrom);
      const double before = CpuSeconds(serverPid), ownBefore = CpuSeconds(::getpid());
      sleepUntil(phases[p].measureTo);
      serverCpu[p] = CpuSeconds(serverPid) - before;
      clientCpu[p] = CpuSeconds(::getpid()) - ownBefore;
    }
    for (auto& t : pool) t.join();
  }
  for (const auto& e : errors) {
    if (!e.empty()) throw std::runtime_error("load: " + e);
  }
  json out = json::array();
  std::size_t members = 0, dropped = 0;
  for (auto& l : loads) {
    members += l->Members();
    dropped += l->dropped_;
  }
  for (std::size_t p = 0; p < phases.size(); ++p) {
    std::vector<std::uint64_t> all;
    std::uint64_t sent = 0, received = 0, late = 0;
    for (auto& l : loads) {
      PhaseResult& r = l->Results()[p];
      all.insert(all.end(), r.latencies.begin(), r.latencies.end());
      sent += r.sent;
      received += r.received;
      late += r.late;
    }
    const Percentiles pc = Summarise(all);
    out.push_back({{"rate", phases[p].rate}, {"p50_ms", pc.p50}, {"p99_ms", pc.p99},
                   {"samples", pc.count}, {"sent", sent}, {"received", received}, {"expected", sent * 3},
                   {"late", late}, {"members", members}, {"dropped", dropped},
                   {"server_cpu_s", serverCpu[p]},
                   {"server_cores", serverCpu[p] / seconds}, {"client_cores", clientCpu[p] / seconds},
                   {"server_us_per_delivery", pc.count > 0 ? serverCpu[p] * 1e6 / static_cast<double>(pc.count) : 0.0}});
  }
  std::cout << json{{"phases", out}}.dump() << std::endl;
  return 0;
}

int ClientIdle(std::uint16_t port, std::size_t count) {
  std::vector<std::unique_ptr<Member>> seated;
  SeatRooms(seated, port, 0, 1, count / 4, 1'000'000);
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
  std::vector<std::uint64_t> ns;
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
    ns.push_back(static_cast<std::uint64_t>(NowNs() - t0));
  }
  ::close(fd);
  const Percentiles p = Summarise(ns);
  std::cout << json{{"p50_ms", p.p50}, {"p99_ms", p.p99}, {"samples", p.count}}.dump() << std::endl;
  return 0;
}

// The kernel's share of one delivery: the CPU time of one small send (an event's frame, 25 bytes)
// on a loopback TCP connection, spread over `sockets` connections whose reader runs on another
// core. On loopback the sender's system call also runs the receiving side's TCP; this is the floor
// a room server pays per delivery written alone, whatever it does in user space.
struct SendFloor {
  double usPerSend = 0;        // sends in quick passes over the connections: the reader mostly awake
  std::size_t sends = 0;
  double usPerWakingSend = 0;  // median of single sends, each to a reader that sleeps
};
SendFloor MeasureSendFloor(std::size_t sockets, std::size_t sends, const cpu_set_t& senderCore,
                           const cpu_set_t& readerCores) {
  net::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  std::vector<tcp::socket> senders, readers;
  for (std::size_t i = 0; i < sockets; ++i) {
    senders.emplace_back(io);
    senders.back().connect(acceptor.local_endpoint());
    senders.back().set_option(tcp::no_delay(true));
    readers.push_back(acceptor.accept());
  }
  std::atomic<bool> done{false};
  std::thread reader([&] {
    ::sched_setaffinity(0, sizeof readerCores, &readerCores);
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < readers.size(); ++i) {
      readers[i].non_blocking(true);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = i;
      ::epoll_ctl(ep, EPOLL_CTL_ADD, readers[i].native_handle(), &ev);
    }
    epoll_event events[64];
    char buf[65536];
    while (!done.load()) {
      const int n = ::epoll_wait(ep, events, 64, 50);
      for (int e = 0; e < n; ++e) {
        while (::recv(readers[events[e].data.u64].native_handle(), buf, sizeof buf, 0) > 0) {
        }
      }
    }
    ::close(ep);
  });
  cpu_set_t before;
  ::sched_getaffinity(0, sizeof before, &before);
  ::sched_setaffinity(0, sizeof senderCore, &senderCore);
  const std::string frame(25, '\x42');
  auto threadCpu = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  // Paced like a busy room node: a pass over all the connections, then a short pause, so the
  // receive queues stay short and every send is a segment of its own.
  const double cpu0 = threadCpu();
  std::size_t sent = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (sent < sends && Clock::now() < deadline) {
    for (std::size_t i = 0; i < senders.size() && sent < sends; ++i, ++sent) {
      if (::send(senders[i].native_handle(), frame.data(), frame.size(), MSG_NOSIGNAL) <= 0) break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double cpu = threadCpu() - cpu0;
  // One send at a time, each after a pause in which the reader has gone back to sleep: the cost
  // of a delivery that wakes its receiver, as most do at these rates (timed by the wall clock
  // around the call, which runs the receiving side's TCP inline).
  std::vector<std::uint64_t> single;
  for (std::size_t i = 0; i < 4000 && Clock::now() < deadline + std::chrono::seconds(5); ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    const std::int64_t t0 = NowNs();
    if (::send(senders[i % senders.size()].native_handle(), frame.data(), frame.size(), MSG_NOSIGNAL) <= 0) break;
    single.push_back(static_cast<std::uint64_t>(NowNs() - t0));
  }
  ::sched_setaffinity(0, sizeof before, &before);
  done = true;
  reader.join();
  return {sent > 0 ? cpu * 1e6 / static_cast<double>(sent) : 0.0, sent, Summarise(single).p50 * 1e3};
}

// A list of cores such as "2-8,10".
std::optional<cpu_set_t> ParseCores(const std::string& text) {
  if (text.empty()) return std::nullopt;
  cpu_set_t set;
  CPU_ZERO(&set);
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    const auto dash = part.find('-');
    const int from = std::stoi(part.substr(0, dash));
    const int to = dash == std::string::npos ? from : std::stoi(part.substr(dash + 1));
    for (int c = from; c <= to; ++c) CPU_SET(c, &set);
  }
  if (CPU_COUNT(&set) == 0) throw std::runtime_error("no cores in \"" + text + "\"");
  return set;
}

// ---- the measuring process ----

// Every child still running, so that a failed run leaves none behind.
std::vector<pid_t> g_running;

struct Child {
  pid_t pid = -1;
  int out = -1;  // its stdout
  int in = -1;   // its stdin
};

Child Spawn(const std::vector<std::string>& args, std::optional<cpu_set_t> cores = std::nullopt) {
  int outPipe[2], inPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (cores) ::sched_setaffinity(0, sizeof *cores, &*cores);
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

// The zindle-server the runs start (--server; by default the one built with this tool).
std::string g_serverBinary = ZINDLE_SERVER_BINARY;

Server StartServer(const std::filesystem::path& dir, unsigned threads, std::optional<cpu_set_t> core) {
  std::filesystem::create_directories(dir);
  const auto secret = dir / "secret";
  std::ofstream(secret) << kSecret;
  ::chmod(secret.c_str(), 0600);
  Server s;
  s.child = Spawn({g_serverBinary, "--port", "0", "--data", (dir / "data").string(), "--secret-file", secret.string(),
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

json RunClient(const std::vector<std::string>& args, std::chrono::seconds timeout,
               std::optional<cpu_set_t> cores = std::nullopt) {
  Child c = Spawn(args, cores);
  const std::string line = ReadLine(c.out, timeout);
  Finish(c);
  const auto j = json::parse(line, nullptr, false);
  if (!j.is_object()) throw std::runtime_error("the client process said: " + line);
  return j;
}

std::string Self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace

// One load phase's figures. The server's CPU time per delivery (over the measured seconds) tells
// what its cores would hold, whatever else the machine runs meanwhile.
std::string Figures(const json& r) {
  char line[400];
  std::snprintf(line, sizeof line,
                "p50 %.3f ms, p99 %.3f ms (%llu sent, %llu of %llu deliveries, %llu sends late; "
                "server CPU %.2f us per delivery, %.2f cores busy; clients %.2f cores)",
                r["p50_ms"].get<double>(), r["p99_ms"].get<double>(), r["sent"].get<unsigned long long>(),
                r["received"].get<unsigned long long>(), r["expected"].get<unsigned long long>(),
                r["late"].get<unsigned long long>(), r["server_us_per_delivery"].get<double>(),
                r["server_cores"].get<double>(), r["client_cores"].get<double>());
  return line;
}

int main(int argc, char** argv) {
  RaiseFileLimit();
  ::signal(SIGPIPE, SIG_IGN);
  CLI::App app{"bench_rooms: latency, capacity and memory of the room service"};
  std::size_t rooms = 1000, idle = 10'000, maxMembers = 16'000;
  double rate = 50, seconds = 5, p99Goal = 50;
  std::vector<double> lowerRates{25, 10, 2};
  int core = -1;
  unsigned threads = 4;
  bool skipCapacity = false;
  std::string serverCores, clientCores;
  std::string client;
  std::uint16_t port = 0;
  app.add_option("--rooms", rooms, "rooms of four members in the latency run")->capture_default_str();
  app.add_option("--rate", rate, "events per second each member sends")->capture_default_str();
  app.add_option("--lower-rates", lowerRates, "rates the latency run also measures, below the server's saturation")
      ->delimiter(',')
      ->capture_default_str();
  app.add_option("--seconds", seconds, "measured seconds of each load run")->capture_default_str();
  app.add_option("--idle", idle, "idle members for the memory figure")->capture_default_str();
  app.add_option("--core", core, "the core the server is pinned to in the capacity search (default: the last one "
                                 "this process may use)");
  app.add_option("--p99-ms", p99Goal, "the p99 a held load must stay under")->capture_default_str();
  app.add_option("--max-members", maxMembers, "where the capacity search stops")->capture_default_str();
  app.add_option("--client-threads", threads, "threads of the client process")->capture_default_str();
  app.add_flag("--skip-capacity", skipCapacity, "leave out the capacity search");
  app.add_option("--server-cores", serverCores,
                 "cores of the server in the latency run, e.g. 2-8 (one thread each; default: any, with half as "
                 "many threads as the machine has cores)");
  app.add_option("--client-cores", clientCores, "cores of the client process in the latency run (default: any)");
  app.add_option("--server", g_serverBinary, "the zindle-server to measure (to compare two builds)")->capture_default_str();
  app.add_option("--client", client, "(internal) run as the client process: load, idle or rtt");
  app.add_option("--port", port, "(internal) the server's port");
  pid_t serverPid = 0;
  app.add_option("--server-pid", serverPid, "(internal) the server's process, whose CPU time is measured");
  std::vector<double> rates;
  app.add_option("--rates", rates, "(internal) the load phases of a client process")->delimiter(',');
  CLI11_PARSE(app, argc, argv);

  try {
    if (client == "load") return ClientLoad(port, rooms, rates, seconds, std::max(1u, threads), serverPid);
    if (client == "idle") return ClientIdle(port, idle);
    if (client == "rtt") return ClientRtt(port, 5000);

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ::sched_getaffinity(0, sizeof allowed, &allowed);
    if (core < 0) {
      for (int c = CPU_SETSIZE - 1; c >= 0; --c) {
        if (CPU_ISSET(c, &allowed)) {
          core = c;
          break;
        }
      }
    }
    // The clients never share the pinned server's core.
    cpu_set_t others = allowed;
    if (CPU_COUNT(&others) > 1) CPU_CLR(core, &others);
    cpu_set_t serverCore;
    CPU_ZERO(&serverCore);
    CPU_SET(core, &serverCore);

    char pattern[] = "/tmp/bench-rooms.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    const std::filesystem::path dir = pattern;
    const auto limit = std::chrono::seconds(static_cast<long>(seconds) + 120);
    auto loadArgs = [&](const Server& server, std::size_t n, const std::vector<double>& phaseRates) {
      std::vector<std::string> args{Self(), "--client", "load", "--port", std::to_string(server.port), "--server-pid",
                                    std::to_string(server.child.pid), "--rooms",
                                    std::to_string(n), "--seconds", std::to_string(seconds), "--client-threads",
                                    std::to_string(threads), "--rates"};
      for (double r : phaseRates) args.push_back(std::to_string(r));
      return args;
    };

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
      std::fflush(stdout);
    }

    // 2. One send to three receivers, --rooms rooms of four at --rate each, then at lower rates.
    {
      const auto latencyServerCores = ParseCores(serverCores);
      const unsigned latencyThreads = latencyServerCores ? static_cast<unsigned>(CPU_COUNT(&*latencyServerCores))
                                                         : std::max(2u, std::thread::hardware_concurrency() / 2);
      Server server = StartServer(dir / "latency", latencyThreads, latencyServerCores);
      // The lowest rate first: a saturated run leaves a backlog that would spoil the runs after it.
      std::vector<double> phaseRates = lowerRates;
      std::sort(phaseRates.begin(), phaseRates.end());
      phaseRates.push_back(rate);
      const json r = RunClient(loadArgs(server, rooms, phaseRates),
                               limit * static_cast<long>(phaseRates.size()) + std::chrono::seconds(rooms / 50),
                               ParseCores(clientCores));
      Finish(server.child);
      const json& phases = r["phases"];
      for (std::size_t i = phases.size(); i-- > 0;) {
        std::printf("send -> 3 receivers, %zu rooms x 4 members at %.0f/s each: %s\n", rooms,
                    phases[i]["rate"].get<double>(), Figures(phases[i]).c_str());
      }
      std::fflush(stdout);
    }

    // 3. Capacity of one server core at --rate per member, after the kernel's floor on that core.
    if (!skipCapacity) {
      const SendFloor floor = MeasureSendFloor(256, 200'000, serverCore, others);
      auto most = [&](double us) { return us > 0 ? 1e6 / (us * 3 * rate) : 0.0; };
      std::printf("kernel floor on core %d: a small loopback send costs %.2f us of CPU in quick passes (%zu sends), "
                  "%.2f us when it wakes its reader; at one send per delivery a core holds at most %.0f / %.0f "
                  "members at %.0f/s, reads not counted\n",
                  core, floor.usPerSend, floor.sends, floor.usPerWakingSend, most(floor.usPerSend),
                  most(floor.usPerWakingSend), rate);
      std::fflush(stdout);
      std::size_t held = 0;
      for (std::size_t trialRooms = 50; trialRooms * 4 <= maxMembers; trialRooms = trialRooms * 3 / 2) {
        Server server = StartServer(dir / ("capacity-" + std::to_string(trialRooms)), 1, serverCore);
        const json all = RunClient(loadArgs(server, trialRooms, {rate}), limit + std::chrono::seconds(trialRooms / 50),
                                   others);
        Finish(server.child);
        const json& r = all["phases"][0];
        const double p99 = r["p99_ms"].get<double>();
        const double delivered = r["received"].get<double>() / std::max(1.0, r["expected"].get<double>());
        std::printf("  core %d, %zu members: %s\n", core, trialRooms * 4, Figures(r).c_str());
        std::fflush(stdout);
        if (p99 > p99Goal || delivered < 0.95) break;
        held = trialRooms * 4;
      }
      std::printf("members one server core holds at %.0f/s with p99 under %.0f ms: %zu%s\n", rate, p99Goal, held,
                  held * 3 / 2 > maxMembers ? " (or more: the search stopped at --max-members)" : "");
      std::fflush(stdout);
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
