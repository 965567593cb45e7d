/*
 * Runs a room-service session over a WebSocket: it measures regions, connects, says hello, joins
 * rooms and reports results as events. Public methods check the state, send a frame and return
 * whether it was sent; the outcome arrives later as a frame that Handle matches to its pending
 * entry by request id. Received frames pass through a queue that can be paused, while OnFrame
 * enforces deadlines and sends pings. A generation number, raised when a connection opens or ends,
 * silences callbacks of older connections. Property changes are applied locally when sent and
 * undone if refused.
 */
#include "online/RoomClient.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "online/protocol/RoomProtocol.h"
#include "platform/MainLoop.h"
#include "platform/WebSocketClient.h"

namespace zindle {

// ---------------------------------------------------------------------------------------------
// Model helpers

const RoomMember* RoomState::Member(int actorNumber) const {
  for (const auto& m : members) {
    if (m.actorNumber == actorNumber) return &m;
  }
  return nullptr;
}

int RoomState::ActiveCount() const {
  return static_cast<int>(std::count_if(members.begin(), members.end(), [](const RoomMember& m) { return !m.isInactive; }));
}

std::string_view ToString(RoomError error) {
  switch (error) {
    case RoomError::None: return "none";
    case RoomError::RoomNotFound: return "room not found";
    case RoomError::RoomClosed: return "room closed";
    case RoomError::RoomFull: return "room full";
    case RoomError::RoomNameTaken: return "room name taken";
    case RoomError::NoMatchFound: return "no match found";
    case RoomError::MemberStillActive: return "member still active";
    case RoomError::NoInactiveSeat: return "no inactive seat";
    case RoomError::ProfileMismatch: return "profile names another account";
    case RoomError::NotAllowed: return "not allowed";
    case RoomError::LimitExceeded: return "limit exceeded";
    case RoomError::ServerError: return "server error";
    case RoomError::NotConnected: return "not connected";
  }
  return "unknown";
}

std::string_view ToString(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None: return "none";
    case DisconnectCause::DisconnectByClientLogic: return "disconnect by client logic";
    case DisconnectCause::ExceptionOnConnect: return "exception on connect";
    case DisconnectCause::Exception: return "exception";
    case DisconnectCause::ClientTimeout: return "client timeout";
    case DisconnectCause::AuthenticationTicketExpired: return "authentication ticket expired";
    case DisconnectCause::InvalidAuthentication: return "invalid authentication";
    case DisconnectCause::MaxConcurrentUsersReached: return "max concurrent users reached";
    case DisconnectCause::VersionRefused: return "version refused";
    case DisconnectCause::DisconnectByServer: return "disconnect by server";
  }
  return "unknown";
}

