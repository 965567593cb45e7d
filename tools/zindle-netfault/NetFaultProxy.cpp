/*
 * Forwards each accepted loopback connection to one target and lets text commands disturb it while
 * it runs. A connection has two directions, each a loop in which a read queues a timed chunk and a
 * write sends it once delay and throttle allow. Completion handlers restart both steps, and a
 * command that loosens the settings has to pump the connection again, since a held loop has no
 * handler left to wake it. The control sessions, timers and sockets share the state of one
 * io_context without locks, so it has to be run by a single thread.
 */
#include "NetFaultProxy.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <sstream>
#include <vector>

namespace zindle {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {
// Bytes held in the proxy per direction before it stops reading from the sender.
constexpr std::size_t kMaxQueued = 1 << 20;

// Accepts a whole string of decimal digits and nothing after them: "12" gives 12, while "", "12x",
// "+5" and "-3" fail, as does a number too large for 64 bits. On failure `out` may already have
// been changed, so callers must use it only after true.
bool ParseInt(const std::string& s, std::int64_t& out) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && out >= 0;
}
}  // namespace

// One way of a connection: what was read from `from` waits in `queue` until it is due and the
// throttle lets it through, then it is written to `to`.
struct NetFaultProxy::Direction {
  // `due` is fixed when the bytes are read, so a later change of delay affects only chunks read
  // after it. `offset` marks how much of a chunk a throttled write has already sent.
  struct Chunk {
    std::vector<char> data;
    std::size_t offset = 0;
    Clock::time_point due;
  };
  Direction(asio::io_context& io, tcp::socket& f, tcp::socket& t) : from(f), to(t), timer(io) {}
  tcp::socket& from;
  tcp::socket& to;
  asio::steady_timer timer;
  std::array<char, 16384> buffer{};
  std::deque<Chunk> queue;
  std::size_t queued = 0;
  // At most one read, one write and one timer wait run per direction. `reading` protects the
  // shared buffer, `writing` keeps two writes from mixing their bytes on one socket, and `waiting`
  // keeps Write from setting the timer again. `ended` means the sender can give no more bytes.
  bool reading = false, writing = false, waiting = false, ended = false;
  Clock::time_point nextWrite{};
  std::uint64_t bytes = 0;  // delivered
};

// Every asynchronous handler holds a shared pointer to the connection, so its sockets, buffers and
// queues outlive the map entry until the last handler has run. That is why each handler checks
// `closed` before it touches anything else.
struct NetFaultProxy::Connection : std::enable_shared_from_this<NetFaultProxy::Connection> {
  Connection(NetFaultProxy& p, int i, tcp::socket c)
      : proxy(p), id(i), client(std::move(c)), server(p.io_), up(p.io_, client, server),
        down(p.io_, server, client), settings(p.defaults_) {}

  NetFaultProxy& proxy;
  int id;
  tcp::socket client;
  tcp::socket server;
  // Both directions keep references to the two sockets, so they are declared after them. `up`
  // carries client to server and `down` carries server to client.
  Direction up, down;
  NetFaultProxy::Settings settings;
  bool connected = false, closed = false;

  void Start() {
    auto self = shared_from_this();
    server.async_connect(proxy.target_, [self](const boost::system::error_code& ec) {
      if (self->closed) return;
      if (ec) return self->Close();
      boost::system::error_code ignored;
      // Turning off the system's gathering of small packets keeps it from adding delays of its own
      // to the ones the settings ask for.
      self->server.set_option(tcp::no_delay(true), ignored);
      self->client.set_option(tcp::no_delay(true), ignored);
      self->connected = true;
      self->Pump();
    });
  }

  // Starts whatever reading and writing the settings allow now.
  void Pump() {
    // Commands can reach a connection that is still connecting. Its settings are stored then, and
    // the connect handler pumps once the target has answered.
    if (closed || !connected) return;
    for (Direction* d : {&up, &down}) {
      Read(*d);
      Write(*d);
    }
  }

  void Read(Direction& d) {
    // The limit is tested before a read, so the queue can pass 1 MiB by just under one 16 KiB
    // buffer. Reading resumes when a finished write brings `queued` below the limit, and until
    // then the sender is slowed by TCP itself.
    if (d.reading || d.ended || settings.blackhole || d.queued >= kMaxQueued) return;
    d.reading = true;
    auto self = shared_from_this();
    d.from.async_read_some(asio::buffer(d.buffer), [self, &d](const boost::system::error_code& ec, std::size_t n) {
      d.reading = false;
      if (self->closed) return;
      if (n > 0) {
        Direction::Chunk chunk;
        // The bytes are copied out because the next read reuses the buffer while this chunk may
        // still wait in the queue.
        chunk.data.assign(d.buffer.data(), d.buffer.data() + n);
        chunk.due = Clock::now() + std::chrono::milliseconds(self->settings.delayMs);
        d.queued += n;
        d.queue.push_back(std::move(chunk));
      }
      if (ec) d.ended = true;
      self->Read(d);
      self->Write(d);
    });
  }

  void Write(Direction& d) {
    if (d.writing || d.waiting || settings.blackhole) return;
    if (d.queue.empty()) {
      // The sender closed and everything it sent went through: close the whole connection.
      if (d.ended) Close();
      return;
    }
    const auto now = Clock::now();
    auto& front = d.queue.front();
    // A chunk waits for the later of its own due time and the moment the throttle allows the next
    // write. Only the front chunk is looked at, so the order of the bytes holds even when a
    // shorter delay makes a later chunk due first.
    const auto at = std::max(front.due, d.nextWrite);
    auto self = shared_from_this();
    if (at > now) {
      d.waiting = true;
      d.timer.expires_at(at);
      d.timer.async_wait([self, &d](const boost::system::error_code&) {
        d.waiting = false;
        if (!self->closed) self->Write(d);
      });
      return;
    }
    // At 1000 bytes a second a write takes at most 50 bytes, and the next may start 50 ms after it
    // finishes. At 10 bytes a second the share would round to 0, so one byte goes out every 100
    // ms.
    std::size_t n = front.data.size() - front.offset;
    const std::int64_t bps = settings.bytesPerSecond;
    // Throttled, a write carries at most a twentieth of a second's allowance.
    if (bps > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(std::max<std::int64_t>(1, bps / 20)));
    d.writing = true;
    // The write reads straight from the front chunk. New chunks may be appended meanwhile, as a
    // deque keeps references to its elements valid when it grows at the end, and the chunk is
    // popped only in the handler. The captured `bps` keeps the division valid if the throttle is
    // lifted during the write.
    asio::async_write(d.to, asio::buffer(front.data.data() + front.offset, n),
                      [self, &d, bps](const boost::system::error_code& ec, std::size_t written) {
                        d.writing = false;
                        if (self->closed) return;
                        if (ec) return self->Close();
                        d.bytes += written;
                        d.queued -= written;
                        auto& f = d.queue.front();
                        f.offset += written;
                        if (f.offset >= f.data.size()) d.queue.pop_front();
                        if (bps > 0)
                          d.nextWrite = Clock::now() + std::chrono::microseconds(
                                                           static_cast<std::int64_t>(written) * 1000000 / bps);
                        self->Read(d);
                        self->Write(d);
                      });
  }

  // Can be called repeatedly; only the first call acts. Forget drops the map's reference, so a
  // caller must hold one of its own, as the handlers, Apply and the proxy's destructor do.
  void Close() {
    if (closed) return;
    closed = true;
    boost::system::error_code ignored;
    up.timer.cancel();
    down.timer.cancel();
    client.shutdown(tcp::socket::shutdown_both, ignored);
    server.shutdown(tcp::socket::shutdown_both, ignored);
    client.close(ignored);
    server.close(ignored);
    proxy.Forget(id);
  }