namespace {

using online::ResultCode;

// A steady clock, so setting the device's time neither fires nor delays a deadline. The values
// mean something only when compared with each other.
double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Milliseconds of the same clock. A Ping carries this value out and the Pong brings it back, so
// the difference is the round trip.
std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::string Wire(const RoomBytes& b) { return std::string(b.begin(), b.end()); }
RoomBytes Local(std::string_view s) { return RoomBytes(s.begin(), s.end()); }

online::Properties Wire(const RoomProperties& props) {
  online::Properties out;
  for (const auto& [k, v] : props) out.emplace(k, Wire(v));
  return out;
}
RoomProperties Local(const online::Properties& props) {
  RoomProperties out;
  for (const auto& [k, v] : props) out.emplace(k, Local(v));
  return out;
}

// Applies a change table: an empty value removes its key.
void Merge(RoomProperties& into, const RoomProperties& changed) {
  for (const auto& [k, v] : changed) {
    if (v.empty()) {
      into.erase(k);
    } else {
      into[k] = v;
    }
  }
}

// The values `changed` will replace, as a change table that puts them back.
RoomProperties UndoOf(const RoomProperties& current, const RoomProperties& changed) {
  RoomProperties undo;
  for (const auto& [k, v] : changed) {
    auto it = current.find(k);
    // An absent key gets an empty value, which Merge treats as a removal. For {a:1} and the change
    // {a:2, b:3} the undo table is {a:1, b:empty}, and merging it gives {a:1} again.
    undo[k] = it == current.end() ? RoomBytes{} : it->second;
  }
  return undo;
}

// Several service codes share one error, so the exact code is lost here. Logic that depends on it,
// such as the random-join retry in On(Result), has to test the code itself. A code without a case
// counts as a server error.
RoomError ErrorOf(ResultCode code) {
  switch (code) {
    case ResultCode::Ok: return RoomError::None;
    case ResultCode::RoomNameTaken: return RoomError::RoomNameTaken;
    case ResultCode::RoomFull: return RoomError::RoomFull;
    case ResultCode::RoomClosed: return RoomError::RoomClosed;
    case ResultCode::RoomNotFound: return RoomError::RoomNotFound;
    case ResultCode::AlreadyActive:
    case ResultCode::InactiveSeatExists: return RoomError::MemberStillActive;
    case ResultCode::NoInactiveSeat: return RoomError::NoInactiveSeat;
    case ResultCode::NoMatchFound: return RoomError::NoMatchFound;
    case ResultCode::NotAllowed: return RoomError::NotAllowed;
    case ResultCode::InvalidTarget:
    case ResultCode::NotInRoom:
    case ResultCode::AlreadyInRoom: return RoomError::NotAllowed;
    case ResultCode::BadRequest:
    case ResultCode::RateLimited:
    case ResultCode::TooLarge: return RoomError::LimitExceeded;
    default: return RoomError::ServerError;
  }
}

// The local and master flags are worked out once from the two actor numbers and then stored, so
// On(MasterChanged) has to recompute the master flag for the members already listed.
RoomMember MemberOf(const online::MemberInfo& info, int localActor, int masterActor) {
  RoomMember m;
  m.actorNumber = static_cast<int>(info.actor);
  m.backendId = info.accountId;
  m.isInactive = !info.active;
  m.isLocal = m.actorNumber == localActor;
  m.isMasterClient = m.actorNumber == masterActor;
  m.properties = Local(info.properties);
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The connection

struct RoomClient::Impl {
  // The kind of request a pending entry stands for. On(Result) picks its handling by this.
  enum class Op { Hello, JoinLobby, LeaveLobby, ListRooms, Create, Join, JoinRandom, Rejoin, Leave, SetRoomProperties,
                  SetMemberProperties, SetFlags, SetMaster, KeepAlive, Ping, DirectMessage, WatchPresence };
  // What is remembered about a sent request until its answer is handled or its deadline passes.
  struct Pending {
    Op op;
    double deadline = 0;
    bool awaited = true;    // an answer always comes; a missing one means the connection is dead
    RoomProperties undo;    // for property changes: what puts the local copy back
    std::string roomName;   // for joins: what a redirect joins on the other node; a direct message's addressee
  };
  // Chosen when a connection is opened and acted on in On(Welcome), once the service has accepted
  // the hello.
  enum class AfterWelcome { ConnectedToMaster, Rejoin, FollowRedirect };
  // A join on its way to another node. It outlives the connection that brought the redirect, and
  // `hops` counts the redirects of one chain so that the chain can be stopped.
  struct RedirectJoin {
    Op op = Op::Join;
    std::string roomName;
    std::string joinToken;  // the other node checks it: who may join which room, until when
    int hops = 0;
  };
  // One region's measuring connection. `bestSeconds` stays at -1 until the first pong, so a
  // negative value at the end marks a region that did not answer.
  struct Probe {
    RoomRegion region;
    WebSocketClient::Connection conn;
    int pingsLeft = 0;
    double bestSeconds = -1;
    bool done = false;    // measured, or failed
    bool closed = false;  // the connection has ended (the service no longer counts it)
  };

  // Reads the client's loop and settings, so both have to be constructed before this runs.
  Impl(RoomClient& client)
      : c(client),
        ws(client.loop_, WebSocketClient::Options{
                             .connectTimeoutSeconds = client.settings_.connectTimeoutSeconds,
                             .idleTimeoutSeconds = client.settings_.keepAliveSeconds,
                             .maxMessageBytes = online::RoomLimits::kMaxServiceFrameBytes,
                             .extraCaPem = client.settings_.extraCaPem,
                             .useSystemCaStore = client.settings_.useSystemCaStore,
                         }) {
    frameSub = c.loop_.onFrameEvent.Subscribe([this](double) { OnFrame(); });
  }
  // Callbacks posted to the main loop hold a share of this flag and can outlive the object; they
  // test it before they touch `this`.
  ~Impl() { *alive = false; }

  RoomClient& c;
  WebSocketClient ws;
  WebSocketClient::Connection conn;
  Subscription frameSub;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  std::optional<ConnectRequest> request;
  std::string nodeUrl;  // the node connected to (or last connected to)
  // Identifies the current connection. Callbacks capture the number they were made under and do
  // nothing once it has changed.
  std::uint64_t generation = 0;
  bool welcomed = false;
  double connectDeadline = 0;
  AfterWelcome afterWelcome = AfterWelcome::ConnectedToMaster;
  std::optional<RedirectJoin> redirect;
  // The join-random asked for last. A room offered on another node may have filled (or closed)
  // before the directory heard: the join is then asked again where the client is now.
  std::optional<online::JoinRandomRoom> randomAsked;
  int randomRetriesLeft = 0;
  std::optional<DisconnectCause> knownCause;  // learned before the close (a refused ticket)

  std::uint32_t nextRequestId = 1;
  std::map<std::uint32_t, Pending> pending;
  double nextPingAt = 0;
  double nextLobbyRefreshAt = 0;

  std::deque<std::function<void()>> held;  // received while the message queue was paused
  // Kept apart from the room so that properties can be set before joining. Create and join
  // requests send them, and On(JoinedRoom) replaces them with the service's copy.
  RoomProperties localProperties;

  std::vector<std::unique_ptr<Probe>> probes;
  double probeDeadline = 0;
  // Holds a URL, not a region name: FinishMeasuring hands it straight to Open.
  std::string measuredFor;  // the region asked for while measuring (empty: the best)

  // --- delivery ---

  // Received traffic goes through here: handled now, or held while the queue is paused.
  void Receive(std::function<void()> step) {
    // While older steps are held a new one goes behind them, even if the queue is running again;
    // run at once, it would overtake them.
    if (!c.queueRunning_ || !held.empty()) {
      held.push_back(std::move(step));
      if (c.queueRunning_) DrainHeld();
      return;
    }
    step();
  }
  void DrainHeld() {
    // The flag is read again before each step because a handler may pause the queue, which leaves
    // the rest held in order. A step is taken off the queue before it runs, since it may call
    // Receive and so come back here.
    while (c.queueRunning_ && !held.empty()) {
      auto step = std::move(held.front());
      held.pop_front();
      step();
    }
  }
  // Raised from the main loop's next frame, never inside an operation call.
  void Later(std::function<void()> step) {
    // The step still goes through Receive, so an event raised this way stays behind frames that
    // are already held.
    c.loop_.Post([a = alive, this, step = std::move(step)]() mutable {
      if (*a) Receive(std::move(step));
    });
  }

  // --- sending ---

  bool Send(online::RoomMessage message, std::optional<Pending> track) {
    // Sends one frame. With `track` the frame gets a request id and is recorded for its answer;
    // without it the id is not set. A false return means that nothing was recorded.
    if (!conn.IsActive()) return false;
    online::Frame frame;
    if (track) {
      frame.requestId = nextRequestId++;
      // Handle reads id 0 as "no request", so the counter skips it when it wraps after 4294967295.
      if (nextRequestId == 0) nextRequestId = 1;
    }
    frame.message = std::move(message);
    auto encoded = online::EncodeFrame(frame);
    if (!encoded.Ok()) return false;
    if (!conn.Send(WebSocketClient::Bytes(encoded.bytes.begin(), encoded.bytes.end()))) return false;
    if (track) {
      // Recorded only after the send has succeeded, so no deadline can run out for a request that
      // was not sent. A ping may take as long as the keep-alive time, the others as long as the
      // operation timeout.
      track->deadline = NowSeconds() + (track->op == Op::Ping ? c.settings_.keepAliveSeconds : c.settings_.operationTimeoutSeconds);
      pending.emplace(frame.requestId, std::move(*track));
    }
    return true;
  }
  bool Request(online::RoomMessage message, Op op, bool awaited = true) {
    // With `awaited` false, silence is not a failure: OnFrame drops the entry at its deadline
    // instead of ending the connection.
    return Send(std::move(message), Pending{.op = op, .awaited = awaited});
  }

  // --- regions ---

  const RoomRegion* FindRegion(std::string_view name) const {
    for (const auto& r : c.settings_.regions) {
      if (r.name == name) return &r;
    }
    return nullptr;
  }

  // Measures every region; then connects to `chosenUrl`, or to the best region when it is empty.
  void MeasureRegions(std::string chosenUrl) {
    measuredFor = std::move(chosenUrl);
    c.state_ = State::MeasuringRegions;
    probes.clear();
    probeDeadline = NowSeconds() + c.settings_.connectTimeoutSeconds;
    for (const auto& region : c.settings_.regions) {
      auto probe = std::make_unique<Probe>();
      probe->region = region;
      // At least one ping even if the setting is 0 or less, because it takes a pong to complete a
      // measurement.
      probe->pingsLeft = std::max(1, c.settings_.regionPings);
      // The handlers keep this raw pointer. It stays valid while `probes` grows, because each
      // probe has its own allocation and only the owning pointers move.
      Probe* p = probe.get();
      WebSocketClient::Handlers h;
      h.onOpen = [p] { p->conn.Ping(); };
      h.onPong = [this, p](double seconds) {
        // The smallest round trip counts: 48, 31 and 95 ms give 31 ms.
        if (p->bestSeconds < 0 || seconds < p->bestSeconds) p->bestSeconds = seconds;
        if (--p->pingsLeft > 0) {
          p->conn.Ping();
          return;
        }
        p->done = true;
        // The service counts a probe among its connections until it has seen it close: the
        // connection that follows waits for that, or a nearly full node would refuse it.
        if (!p->conn.CloseThen([this, p] {
              p->closed = true;
              ProbesMaybeDone();
            })) {
          // Without this, a close that could not be started would leave the probe open in the
          // books, and measuring would wait for the deadline.
          p->closed = true;
        }
        ProbesMaybeDone();
      };
      h.onClose = [this, p](WebSocketClose) {
        // A probe that fails before its first pong counts as finished with `bestSeconds` still at
        // -1, so an unreachable region does not hold up the others.
        p->done = true;
        p->closed = true;
        ProbesMaybeDone();
      };
      probe->conn = ws.Connect(region.url, std::move(h));
      probes.push_back(std::move(probe));
    }
  }

  void ProbesMaybeDone() {
    if (std::all_of(probes.begin(), probes.end(), [](const auto& p) { return p->done && p->closed; })) FinishMeasuring();
  }

  void FinishMeasuring() {
    // The last probe to finish and the deadline in OnFrame can both lead here; the state lets only
    // the first of them through.
    if (c.state_ != State::MeasuringRegions) return;
    const Probe* best = nullptr;
    std::string others;
    for (const auto& p : probes) {
      if (p->bestSeconds >= 0 && (!best || p->bestSeconds < best->bestSeconds)) best = p.get();
      if (!others.empty()) others += ',';
      others += p->region.name + "=" + (p->bestSeconds < 0 ? "-1" : std::to_string(std::lround(p->bestSeconds * 1000)));
    }
    if (best) {
      // The form is best name, its milliseconds, then the full list. With "eu" at 31 ms and "us"
      // unanswered it reads "eu;31;eu=31,us=-1". Connect later takes the name up to the first
      // semicolon.
      c.bestRegionSummary_ = best->region.name + ";" + std::to_string(std::lround(best->bestSeconds * 1000)) + ";" + others;
    }
    // A region that was asked for wins over the measured best, even if its own probe failed. The
    // string is a copy, because clearing the probes destroys what `best` points to.
    const std::string url = !measuredFor.empty() ? measuredFor : best ? best->region.url : std::string();
    probes.clear();
    if (url.empty()) {
      // Nothing was asked for and no region answered. The state changes before the event, so a
      // handler can call Connect again from inside it.
      c.state_ = State::Disconnected;
      c.onDisconnectedEvent.Raise(DisconnectCause::ExceptionOnConnect);
      return;
    }
    Open(url, AfterWelcome::ConnectedToMaster);
  }

  // --- the connection ---

  void Open(const std::string& url, AfterWelcome after) {
    nodeUrl = url;
    afterWelcome = after;
    welcomed = false;
    knownCause.reset();
    // Answers to the old connection's requests can no longer arrive, and their deadlines would end
    // the new connection.
    pending.clear();
    c.state_ = State::Connecting;
    connectDeadline = NowSeconds() + c.settings_.connectTimeoutSeconds;
    // Raised before the handlers are built, so they carry the new number and those of the previous
    // connection stop matching.
    const auto gen = ++generation;
    WebSocketClient::Handlers h;
    h.onOpen = [this, gen] {
      if (gen != generation) return;
      // Connect has stored `request` by now, and the reconnect methods refuse to start without it,
      // so it can be read without a check.
      if (!Request(online::Hello{request->ticket, request->gameVersion}, Op::Hello)) {
        Fail(DisconnectCause::InvalidAuthentication);  // a ticket or version the protocol cannot carry
      }
    };
    h.onMessage = [this, gen](WebSocketClient::Bytes data, bool binary) {
      if (gen != generation) return;
      // Anything but a well-formed binary frame ends the connection.
      const auto damaged = welcomed ? DisconnectCause::Exception : DisconnectCause::ExceptionOnConnect;
      if (!binary) return Fail(damaged);
      auto decoded = online::DecodeFrame(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      if (!decoded.Ok()) return Fail(damaged);
      // The round trip is measured on arrival, not when a paused queue gets to it.
      if (auto* pong = std::get_if<online::Pong>(&decoded.frame->message)) {
        pending.erase(decoded.frame->requestId);
        const auto now = NowMs();
        // Both numbers are unsigned: without the comparison a pong carrying a later time would
        // wrap to a huge difference.
        if (now >= pong->clientTimeMs) c.pingMs_ = static_cast<int>(now - pong->clientTimeMs);
        return;
      }
      // Answered now, even when a paused queue handles the answer later: no timeout for it.
      if (auto it = pending.find(decoded.frame->requestId); it != pending.end()) {
        it->second.deadline = std::numeric_limits<double>::infinity();
      }
      Receive([this, gen, frame = std::move(*decoded.frame)]() mutable {
        // Compared a second time because the frame may have waited in a paused queue while its
        // connection ended.
        if (gen == generation) Handle(std::move(frame));
      });
    };
    h.onClose = [this, gen](WebSocketClose close) {
      if (gen != generation) return;
      // The cause is read when the close is handled: a refusal held before it may name it.
      Receive([this, gen, close = std::move(close)] {
        if (gen == generation) Closed(CauseOf(close));
      });
    };
    conn = ws.Connect(url, std::move(h));
  }

  DisconnectCause CauseOf(const WebSocketClose& close) const {
    // A refused hello gives a more exact cause than the close that follows it, so it goes first.
    if (knownCause) return *knownCause;
    switch (close.error) {
      case WebSocketError::InvalidUrl:
      case WebSocketError::Resolve:
      case WebSocketError::Connect:
      case WebSocketError::Tls:
      case WebSocketError::Handshake: return DisconnectCause::ExceptionOnConnect;
      // The same error means two things: before the welcome the connection never came up, after it
      // a working one fell silent.
      case WebSocketError::Timeout: return welcomed ? DisconnectCause::ClientTimeout : DisconnectCause::ExceptionOnConnect;
      case WebSocketError::Closed:
        if (close.code == static_cast<int>(online::RoomCloseCode::AuthFailed)) return DisconnectCause::InvalidAuthentication;
        if (close.code == static_cast<int>(online::RoomCloseCode::TryAgainLater)) {
          return DisconnectCause::MaxConcurrentUsersReached;
        }
        return DisconnectCause::DisconnectByServer;
      case WebSocketError::None: return DisconnectCause::DisconnectByServer;
      case WebSocketError::TooLarge:
      case WebSocketError::QueueFull:
      case WebSocketError::Broken: return welcomed ? DisconnectCause::Exception : DisconnectCause::ExceptionOnConnect;
    }
    return DisconnectCause::Exception;
  }

  // Ends the connection from this side for `cause` (the event comes through the queue).
  void Fail(DisconnectCause cause) {
    conn = {};  // closes it; nothing more arrives from it
    pending.clear();
    // Closed raises the generation, so if several causes are posted for one connection only the
    // first is reported, and a Disconnect in between cancels it.
    const auto gen = generation;
    Later([this, gen, cause] {
      if (gen == generation) Closed(cause);
    });
  }

  void Closed(DisconnectCause cause) {
    ++generation;  // anything still on its way from this connection is dropped
    conn = {};
    // Done before the event, because Connect, Reconnect and ReconnectAndRejoin need the
    // Disconnected state and a handler may call them right away.
    ResetConnectionState();
    c.onDisconnectedEvent.Raise(cause);
  }

  void ResetConnectionState() {
    // The stored request, node URL, last room name and local properties are deliberately not
    // cleared here: reconnecting needs the first three, and the next join sends the properties.
    c.state_ = State::Disconnected;
    c.inLobby_ = false;
    c.room_ = {};
    c.pingMs_ = -1;
    c.connectedRegion_.clear();
    c.backendId_.clear();
    welcomed = false;
    pending.clear();
    redirect.reset();
    probes.clear();
  }

  void OnFrame() {
    const double now = NowSeconds();
    // Time is up for regions that have not answered; the choice is made among those that have.
    if (c.state_ == State::MeasuringRegions && now > probeDeadline) FinishMeasuring();
    // After Fail the connection is already let go while its event still waits in the queue, so
    // there are no deadlines left to check.
    if (!conn) return;
    // This deadline covers the whole way to the welcome, not just the opening of the socket.
    if (!welcomed && c.state_ == State::Connecting && now > connectDeadline) return Fail(DisconnectCause::ExceptionOnConnect);
    for (auto it = pending.begin(); it != pending.end();) {
      // A request whose answer waits in a paused queue has an infinite deadline and passes here.
      if (it->second.deadline >= now) {
        ++it;
      } else if (it->second.awaited) {
        // Fail clears `pending`, which invalidates the iterator, so the loop has to be left at
        // once.
        return Fail(welcomed ? DisconnectCause::ClientTimeout : DisconnectCause::ExceptionOnConnect);
      } else {
        it = pending.erase(it);
      }
    }
    if (!welcomed) return;
    if (now >= nextPingAt) {
      nextPingAt = now + c.settings_.pingIntervalSeconds;
      // Pings are awaited, so besides measuring the round trip they reveal a connection that has
      // gone silent. The welcome sets the next ping to the current time, so the first goes out on
      // the following frame.
      Request(online::Ping{NowMs()}, Op::Ping);
    }
    // `inLobby_` stays true while a join is under way and is cleared only on entering the room, so
    // the state has to be tested too.
    if (c.inLobby_ && c.state_ == State::ConnectedToMaster && now >= nextLobbyRefreshAt) {
      nextLobbyRefreshAt = now + c.settings_.lobbyRefreshSeconds;
      Request(online::ListRooms{}, Op::ListRooms);
    }
  }

  // --- what the service says ---

  void Handle(online::Frame frame) {
    // The entry is removed as it is matched, so an id is answered once at most. Messages with id 0
    // or an unknown id reach their On method with `asked` empty.
    std::optional<Pending> asked;
    if (frame.requestId != 0) {
      if (auto it = pending.find(frame.requestId); it != pending.end()) {
        asked = std::move(it->second);
        pending.erase(it);
      }
    }
    std::visit([&](auto& m) { On(m, asked); }, frame.message);
  }

  template <class T>
  void On(T&, const std::optional<Pending>&) {}  // client messages: never sent by the service

  void On(online::Welcome& w, const std::optional<Pending>& asked) {
    // Only the answer to our own hello counts; any other welcome would throw a running session
    // back to the ConnectedToMaster state.
    if (!asked || asked->op != Op::Hello) return;
    welcomed = true;
    c.backendId_ = w.accountId;
    c.connectedRegion_ = w.region;
    c.state_ = State::ConnectedToMaster;
    nextPingAt = NowSeconds();
    switch (afterWelcome) {
      case AfterWelcome::ConnectedToMaster:
        c.onConnectedToMasterEvent.Raise();
        break;
      case AfterWelcome::Rejoin:
        c.state_ = State::Joining;
        if (!Send(online::RejoinRoom{c.lastRoomName_}, Pending{.op = Op::Rejoin, .roomName = c.lastRoomName_})) {
          // The client stays connected outside a room, just as after a rejoin that the service
          // refuses.
          c.state_ = State::ConnectedToMaster;
          c.onJoinRoomFailedEvent.Raise(RoomError::NotConnected, "the rejoin could not be sent");
        }
        break;
      case AfterWelcome::FollowRedirect:
        SendRedirectedJoin();
        break;
    }
  }

  void SendRedirectedJoin() {
    c.state_ = State::Joining;
    // `redirect` must be set here. On(Redirect) fills it in right before it opens a connection
    // with FollowRedirect.
    const auto& r = *redirect;
    bool sent = false;
    if (r.op == Op::Rejoin) {
      sent = Send(online::RejoinRoom{r.roomName, r.joinToken}, Pending{.op = Op::Rejoin, .roomName = r.roomName});
    } else {
      // A plain join is sent whatever was asked first, but the pending entry keeps the original
      // operation. A redirected create or random join that fails therefore raises the event its
      // caller waits for.
      sent = Send(online::JoinRoom{r.roomName, Wire(localProperties), r.joinToken}, Pending{.op = r.op, .roomName = r.roomName});
    }
    if (!sent) JoinFailed(r.op, RoomError::NotConnected, "the redirected join could not be sent");
  }

  void JoinFailed(Op op, RoomError error, const std::string& message) {
    // Set before the event so that a handler can start another join at once. After a redirect the
    // client remains connected to the node it was sent to.
    c.state_ = State::ConnectedToMaster;
    redirect.reset();
    switch (op) {
      case Op::Create: c.onCreateRoomFailedEvent.Raise(error, message); break;
      case Op::JoinRandom: c.onJoinRandomFailedEvent.Raise(error, message); break;
      default: c.onJoinRoomFailedEvent.Raise(error, message); break;
    }
  }

  void On(online::Result& r, const std::optional<Pending>& asked) {
    const RoomError error = ErrorOf(r.code);
    // Nothing pending matches: the frame was sent untracked, as RaiseEvent does, or its entry has
    // expired. Only a refusal is worth reporting then.
    if (!asked) {
      if (r.code != ResultCode::Ok) c.onOperationFailedEvent.Raise(error, r.message);
      return;
    }
    switch (asked->op) {
      case Op::Hello:
        // The service closes the connection next; the close reports this cause.
        knownCause = r.code == ResultCode::TicketExpired ? DisconnectCause::AuthenticationTicketExpired
                                                         : DisconnectCause::InvalidAuthentication;
        return;
      case Op::JoinLobby:
        if (r.code != ResultCode::Ok) return c.onOperationFailedEvent.Raise(error, r.message);
        c.inLobby_ = true;
        c.onJoinedLobbyEvent.Raise();
        nextLobbyRefreshAt = 0;  // the list at once
        return;
      case Op::LeaveLobby:
        if (r.code != ResultCode::Ok) return c.onOperationFailedEvent.Raise(error, r.message);
        c.inLobby_ = false;
        c.onLeftLobbyEvent.Raise();
        return;
      case Op::JoinRandom:
        // JoinRandomRoom sets 2 retries, so one call leads to at most 3 random-join requests.
        // `redirect` is set only if the room that failed was on another node; clearing it also
        // starts the hop count afresh for the next search.
        if (redirect && randomAsked && randomRetriesLeft > 0 &&
            (r.code == ResultCode::RoomFull || r.code == ResultCode::RoomClosed || r.code == ResultCode::RoomNotFound)) {
          --randomRetriesLeft;
          redirect.reset();
          auto again = *randomAsked;
          // The local properties can be changed while a join is under way, so the current ones
          // replace those of the first request.
          again.memberProperties = Wire(localProperties);
          if (Request(std::move(again), Op::JoinRandom)) return;
          return JoinFailed(Op::JoinRandom, RoomError::NotConnected, "the join could not be sent");
        }
        [[fallthrough]];
      case Op::Create:
      case Op::Join:
      case Op::Rejoin:
        if (r.code == ResultCode::AlreadyInRoom) return JoinFailed(asked->op, error, r.message);
        // A join succeeds through JoinedRoom, not through a Result. An Ok here brought no room, so
        // it is reported as a server error.
        return JoinFailed(asked->op, r.code == ResultCode::Ok ? RoomError::ServerError : error, r.message);
      case Op::Leave:
        // Not in a room on the service's side: the room is gone all the same.
        return LeftRoom();
      case Op::SetRoomProperties:
        if (r.code == ResultCode::Ok) return;
        // SetRoomProperties had already changed the local copy. The old values go back before the
        // event, so a handler reads the restored table.
        if (c.inRoom()) Merge(c.room_.properties, asked->undo);
        return c.onOperationFailedEvent.Raise(error, r.message);
      case Op::DirectMessage:
        if (r.code != ResultCode::Ok) c.onDirectMessageFailedEvent.Raise(asked->roomName, error, r.message);
        return;
      case Op::SetMemberProperties:
        if (r.code == ResultCode::Ok) return;
        // The change was made in two places, the stored local properties and our entry in the
        // member list, so both are put back.
        Merge(localProperties, asked->undo);
        if (auto* me = MutableMember(c.room_.localActorNumber)) Merge(me->properties, asked->undo);
        return c.onOperationFailedEvent.Raise(r.code == ResultCode::NotAllowed ? RoomError::ProfileMismatch : error,
                                              r.message);
      default:
        if (r.code != ResultCode::Ok) c.onOperationFailedEvent.Raise(error, r.message);
        return;
    }
  }

  void On(online::RoomList& list, const std::optional<Pending>&) {
    // Each list replaces the previous one completely; a room that is absent from it disappears
    // from the lobby.
    c.lobbyRooms_.clear();
    for (const auto& s : list.rooms) {
      c.lobbyRooms_.push_back(LobbyRoom{s.name, s.memberCount, s.maxMembers, s.open, Local(s.lobbyProperties)});
    }
    c.onRoomListUpdateEvent.Raise(c.lobbyRooms_);
  }

  void On(online::JoinedRoom& j, const std::optional<Pending>&) {
    // The join has landed, so its hop count must not carry over to a later one.
    redirect.reset();
    RoomState room;
    room.name = j.name;
    room.maxPlayers = j.options.maxMembers;
    room.isOpen = j.options.open;
    room.isVisible = j.options.visible;
    room.playerTtlMs = static_cast<int>(j.options.playerTtlMs);
    room.emptyRoomTtlMs = static_cast<int>(j.options.emptyRoomTtlMs);
    room.lobbyProperties = j.options.lobbyProperties;
    room.properties = Local(j.roomProperties);
    room.localActorNumber = static_cast<int>(j.actor);
    room.masterActorNumber = static_cast<int>(j.masterActor);
    for (const auto& info : j.members) room.members.push_back(MemberOf(info, room.localActorNumber, room.masterActorNumber));
    // On(MemberJoined) finds its insertion point by relying on this ascending order.
    std::sort(room.members.begin(), room.members.end(),
              [](const RoomMember& a, const RoomMember& b) { return a.actorNumber < b.actorNumber; });
    // A rejoin request carries no properties, so this is where the client learns what the service
    // holds for its seat.
    if (const auto* me = room.LocalMember()) localProperties = me->properties;
    c.room_ = std::move(room);
    // Kept after the room is left or the connection lost, since ReconnectAndRejoin needs it.
    c.lastRoomName_ = j.name;
    c.state_ = State::InRoom;
    // Entering a room ends the lobby stay without a LeaveLobby request, and the lobby event comes
    // before the room events.
    if (c.inLobby_) {
      c.inLobby_ = false;
      c.onLeftLobbyEvent.Raise();
    }
    if (j.created) c.onCreatedRoomEvent.Raise();
    // Tested again because a handler of the events above may have disconnected in the meantime.
    if (c.inRoom()) c.onJoinedRoomEvent.Raise();
  }

  // Null if no member has this number. The pointer leads into the member vector and does not
  // survive an insertion, a removal or a reset of the room, which is why the events are given
  // copies.
  RoomMember* MutableMember(int actor) {
    for (auto& m : c.room_.members) {
      if (m.actorNumber == actor) return &m;
    }
    return nullptr;
  }

  void On(online::MemberJoined& j, const std::optional<Pending>&) {
    if (!c.inRoom()) return;
    auto member = MemberOf(j.member, c.room_.localActorNumber, c.room_.masterActorNumber);
    auto& members = c.room_.members;
    // Finds the first member whose number is not below the new one. With 1, 2 and 4 listed, a
    // returning 2 is replaced in place and a new 3 goes in before 4.
    auto it = std::find_if(members.begin(), members.end(), [&](const RoomMember& m) { return m.actorNumber >= member.actorNumber; });
    if (it != members.end() && it->actorNumber == member.actorNumber) {
      *it = member;
    } else {
      members.insert(it, member);
    }
    c.onPlayerEnteredRoomEvent.Raise(member);
  }

  void On(online::MemberLeft& l, const std::optional<Pending>&) {
    if (!c.inRoom()) return;
    auto& members = c.room_.members;
    auto it = std::find_if(members.begin(), members.end(), [&](const RoomMember& m) { return m.actorNumber == static_cast<int>(l.actor); });
    if (it == members.end()) return;
    // Copied first, because the entry may be erased below and the event still has to describe it.
    RoomMember copy = *it;
    if (l.becameInactive) {
      it->isInactive = true;
      copy.isInactive = true;
    } else {
      // In the event this flag separates the two cases: true means the seat is kept, false means
      // it is gone, even for a member who was inactive before.
      copy.isInactive = false;
      members.erase(it);
    }
    c.onPlayerLeftRoomEvent.Raise(copy);
  }

  void On(online::LeftRoom&, const std::optional<Pending>&) { LeftRoom(); }

  void LeftRoom() {
    // The LeftRoom message and the answer to our own leave request both come here. Whichever is
    // second finds the state already changed and raises no second event.
    if (c.state_ != State::InRoom && c.state_ != State::Leaving) return;
    c.room_ = {};
    c.state_ = State::ConnectedToMaster;
    c.onLeftRoomEvent.Raise();
  }

  void On(online::MasterChanged& m, const std::optional<Pending>&) {
    if (!c.inRoom()) return;
    c.room_.masterActorNumber = static_cast<int>(m.masterActor);
    for (auto& member : c.room_.members) member.isMasterClient = member.actorNumber == c.room_.masterActorNumber;
    // If no listed member has the new number, every master flag ends up false and no event is
    // raised.
    if (const auto* master = c.room_.MasterMember()) {
      const RoomMember copy = *master;
      c.onMasterClientSwitchedEvent.Raise(copy);
    }
  }

  void On(online::RoomPropertiesChanged& p, const std::optional<Pending>&) {
    if (!c.inRoom()) return;
    const auto changed = Local(p.changed);
    Merge(c.room_.properties, changed);
    // The table passed on still holds empty values for removed keys, so a handler can see removals
    // that the merged copy no longer shows.
    c.onRoomPropertiesChangedEvent.Raise(changed);
  }

  void On(online::MemberPropertiesChanged& p, const std::optional<Pending>&) {
    if (!c.inRoom()) return;
    auto* member = MutableMember(static_cast<int>(p.actor));
    if (!member) return;
    const auto changed = Local(p.changed);
    Merge(member->properties, changed);
    // Our own properties exist twice. Without this the next create or join would send outdated
    // ones.
    if (member->isLocal) Merge(localProperties, changed);
    const RoomMember copy = *member;
    c.onPlayerPropertiesChangedEvent.Raise(copy, changed);
  }

  void On(online::EventReceived& e, const std::optional<Pending>&) {
    if (!c.inRoom()) return;
    if (e.code == online::kRemoteCallEventCode) {
      auto call = online::DecodeRemoteCall(e.payload);
      if (!call) return;  // the service checks the form; a damaged one is dropped
      c.onRemoteCallEvent.Raise(RemoteCall{static_cast<int>(call->viewId), call->method, Local(call->arguments),
                                           static_cast<int>(e.sender)});
      return;
    }
    // Event codes from this bound up do not reach the game, and RaiseEvent refuses to send them.
    if (e.code >= online::kFirstServiceEventCode) return;
    c.onEventReceivedEvent.Raise(RoomEvent{e.code, static_cast<int>(e.sender), Local(e.payload)});
  }

  void On(online::DirectMessageReceived& m, const std::optional<Pending>&) {
    // The texts are moved into the step because it may be held, and the frame they came from is
    // gone once Handle returns.
    Receive([this, from = std::move(m.from), text = std::move(m.text), queued = m.queued] {
      c.onDirectMessageEvent.Raise(from, text, queued);
    });
  }
  void On(online::FriendsPresence& p, const std::optional<Pending>&) {
    std::vector<std::pair<std::string, bool>> friends;
    for (auto& f : p.friends) friends.emplace_back(std::move(f.accountId), f.online);
    Receive([this, friends = std::move(friends)] { c.onFriendsPresenceEvent.Raise(friends); });
  }
  void On(online::PresenceChanged& p, const std::optional<Pending>&) {
    Receive([this, id = std::move(p.presence.accountId), online = p.presence.online] {
      c.onFriendPresenceChangedEvent.Raise(id, online);
    });
  }

  void On(online::RoomFlagsChanged& f, const std::optional<Pending>&) {
    if (!c.inRoom()) return;
    // No event is raised for this; the new flags are simply found in the room state.
    c.room_.isOpen = f.open;
    c.room_.isVisible = f.visible;
  }

  void On(online::Redirect& r, const std::optional<Pending>& asked) {
    if (!asked || (asked->op != Op::Join && asked->op != Op::JoinRandom && asked->op != Op::Rejoin && asked->op != Op::Create)) {
      return;
    }
    // The first redirect counts as 1, so with a limit of 3 the fourth redirect in a row fails the
    // join.
    const int hops = redirect ? redirect->hops + 1 : 1;
    if (hops > c.settings_.maxRedirects) return JoinFailed(asked->op, RoomError::ServerError, "too many redirects");
    redirect = RedirectJoin{asked->op, r.roomName, r.joinToken, hops};
    // Open raises the generation right after this, so a close reported later for the old
    // connection is ignored and the game sees no disconnect.
    conn.Close();
    Open(r.url, AfterWelcome::FollowRedirect);
  }
};

// ---------------------------------------------------------------------------------------------
// RoomClient

RoomClient::RoomClient(MainLoop& loop, Settings settings)
    : loop_(loop), settings_(std::move(settings)), impl_(std::make_unique<Impl>(*this)) {}

// Defined here because deleting through the unique_ptr needs the complete Impl type.
RoomClient::~RoomClient() = default;

bool RoomClient::Connect(ConnectRequest request) {
  // False means that nothing was started and no event will follow from this call. After true, the
  // result arrives as a connected or a disconnected event.
  if (state_ != State::Disconnected || settings_.regions.empty() || request.ticket.empty() ||
      request.gameVersion.empty()) {
    return false;
  }
  const RoomRegion* region = nullptr;
  if (!request.region.empty()) {
    region = impl_->FindRegion(request.region);
    if (!region) return false;
  } else if (!bestRegionSummary_.empty()) {
    // From "eu;31;eu=31,us=-1" this looks up "eu". The result is null if the settings no longer
    // list that region.
    region = impl_->FindRegion(std::string_view(bestRegionSummary_).substr(0, bestRegionSummary_.find(';')));
  }
  // `region` points into the settings, not into the request, so it stays valid after this move.
  impl_->request = std::move(request);
  impl_->redirect.reset();
  if (bestRegionSummary_.empty()) {
    // The summary is made once (and after ForgetBestRegion), also when a region was named.
    impl_->MeasureRegions(region ? region->url : std::string());
  } else if (region) {
    impl_->Open(region->url, Impl::AfterWelcome::ConnectedToMaster);
  } else {
    impl_->MeasureRegions({});  // the stored best region is no longer in the settings
  }
  return true;
}

void RoomClient::Disconnect() {
  if (state_ == State::Disconnected) return;
  impl_->conn.Close();
  // Frames still in the queue carry the old number and are dropped when their turn comes.
  ++impl_->generation;
  impl_->conn = {};
  impl_->ResetConnectionState();
  // The state is Disconnected as soon as this method returns, while the event follows from the
  // loop. A new Connect may already be running when the handler is called.
  impl_->Later([this] { onDisconnectedEvent.Raise(DisconnectCause::DisconnectByClientLogic); });
}

bool RoomClient::Reconnect() {
  if (state_ != State::Disconnected || !impl_->request || impl_->nodeUrl.empty()) return false;
  // Goes to the node used last, which after a redirect can differ from the one first chosen, and
  // says hello with the stored ticket.
  impl_->Open(impl_->nodeUrl, Impl::AfterWelcome::ConnectedToMaster);
  return true;
}

bool RoomClient::ReconnectAndRejoin() {
  if (state_ != State::Disconnected || !impl_->request || impl_->nodeUrl.empty() || lastRoomName_.empty()) return false;
  impl_->Open(impl_->nodeUrl, Impl::AfterWelcome::Rejoin);
  return true;
}

bool RoomClient::SetKeepAliveInBackground(double seconds) {
  // Written as !(seconds >= 0) so that NaN is refused too; seconds < 0 would let it through.
  if (!isConnected() || !impl_->welcomed || !(seconds >= 0)) return false;
  // Limited before the cast below, because converting a double that does not fit into 32 bits is
  // undefined. 2.5 seconds become 2500, or the limit if that is lower.
  const double ms = std::min(seconds * 1000.0, static_cast<double>(online::RoomLimits::kMaxSilenceTimeoutMs));
  return impl_->Request(online::SetKeepAlive{static_cast<std::uint32_t>(ms)}, Impl::Op::KeepAlive);
}

void RoomClient::SetMessageQueueRunning(bool running) {
  if (queueRunning_ == running) return;
  queueRunning_ = running;
  if (running) {
    // The held steps run from the loop, so the caller gets no events in the middle of this call.
    // If a frame arrives before that, Receive puts it last and drains the queue itself.
    loop_.Post([a = impl_->alive, this] {
      if (*a) impl_->DrainHeld();
    });
  }
}

bool RoomClient::JoinLobby() {
  if (state_ != State::ConnectedToMaster || inLobby_) return false;
  return impl_->Request(online::JoinLobby{}, Impl::Op::JoinLobby);
}

bool RoomClient::LeaveLobby() {
  if (!isConnectedAndReady() || !inLobby_) return false;
  return impl_->Request(online::LeaveLobby{}, Impl::Op::LeaveLobby);
}

bool RoomClient::RefreshRoomList() {
  if (!isConnectedAndReady()) return false;
  return impl_->Request(online::ListRooms{}, Impl::Op::ListRooms);
}

bool RoomClient::JoinRandomRoom(const RoomProperties& expectedProperties, int maxPlayers) {
  // The message has a single byte for the player count, hence the bound of 255.
  if (state_ != State::ConnectedToMaster || maxPlayers < 0 || maxPlayers > 255) return false;
  online::JoinRandomRoom m{Wire(expectedProperties), static_cast<std::uint8_t>(maxPlayers), Wire(impl_->localProperties)};
  // A copy stays behind for the retries in On(Result), since the message itself is moved into the
  // send.
  impl_->randomAsked = m;
  impl_->randomRetriesLeft = 2;
  if (!impl_->Request(std::move(m), Impl::Op::JoinRandom)) return false;
  // Set only once the request is sent, here and in the create, join and rejoin methods, so a
  // failed send leaves the client free to try again.
  state_ = State::Joining;
  return true;
}

bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& options) {
  // The wire fields are unsigned, so a negative time would wrap: -1 would turn into 4294967295 ms.
  if (state_ != State::ConnectedToMaster || options.maxPlayers < 1 || options.maxPlayers > 255 ||
      options.playerTtlMs < 0 || options.emptyRoomTtlMs < 0) {
    return false;
  }
  online::CreateRoom m;
  m.name = name;
  m.options.maxMembers = static_cast<std::uint8_t>(options.maxPlayers);
  m.options.visible = options.isVisible;
  m.options.open = options.isOpen;
  m.options.playerTtlMs = static_cast<std::uint32_t>(options.playerTtlMs);
  m.options.emptyRoomTtlMs = static_cast<std::uint32_t>(options.emptyRoomTtlMs);
  m.options.dropCachedEventsOnLeave = options.cleanupCacheOnLeave;
  m.options.lobbyProperties = options.lobbyProperties;
  m.roomProperties = Wire(options.properties);
  m.memberProperties = Wire(impl_->localProperties);
  if (!impl_->Send(std::move(m), Impl::Pending{.op = Impl::Op::Create, .roomName = name})) return false;
  state_ = State::Joining;
  return true;
}

bool RoomClient::JoinRoom(const std::string& name) {
  if (state_ != State::ConnectedToMaster) return false;
  if (!impl_->Send(online::JoinRoom{name, Wire(impl_->localProperties)}, Impl::Pending{.op = Impl::Op::Join, .roomName = name})) {
    return false;
  }
  state_ = State::Joining;
  return true;
}

bool RoomClient::RejoinRoom(const std::string& name) {
  if (state_ != State::ConnectedToMaster) return false;
  if (!impl_->Send(online::RejoinRoom{name}, Impl::Pending{.op = Impl::Op::Rejoin, .roomName = name})) return false;
  state_ = State::Joining;
  return true;
}

bool RoomClient::LeaveRoom(bool becomeInactive) {
  if (state_ != State::InRoom) return false;
  if (!impl_->Request(online::LeaveRoom{becomeInactive}, Impl::Op::Leave)) return false;
  // The room's data stays until LeftRoom clears it when the answer arrives.
  state_ = State::Leaving;
  return true;
}

bool RoomClient::SetRoomProperties(const RoomProperties& changed) {
  if (!inRoom() || changed.empty()) return false;
  // The undo table has to be built before the merge below, or it would record the new values. The
  // entry is not awaited, so a missing answer does no harm.
  Impl::Pending p{.op = Impl::Op::SetRoomProperties, .awaited = false, .undo = UndoOf(room_.properties, changed)};
  if (!impl_->Send(online::SetRoomProperties{Wire(changed)}, std::move(p))) return false;
  Merge(room_.properties, changed);
  return true;
}

bool RoomClient::SetLocalPlayerProperties(const RoomProperties& changed) {
  if (changed.empty()) return false;
  if (!inRoom()) {
    // Outside a room nothing is sent; the change is kept for the next create or join. The limits
    // are checked on a merged copy, so a refused change leaves the stored properties as they were.
    auto merged = impl_->localProperties;
    Merge(merged, changed);
    if (!online::PropertiesWithinLimits(Wire(merged), false)) return false;
    impl_->localProperties = std::move(merged);
    return true;
  }
  Impl::Pending p{.op = Impl::Op::SetMemberProperties, .awaited = false, .undo = UndoOf(impl_->localProperties, changed)};
  if (!impl_->Send(online::SetMemberProperties{Wire(changed)}, std::move(p))) return false;
  Merge(impl_->localProperties, changed);
  if (auto* me = impl_->MutableMember(room_.localActorNumber)) Merge(me->properties, changed);
  return true;
}

const RoomProperties& RoomClient::localPlayerProperties() const { return impl_->localProperties; }

bool RoomClient::SetRoomOpen(bool open) {
  if (!inRoom()) return false;
  // The message carries both flags, so the one that stays the same is sent with its current value.
  if (!impl_->Request(online::SetRoomFlags{open, room_.isVisible}, Impl::Op::SetFlags, false)) return false;
  room_.isOpen = open;
  return true;
}

bool RoomClient::SetRoomVisible(bool visible) {
  if (!inRoom()) return false;
  if (!impl_->Request(online::SetRoomFlags{room_.isOpen, visible}, Impl::Op::SetFlags, false)) return false;
  room_.isVisible = visible;
  return true;
}

bool RoomClient::SetMasterClient(int actorNumber) {
  if (!isMasterClient()) return false;
  const auto* target = room_.Member(actorNumber);
  if (!target || target->isInactive) return false;
  // The local room is not touched here; the new master shows once MasterChanged arrives.
  return impl_->Request(online::SetMaster{static_cast<std::uint32_t>(actorNumber)}, Impl::Op::SetMaster, false);
}

bool RoomClient::RaiseEvent(std::uint8_t code, const RoomBytes& payload, const RaiseEventOptions& options) {
  if (!inRoom() || code >= online::kFirstServiceEventCode) return false;
  online::RaiseEvent m;
  m.code = code;
  // The cast needs both enumerations to use the same numbers, so a change to one has to be made in
  // the other. The same goes for the caching value below.
  m.receivers = static_cast<online::Receivers>(options.receivers);
  if (options.receivers == EventReceivers::Actors) {
    if (options.targetActors.empty()) return false;
    for (int a : options.targetActors) {
      // One bad target refuses the whole event. Cast to unsigned, -1 would address actor
      // 4294967295.
      if (a <= 0) return false;
      m.targets.push_back(static_cast<std::uint32_t>(a));
    }
  }
  m.caching = static_cast<online::EventCaching>(options.caching);
  m.payload = Wire(payload);
  // No answer on success; a refusal arrives as onOperationFailedEvent.
  return impl_->Send(std::move(m), std::nullopt);
}

bool RoomClient::CallRemote(int viewId, const std::string& method, const RoomBytes& arguments, EventReceivers receivers) {
  // Actors is refused because it needs a list of targets, which this method has no parameter for.
  if (!inRoom() || viewId < 0 || receivers == EventReceivers::Actors) return false;
  auto encoded = online::EncodeRemoteCall({static_cast<std::uint32_t>(viewId), method, Wire(arguments)});
  if (!encoded.Ok()) return false;
  online::RaiseEvent m;
  m.code = online::kRemoteCallEventCode;
  m.receivers = static_cast<online::Receivers>(receivers);
  m.payload = std::move(encoded.bytes);
  return impl_->Send(std::move(m), std::nullopt);
}

bool RoomClient::SendDirectMessage(const std::string& to, const std::string& text) {
  // Needs a welcomed connection but no room, so messages can also be sent while a join or leave is
  // under way.
  if (!isConnected() || !impl_->welcomed || to.empty() || text.empty()) return false;
  return impl_->Send(online::SendDirectMessage{to, text}, Impl::Pending{.op = Impl::Op::DirectMessage, .roomName = to});
}

bool RoomClient::WatchFriendsPresence(bool watch) {
  if (!isConnected() || !impl_->welcomed) return false;
  return impl_->Request(online::WatchPresence{watch}, Impl::Op::WatchPresence);
}

bool RoomClient::isConnected() const {
  // Joining and Leaving count as connected here, whereas isConnectedAndReady leaves them out.
  return state_ != State::Disconnected && state_ != State::MeasuringRegions && state_ != State::Connecting;
}

bool RoomClient::isConnectedAndReady() const { return state_ == State::ConnectedToMaster || state_ == State::InRoom; }

bool RoomClient::isMasterClient() const {
  // The test for a positive number keeps two equal numbers of 0 from passing as master.
  return inRoom() && room_.localActorNumber > 0 && room_.masterActorNumber == room_.localActorNumber;
}

}  // namespace zindle