  std::string Describe() const {
    std::ostringstream s;
    s << "conn " << id << " mode=" << (settings.blackhole ? "blackhole" : "pass") << " delay=" << settings.delayMs
      << " throttle=" << settings.bytesPerSecond << " up=" << up.bytes << " down=" << down.bytes;
    return s.str();
  }
};

// The target host must be a numeric address, because make_address resolves no names and throws on
// "localhost". Both acceptors are bound here, so a busy port throws as well, and a port of 0 can
// be read back through the getters before the io_context runs.
NetFaultProxy::NetFaultProxy(asio::io_context& io, const std::string& targetHost, std::uint16_t targetPort,
                             std::uint16_t listenPort, std::uint16_t controlPort)
    : io_(io),
      target_(asio::ip::make_address(targetHost), targetPort),
      acceptor_(io, tcp::endpoint(asio::ip::address_v4::loopback(), listenPort)),
      control_(io, tcp::endpoint(asio::ip::address_v4::loopback(), controlPort)) {
  Accept();
  AcceptControl();
}

NetFaultProxy::~NetFaultProxy() {
  // Close erases from `connections_`, so the loop walks a copy, which also keeps each connection
  // alive during its Close.
  auto all = connections_;
  for (auto& [id, c] : all) c->Close();
}

std::uint16_t NetFaultProxy::listenPort() const { return acceptor_.local_endpoint().port(); }
std::uint16_t NetFaultProxy::controlPort() const { return control_.local_endpoint().port(); }

void NetFaultProxy::Log(const std::string& line) {
  if (onLog) onLog(line);
}

void NetFaultProxy::Forget(int id) {
  if (connections_.erase(id)) Log("closed " + std::to_string(id));
}

void NetFaultProxy::Accept() {
  acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
    // A cancelled accept also comes from the acceptor being destroyed with the proxy, so this
    // returns before any member is used. Other errors fall through to a new accept.
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      // A refused client is accepted first and then closed, so it sees a connection that opens and
      // ends at once rather than a failed connect.
      if (Clock::now() < refuseUntil_) {
        boost::system::error_code ignored;
        socket.close(ignored);
        Log("refused");
      } else {
        const int id = nextId_++;
        auto c = std::make_shared<Connection>(*this, id, std::move(socket));
        connections_[id] = c;
        Log("open " + std::to_string(id));
        c->Start();
      }
    }
    Accept();
  });
}

namespace {
// Handles one command at a time, and reads the next line only after the answer is written. `out`
// is a member because the write needs its text until it completes, and bytes that arrived after
// the newline stay in `in` for the next round.
struct ControlSession : std::enable_shared_from_this<ControlSession> {
  ControlSession(tcp::socket s, NetFaultProxy& p) : socket(std::move(s)), proxy(p) {}
  tcp::socket socket;
  NetFaultProxy& proxy;
  asio::streambuf in;
  std::string out;
  void Next() {
    auto self = shared_from_this();
    asio::async_read_until(socket, in, '\n', [self](const boost::system::error_code& ec, std::size_t n) {
      if (ec) return;
      std::string line(asio::buffers_begin(self->in.data()), asio::buffers_begin(self->in.data()) + n);
      self->in.consume(n);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.size() > 200) return;  // no command is that long: drop the session
      self->out = self->proxy.Command(line) + "\n";
      asio::async_write(self->socket, asio::buffer(self->out), [self](const boost::system::error_code& e, std::size_t) {
        if (!e) self->Next();
      });
    });
  }
};
}  // namespace

void NetFaultProxy::AcceptControl() {
  control_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) std::make_shared<ControlSession>(std::move(socket), *this)->Next();
    AcceptControl();
  });
}

// An empty target means "all", which changes the defaults as well as the open connections. A
// single id leaves the defaults alone. The loop uses a copy of the map because a change such as
// `cut` erases entries.
std::string NetFaultProxy::Apply(const std::string& target, const std::function<void(Connection&)>& change,
                                 const std::function<void()>& changeDefaults) {
  if (target.empty() || target == "all") {
    if (changeDefaults) changeDefaults();
    auto all = connections_;
    for (auto& [id, c] : all) change(*c);
    return "ok " + std::to_string(all.size());
  }
  std::int64_t id = 0;
  if (!ParseInt(target, id)) return "error bad connection id";
  auto it = connections_.find(static_cast<int>(id));
  if (it == connections_.end()) return "error no connection " + target;
  auto c = it->second;
  change(*c);
  return "ok 1";
}

std::string NetFaultProxy::Command(const std::string& line) {
  std::istringstream words(line);
  std::vector<std::string> w;
  for (std::string s; words >> s;) w.push_back(s);
  if (w.empty()) return "error empty command";
  const std::string& verb = w[0];
  auto arg = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
  auto refresh = [](Connection& c) { c.Pump(); };

  if (verb == "list") {
    std::string out;
    for (auto& [id, c] : connections_) out += c->Describe() + "\n";
    return out + "ok " + std::to_string(connections_.size());
  }
  if (verb == "pass") {
    if (w.size() > 2) return "error usage: pass [ID|all]";
    return Apply(arg(1), [&](Connection& c) { c.settings = Settings{}; refresh(c); },
                 [&] { defaults_ = Settings{}; });
  }
  if (verb == "blackhole") {
    if (w.size() > 2) return "error usage: blackhole [ID|all]";
    // No pump is needed to stop traffic, since Read and Write look at the flag before they start
    // anything. An operation already under way still completes, and bytes it reads stay queued
    // until `pass`.
    return Apply(arg(1), [](Connection& c) { c.settings.blackhole = true; }, [&] { defaults_.blackhole = true; });
  }
  if (verb == "cut") {
    if (w.size() > 3) return "error usage: cut [ID|all] [SECONDS]";
    std::int64_t seconds = 0;
    if (w.size() == 3 && !ParseInt(w[2], seconds)) return "error bad seconds";
    // "cut 3 8" closes connection 3 and then refuses every new connection for 8 seconds. An
    // unknown id leaves the refusal time unchanged, and so does a cut without seconds. The target
    // cannot be left out when seconds are given: "cut 8" means connection 8.
    const std::string answer = Apply(arg(1), [](Connection& c) { c.Close(); }, nullptr);
    if (seconds > 0 && answer.rfind("ok", 0) == 0) refuseUntil_ = Clock::now() + std::chrono::seconds(seconds);
    return answer;
  }
  if (verb == "delay" || verb == "throttle") {
    if (w.size() < 2 || w.size() > 3) return "error usage: " + verb + " VALUE [ID|all]";
    std::int64_t value = 0;
    // The upper limit is 600000 ms for a delay and 600000000 bytes a second for a throttle, so the
    // delay fits the int it is cast to.
    if (!ParseInt(w[1], value) || value > 600000 * (verb == "throttle" ? 1000 : 1)) return "error bad value";
    if (verb == "delay") {
      return Apply(arg(2), [&](Connection& c) { c.settings.delayMs = static_cast<int>(value); refresh(c); },
                   [&] { defaults_.delayMs = static_cast<int>(value); });
    }
    return Apply(arg(2), [&](Connection& c) { c.settings.bytesPerSecond = value; refresh(c); },
                 [&] { defaults_.bytesPerSecond = value; });
  }
  if (verb == "refuse") {
    std::int64_t seconds = 0;
    if (w.size() != 2 || !ParseInt(w[1], seconds)) return "error usage: refuse SECONDS";
    refuseUntil_ = Clock::now() + std::chrono::seconds(seconds);
    return "ok";
  }
  return "error unknown command " + verb;
}

}  // namespace zindle
