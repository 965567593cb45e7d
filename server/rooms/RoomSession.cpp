/*
 * Carries one WebSocket client from the handshake to the end of its connection. A session reads
 * one frame at a time, checks it, and either answers at once or passes the request with its actor
 * number to the room's strand; the room answers through Deliver and JoinDone from whatever thread
 * it runs on. Session state belongs to strand_, so JoinDone and Kick are posted there, while
 * Deliver has quicker ways for frames, held together by a byte count. Nothing else is served
 * before a valid Hello. Finish is where the ways to end meet, and it gives the seat back.
 */
#include "server/rooms/RoomSession.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <iostream>

#include "server/rooms/ProfileCheck.h"
#include "server/rooms/Room.h"
#include "server/rooms/RoomContext.h"

namespace zindle::server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using online::ResultCode;
using online::RoomCloseCode;

namespace {

constexpr std::size_t kJoinRandomCandidates = 16;
constexpr auto kCloseGrace = std::chrono::seconds(3);

std::uint64_t UnixMillis(const WallClock& clock) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now().time_since_epoch()).count());
}

// Set requests may carry empty values (removals); a table that is stored never does.
online::Properties WithoutEmpty(online::Properties p) {
  std::erase_if(p, [](const auto& kv) { return kv.second.empty(); });
  return p;
}

}  // namespace

template <class Stream>
RoomSession<Stream>::RoomSession(Stream&& stream, std::shared_ptr<RoomContext> ctx, RequestContext request)
    : ctx_(std::move(ctx)),
      ws_(std::move(stream)),
      strand_(ws_.get_executor()),
      request_(std::move(request)),
      helloTimer_(strand_),
      closeTimer_(strand_),
      silenceTimer_(strand_) {
  // Counted from construction, so the check in OnAccept already includes this connection; counted_
  // lets Uncount take it off once, whether the close, the end or the destructor gets there first.
  ++ctx_->stats.connections;
  // A connection of the pool runs on a context of its own thread: deliveries made on that thread
  // need no hand-over.
  using TrackedExecutor = decltype(net::require(std::declval<net::io_context::executor_type>(),
                                                net::execution::outstanding_work.tracked));
  // target() gives null unless the wrapped executor has exactly the named type, so the plain
  // io_context executor and its work-tracking form are both tried. With any other executor
  // ownContext_ is not set here and OnOwnThread has nothing to compare.
  if (const auto* ex = strand_.template target<net::io_context::executor_type>()) {
    ownContext_ = &ex->context();
  } else if (const auto* tracked = strand_.template target<TrackedExecutor>()) {
    ownContext_ = &tracked->context();
  }
}

template <class Stream>
bool RoomSession<Stream>::OnOwnThread() const {
  // False sends Deliver through a direct write or the inbox; true lets it touch the queue without
  // a lock, which holds only because a context with a single thread runs nothing else at the same
  // time.
  return ownContext_ != nullptr && ownContext_->get_executor().running_in_this_thread();
}

template <class Stream>
RoomSession<Stream>::~RoomSession() { Uncount(); }

template <class Stream>
void RoomSession<Stream>::Uncount() {
  if (!counted_) return;
  counted_ = false;
  --ctx_->stats.connections;
}

template <class Stream>
void RoomSession<Stream>::Start(HttpRequest request) {
  net::dispatch(strand_, [self = Self(), req = std::move(request)]() mutable {
    RoomSession* session = self.get();
    // The callback is stored inside ws_, a member of the session, so it gets a weak owner and a
    // bare pointer: a shared_ptr kept there would hold the session alive for good.
    self->ws_.next_layer().SetOwner(self->weak_from_this(), [session](beast::error_code ec, std::size_t bytes) {
      session->OnWritten(ec, bytes);
    });
    // Events are small and must not wait for the next one to fill a packet.
    beast::error_code ignored;
    beast::get_lowest_layer(self->ws_).socket().set_option(net::ip::tcp::no_delay(true), ignored);
    self->ws_.read_message_max(online::RoomLimits::kMaxClientFrameBytes);
    self->ws_.auto_fragment(false);
    // A connection whose close has begun no longer counts against the node's limit: a client
    // that closes one connection and opens the next (a region probe, then the real one) is not
    // refused by its own first one. Beast calls this before it answers the close.
    self->ws_.control_callback([s = self.get()](websocket::frame_type kind, beast::string_view) {
      // Pings, pongs and closes arrive here during a read and do not reach OnRead, so this is
      // where a pong counts as a sign of life.
      s->lastHeard_ = std::chrono::steady_clock::now();
      if (kind == websocket::frame_type::close) {
        s->ws_.next_layer().EndDirectWrites();  // the WebSocket stream closes the socket after its answer
        s->Uncount();
      }
    });
    self->ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "zindle-server"); }));
    self->SetSilenceTimeout(self->ctx_->settings.silenceTimeout);
    self->ws_.async_accept(req, beast::bind_front_handler(&RoomSession::OnAccept, self));
  });
}

template <class Stream>
void RoomSession<Stream>::SetSilenceTimeout(std::chrono::milliseconds timeout) {
  // The WebSocket stream keeps only the handshake's and the close's time limits: its idle timer
  // would be re-armed for every frame read.
  websocket::stream_base::timeout opt{};
  opt.handshake_timeout = std::chrono::seconds(10);
  opt.idle_timeout = websocket::stream_base::none();
  opt.keep_alive_pings = false;
  ws_.set_option(opt);
  silence_ = timeout;
  // Before the handshake there is nothing to watch, and OnAccept arms the check itself. Later,
  // after SetKeepAlive, arming again moves the timer's deadline and so cancels the wait set for
  // the old limit.
  if (accepted_) ArmSilenceCheck();
}

// Received frames only move lastHeard_ and leave the timer alone. With a limit of 10 seconds and a
// client last heard at second 0, the look at second 5 sends a ping and the look at second 10 cuts.
// Had a frame come at second 3, the look at 5 would find 2 seconds of quiet and set the next for
// second 8.
template <class Stream>
void RoomSession<Stream>::ArmSilenceCheck() {
  if (finished_ || closing_) return;
  // Next look: when the first half runs out (time to ping) or, once pinged, the whole.
  silenceTimer_.expires_at(lastHeard_ + (pinging_ ? silence_ : silence_ / 2));
  silenceTimer_.async_wait([self = Self()](beast::error_code ec) {
    if (!ec) self->OnSilenceCheck();
  });
}

template <class Stream>
void RoomSession<Stream>::OnSilenceCheck() {
  if (finished_ || closing_) return;
  const auto now = std::chrono::steady_clock::now();
  // Waiting on a join or a directory answer, the connection reads nothing: that is not silence.
  if (!reading_) lastHeard_ = now;
  const auto quiet = now - lastHeard_;
  if (quiet >= silence_) return Cut();  // the member goes inactive, as for a dropped connection
  if (quiet >= silence_ / 2 && !pinging_) {
    pinging_ = true;
    // The handler runs once the ping is written, not when the pong comes back; the pong shows up
    // as a newer lastHeard_. pinging_ keeps a second ping from starting while one is still being
    // written.
    ws_.async_ping({}, [self = Self()](beast::error_code) { self->pinging_ = false; });
    // Asked: the next look is at the end of the whole time, unless the client is heard first.
    silenceTimer_.expires_at(lastHeard_ + silence_);
    silenceTimer_.async_wait([self = Self()](beast::error_code ec) {
      if (!ec) self->OnSilenceCheck();
    });
    return;
  }
  ArmSilenceCheck();
}

template <class Stream>
void RoomSession<Stream>::OnAccept(beast::error_code ec) {
  if (ec) return Finish();
  accepted_ = true;
  // Rooms on other threads write this connection's frames themselves while it is idle (a plain
  // connection: a TLS one is written by its own thread only).
  if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
    ws_.next_layer().AllowDirectWrites(beast::get_lowest_layer(ws_).socket().native_handle(),
                                       [this](std::size_t bytes) { queuedBytes_ -= bytes; });
  }
  lastHeard_ = std::chrono::steady_clock::now();
  ArmSilenceCheck();
  ws_.binary(true);
  const auto& s = ctx_->settings;
  tokens_ = s.messages.burst;
  tokensAt_ = std::chrono::steady_clock::now();
  // These refusals wait for the handshake because a close code can only travel over an open
  // WebSocket.
  if (ctx_->stopping) return Close(RoomCloseCode::GoingAway, "the server stops");
  if (static_cast<std::size_t>(ctx_->stats.connections.load()) > s.maxConnections) {
    return Close(RoomCloseCode::TryAgainLater, "too many connections; try again later");
  }
  helloTimer_.expires_after(s.helloTimeout);
  helloTimer_.async_wait([self = Self()](beast::error_code e) {
    // cancel() cannot recall a wait that has already expired and queued its handler, so
    // authenticated_ is checked as well.
    if (!e && !self->authenticated_) self->Close(RoomCloseCode::AuthTimeout, "no Hello in time");
  });
  Read();
}

template <class Stream>
void RoomSession<Stream>::Read() {
  if (finished_ || closing_) return;
  reading_ = true;
  ws_.async_read(buffer_, beast::bind_front_handler(&RoomSession::OnRead, Self()));
}

// A token bucket refilled on demand. At 200 a second with a burst of 400, a bucket at 10 that sees
// its next message half a second later holds 110 and drops to 109; after a long pause it stops at
// 400. A fraction below 1 is not enough, and OnRead then closes the connection.
template <class Stream>
bool RoomSession<Stream>::TakeMessageToken() {
  const RateLimit& limit = ctx_->settings.messages;
  if (limit.Unlimited()) return true;
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - tokensAt_).count();
  tokensAt_ = now;
  tokens_ = std::min(limit.burst, tokens_ + elapsed * limit.ratePerSecond);
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

template <class Stream>
void RoomSession<Stream>::OnRead(beast::error_code ec, std::size_t) {
  reading_ = false;
  if (ec) return Finish();
  lastHeard_ = std::chrono::steady_clock::now();
  ++ctx_->stats.messagesIn;
  if (closing_) return;
  if (!ws_.got_binary()) {
    buffer_.consume(buffer_.size());
    return Close(RoomCloseCode::ProtocolError, "text frames are not part of the protocol");
  }
  if (!TakeMessageToken()) {
    buffer_.consume(buffer_.size());
    return Close(RoomCloseCode::RateExceeded, "too many messages");
  }
  const auto data = buffer_.cdata();
  online::DecodedFrame decoded = online::DecodeFrame(
      std::string_view(static_cast<const char*>(data.data()), data.size()), online::RoomLimits::kMaxClientFrameBytes);
  // Taken before consume(), since data points into the buffer. The byte matters only when decoding
  // failed: it picks the close code that tells a client of another version from a malformed frame.
  const bool badVersion = data.size() > 0 && static_cast<const unsigned char*>(data.data())[0] != online::kRoomProtocolVersion;
  buffer_.consume(buffer_.size());
  if (!decoded.Ok()) {
    return Close(badVersion ? RoomCloseCode::UnsupportedVersion : RoomCloseCode::ProtocolError, decoded.error);
  }
  if (!online::IsClientMessage(decoded.frame->message)) {
    return Close(RoomCloseCode::ProtocolError, "a message only the service sends");
  }
  if (Handle(decoded.frame->requestId, decoded.frame->message)) Read();
}

// Returns true when the next frame may be read straight away. False means either that the
// connection is closing or that an answer is still to come, and then the code that handles that
// answer calls Read; returning true there as well would start a second read beside it.
template <class Stream>
bool RoomSession<Stream>::Handle(std::uint32_t requestId, online::RoomMessage& message) {
  using namespace online;
  if (auto* hello = std::get_if<Hello>(&message)) return OnHello(requestId, *hello);
  if (!authenticated_) {
    Close(RoomCloseCode::ProtocolError, "Hello must come first");
    return false;
  }
  if (std::holds_alternative<JoinLobby>(message) || std::holds_alternative<LeaveLobby>(message)) {
    inLobby_ = std::holds_alternative<JoinLobby>(message);
    Reply(requestId, Result{});
    return true;
  }
  if (std::holds_alternative<ListRooms>(message)) {
    // The next frame is read once the list is answered, so answers keep their order.
    ctx_->directoryCalls.Ask(
        strand_, [space = space_](RoomDirectory& d) { return d.List(space, RoomLimits::kMaxListedRooms); },
        [self = Self(), requestId](std::vector<RoomSummary> rooms) {
          self->Reply(requestId, RoomList{std::move(rooms)});
          self->Read();
        });
    return false;
  }
  if (auto* m = std::get_if<CreateRoom>(&message)) return OnCreate(requestId, *m);
  if (auto* m = std::get_if<JoinRoom>(&message)) return OnJoin(requestId, *m);
  if (auto* m = std::get_if<JoinRandomRoom>(&message)) return OnJoinRandom(requestId, *m);
  if (auto* m = std::get_if<RejoinRoom>(&message)) return OnRejoin(requestId, *m);
  if (auto* m = std::get_if<SetKeepAlive>(&message)) {
    SetSilenceTimeout(m->silenceTimeoutMs == 0 ? ctx_->settings.silenceTimeout
                                               : std::chrono::milliseconds(m->silenceTimeoutMs));
    Reply(requestId, Result{});
    return true;
  }
  if (auto* m = std::get_if<Ping>(&message)) {
    Reply(requestId, Pong{m->clientTimeMs, UnixMillis(ctx_->clock)});
    return true;
  }
  if (auto* m = std::get_if<SendDirectMessage>(&message)) {
    Reply(requestId, ctx_->presence.Send(accountId_, m->to, m->text));
    return true;
  }
  if (auto* m = std::get_if<WatchPresence>(&message)) {
    if (m->watch) {
      Reply(requestId, ctx_->presence.Watch(accountId_, Self()));
    } else {
      ctx_->presence.Unwatch(this);
      Reply(requestId, Result{});
    }
    return true;
  }

  // Everything below acts on the room this connection sits in.
  if (!room_) {
    Fail(requestId, ResultCode::NotInRoom, "not in a room");
    return true;
  }
  // Copies for the posted work: it holds room and session alive until it has run, and keeps the
  // actor number of this request although actor_ may change meanwhile.
  auto room = room_;
  auto self = Self();
  const std::uint32_t actor = actor_;
  if (auto* lr = std::get_if<LeaveRoom>(&message)) {
    const bool inactive = lr->becomeInactive;
    net::post(room->GetStrand(), [room, self, actor, inactive, requestId] { room->Leave(self, actor, inactive, requestId); });
    // Cleared without waiting for the room, so the next frame may already create or join, and
    // Finish will not report a seat that is being given up. A join to the same room is posted to
    // its strand after this Leave and so runs behind it.
    room_.reset();
    actor_ = 0;
  } else if (auto* sp = std::get_if<SetRoomProperties>(&message)) {
    net::post(room->GetStrand(), [room, self, actor, requestId, p = std::move(sp->properties)] {
      room->SetRoomProperties(self, actor, p, requestId);
    });
  } else if (auto* mp = std::get_if<SetMemberProperties>(&message)) {
    if (MemberPropertiesAllowed(requestId, mp->properties)) {
      net::post(room->GetStrand(), [room, self, actor, requestId, p = std::move(mp->properties)] {
        room->SetMemberProperties(self, actor, p, requestId);
      });
    }
  } else if (auto* ev = std::get_if<RaiseEvent>(&message)) {
    if (ev->code >= kFirstServiceEventCode) {
      std::string why;
      if (ev->code != kRemoteCallEventCode) {
        Fail(requestId, ResultCode::BadRequest, "event codes from 200 up belong to the service");
        return true;
      }
      auto call = DecodeRemoteCall(ev->payload, &why);
      if (!call) {
        Fail(requestId, ResultCode::BadRequest, "malformed remote call: " + why);
        return true;
      }
      // Chat lines are checked and cleaned here, whatever the sender's game did.
      const std::string before = call->arguments;
      const double now =
          std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      if (auto refused = chat_.Check(*call, now)) {
        Fail(requestId, ResultCode::RateLimited, *refused);
        return true;
      }
      // Encoded again only when the check changed the line; otherwise the sender's payload goes on
      // byte for byte.
      if (call->arguments != before) {
        auto encoded = EncodeRemoteCall(*call);
        if (!encoded.Ok()) {
          Fail(requestId, ResultCode::BadRequest, "chat line: " + encoded.error);
          return true;
        }
        ev->payload = std::move(encoded.bytes);
      }
    }
    // Run at once when the room's strand is idle and on this thread (the room and its sender
    // share a thread); queued behind the room's work otherwise, as every request is.
    net::dispatch(room->GetStrand(),
                  [room, self, actor, requestId, e = std::move(*ev)] { room->RaiseEvent(self, actor, e, requestId); });
  } else if (auto* sm = std::get_if<SetMaster>(&message)) {
    const std::uint32_t target = sm->actor;
    net::post(room->GetStrand(), [room, self, actor, target, requestId] { room->SetMaster(self, actor, target, requestId); });
  } else if (auto* sf = std::get_if<SetRoomFlags>(&message)) {
    const bool open = sf->open, visible = sf->visible;
    net::post(room->GetStrand(),
              [room, self, actor, open, visible, requestId] { room->SetFlags(self, actor, open, visible, requestId); });
  } else {
    Close(RoomCloseCode::ProtocolError, "unexpected message");
    return false;
  }
  return true;
}

template <class Stream>
bool RoomSession<Stream>::OnHello(std::uint32_t requestId, const online::Hello& hello) {
  if (authenticated_) {
    Close(RoomCloseCode::ProtocolError, "Hello twice");
    return false;
  }
  TicketClaims claims;
  const TicketStatus status = ctx_->tickets.Verify(hello.ticket, ctx_->clock.NowSeconds(), claims);
  if (status != TicketStatus::Valid) {
    const ResultCode code = status == TicketStatus::Expired        ? ResultCode::TicketExpired
                            : status == TicketStatus::BadSignature ? ResultCode::TicketBadSignature
                                                                   : ResultCode::TicketMalformed;
    // Queued before the close, which waits for the queue to drain, so the client is sent the exact
    // reason as a result and then the close frame.
    Fail(requestId, code, status == TicketStatus::Expired ? "the ticket has expired; log in again" : "not a valid ticket");
    Close(RoomCloseCode::AuthFailed, std::string(online::ResultCodeName(code)));
    return false;
  }
  authenticated_ = true;
  helloTimer_.cancel();
  accountId_ = claims.accountId;
  // The separator keeps title ab with version c apart from title a with version bc. The space goes
  // into the room keys, lobby lists and random joins of this connection; its title comes from the
  // verified ticket, its version from the client.
  space_ = claims.title + '\x1f' + hello.gameVersion;
  const auto& s = ctx_->settings;
  Reply(requestId, online::Welcome{accountId_, s.region, s.node, static_cast<std::uint32_t>(s.silenceTimeout.count()),
                                   UnixMillis(ctx_->clock)});
  ctx_->presence.Connected(accountId_, Self());  // after Welcome: kept messages follow it
  return true;
}

template <class Stream>
bool RoomSession<Stream>::CheckRoomFree(std::uint32_t requestId) {
  if (!room_) return true;
  Fail(requestId, ResultCode::AlreadyInRoom, "leave the current room first");
  return false;
}

template <class Stream>
bool RoomSession<Stream>::MemberPropertiesAllowed(std::uint32_t requestId, const online::Properties& properties) {
  auto it = properties.find(kProfileProperty);
  if (it == properties.end() || it->second.empty()) return true;
  if (ProfileNamesAccount(it->second, accountId_)) return true;
  Fail(requestId, ResultCode::NotAllowed, "the profile must name this connection's own account");
  return false;
}

template <class Stream>
bool RoomSession<Stream>::OnCreate(std::uint32_t requestId, online::CreateRoom& create) {
  if (!CheckRoomFree(requestId) || !MemberPropertiesAllowed(requestId, create.memberProperties)) return true;
  // A result that counts as true is a refusal here. Taken after the checks above, so a request
  // they turn down does not use up the account's allowance.
  if (ctx_->creationLimiter.Take(accountId_, ctx_->clock.NowFractional())) {
    Fail(requestId, ResultCode::RateLimited, "rooms are created too fast");
    return true;
  }
  // The room lives on this connection's thread when that is an io_context of its own.
  net::io_context* own = nullptr;
  using TrackedExecutor = decltype(net::require(std::declval<net::io_context::executor_type>(),
                                                net::execution::outstanding_work.tracked));
  if (const auto* ex = strand_.template target<net::io_context::executor_type>()) {
    own = &ex->context();
  } else if (const auto* tracked = strand_.template target<TrackedExecutor>()) {
    own = &tracked->context();
  } else if (const auto* st = strand_.template target<net::strand<net::io_context::executor_type>>()) {
    // A strand on an io_context is accepted here but not in the constructor: the context will do
    // to run a room, but being on one of its threads does not prove being on the session's strand.
    own = &st->get_inner_executor().context();
  }
  auto room = std::make_shared<Room>(*ctx_, own ? *own : ctx_->ioc, RoomKey{space_, create.name}, std::move(create.options),
                                     WithoutEmpty(std::move(create.roomProperties)));
  joinPending_ = true;
  net::post(room->GetStrand(), [room, self = Self(), requestId, account = accountId_,
                                props = WithoutEmpty(std::move(create.memberProperties))]() mutable {
    room->Create(std::move(self), requestId, std::move(account), std::move(props));
  });
  // The room answers through JoinDone, and OnJoinDone starts the next read, whether the creation
  // worked or not.
  return false;
}

template <class Stream>
bool RoomSession<Stream>::OnJoin(std::uint32_t requestId, online::JoinRoom& join) {
  if (!CheckRoomFree(requestId) || !MemberPropertiesAllowed(requestId, join.memberProperties)) return true;
  if (!JoinTokenAccepted(requestId, join.name, join.joinToken)) return true;
  joinPending_ = true;
  FindAndJoin(JoinRequest{JoinKind::ByName, requestId, accountId_, WithoutEmpty(std::move(join.memberProperties))},
              std::move(join.name));
  return false;
}

template <class Stream>
void RoomSession<Stream>::FindAndJoin(JoinRequest request, std::string name) {
  ctx_->directoryCalls.Ask(
      strand_, [key = RoomKey{space_, name}](RoomDirectory& d) { return d.Find(key); },
      [self = Self(), request = std::move(request), name](RoomLocation where) mutable {
        if (self->finished_) return;
        if (!where.local) {
          self->joinPending_ = false;
          if (where.Found()) {
            self->RedirectTo(request.requestId, where, name);
          } else if (where.unavailable) {
            self->Fail(request.requestId, ResultCode::ServerBusy, kDirectoryNotAnswering);
          } else {
            self->Fail(request.requestId, ResultCode::RoomNotFound, "no room of that name");
          }
          return self->Read();
        }
        net::post(where.local->GetStrand(), [room = where.local, self, r = std::move(request)]() mutable {
          room->Join(std::move(self), std::move(r));
        });
      });
}

template <class Stream>
bool RoomSession<Stream>::OnJoinRandom(std::uint32_t requestId, online::JoinRandomRoom& join) {
  if (!CheckRoomFree(requestId) || !MemberPropertiesAllowed(requestId, join.memberProperties)) return true;
  randomRequestId_ = requestId;
  randomMemberProperties_ = WithoutEmpty(std::move(join.memberProperties));
  joinPending_ = true;
  ctx_->directoryCalls.Ask(
      strand_,
      [space = space_, filter = std::move(join.filter), max = join.maxMembers](RoomDirectory& d) {
        return d.JoinCandidates(space, filter, max, kJoinRandomCandidates);
      },
      [self = Self()](std::optional<std::vector<RoomLocation>> candidates) {
        if (self->finished_) return;
        if (!candidates) {
          self->joinPending_ = false;
          const std::uint32_t asked = self->randomRequestId_;
          self->randomRequestId_ = 0;
          self->Fail(asked, ResultCode::ServerBusy, kDirectoryNotAnswering);
          return self->Read();
        }
        self->candidates_ = std::move(*candidates);
        std::reverse(self->candidates_.begin(), self->candidates_.end());  // the oldest last, taken first
        self->TryNextCandidate();
      });
  return false;
}

// Tries one candidate at a time. The directory's list may be out of date by the time a room is
// asked, so a room may refuse, and OnJoinDone then comes back here for the next. With A, B, C from
// oldest to newest, the vector holds C, B, A and pop_back hands out A first. randomRequestId_
// stays set throughout and is cleared just before the final answer.
template <class Stream>
void RoomSession<Stream>::TryNextCandidate() {
  while (!candidates_.empty()) {
    RoomLocation where = std::move(candidates_.back());
    candidates_.pop_back();
    if (!where.local) {
      if (!where.Found()) continue;
      // The oldest open room is on another node: the client joins it there.
      candidates_.clear();
      joinPending_ = false;
      const std::uint32_t requestId = randomRequestId_;
      randomRequestId_ = 0;
      RedirectTo(requestId, where, where.name);
      Read();
      return;
    }
    JoinRequest request{JoinKind::Random, randomRequestId_, accountId_, randomMemberProperties_};
    net::post(where.local->GetStrand(), [room = where.local, self = Self(), r = std::move(request)]() mutable {
      room->Join(std::move(self), std::move(r));
    });
    return;
  }
  joinPending_ = false;
  const std::uint32_t requestId = randomRequestId_;
  randomRequestId_ = 0;
  Fail(requestId, ResultCode::NoMatchFound, "no open room with a free seat");
  Read();
}

template <class Stream>
bool RoomSession<Stream>::OnRejoin(std::uint32_t requestId, const online::RejoinRoom& rejoin) {
  if (!CheckRoomFree(requestId)) return true;
  if (!JoinTokenAccepted(requestId, rejoin.name, rejoin.joinToken)) return true;
  joinPending_ = true;
  FindAndJoin(JoinRequest{JoinKind::Rejoin, requestId, accountId_, {}}, rejoin.name);
  return false;
}

template <class Stream>
bool RoomSession<Stream>::JoinTokenAccepted(std::uint32_t requestId, const std::string& room, const std::string& token) {
  if (token.empty()) return true;  // a client that came straight here, with its ticket
  // The claims to check against are built from this connection's own account and space and the
  // room it asks for, not read from the token. Without a signer, no token is accepted.
  if (ctx_->joinTokens &&
      ctx_->joinTokens->Valid(token, JoinTokenClaims{accountId_, space_, room, 0},
                                static_cast<std::int64_t>(UnixMillis(ctx_->clock)))) {
    return true;
  }
  Fail(requestId, ResultCode::NotAllowed, "the join token is not valid for this account and room, or has expired");
  return false;
}

template <class Stream>
void RoomSession<Stream>::RedirectTo(std::uint32_t requestId, const RoomLocation& where, const std::string& room) {
  if (!ctx_->joinTokens) return Fail(requestId, ResultCode::ServerBusy, "the room is on another node");
  const auto valid = ctx_->settings.joinTokenLifetime;
  // The token carries the moment it ends, the client is told the time left: at 1,000,000 ms with a
  // lifetime of 30,000 the token says 1,030,000 and the reply 30,000, so the client's clock need
  // not agree with this node's.
  const std::string token = ctx_->joinTokens->Issue(
      JoinTokenClaims{accountId_, space_, room,
                      static_cast<std::int64_t>(UnixMillis(ctx_->clock)) + static_cast<std::int64_t>(valid.count())});
  Reply(requestId, online::Redirect{where.url, room, token, static_cast<std::uint32_t>(valid.count())});
}

template <class Stream>
void RoomSession<Stream>::JoinDone(JoinResult result) {
  net::post(strand_, [self = Self(), r = std::move(result)]() mutable { self->OnJoinDone(std::move(r)); });
}

// Settles a pending create, join or rejoin. On success the room has already given out a seat, so
// that case is handled even after the session ended, while a failure then needs nothing.
template <class Stream>
void RoomSession<Stream>::OnJoinDone(JoinResult result) {
  if (result.code == ResultCode::Ok) {
    randomRequestId_ = 0;
    candidates_.clear();
    room_ = std::move(result.room);
    actor_ = result.actor;
    joinPending_ = false;
    if (finished_) {
      // The connection ended while the join was on its way: give the seat back at once.
      auto room = std::move(room_);
      net::post(room->GetStrand(), [room, self = Self(), actor = actor_] { room->Dropped(self.get(), actor); });
      return;
    }
    return Read();
  }
  if (finished_) return;
  const bool random = randomRequestId_ != 0 && result.requestId == randomRequestId_;
  if (random && result.code != ResultCode::RoomNameTaken) return TryNextCandidate();
  joinPending_ = false;
  Fail(result.requestId, result.code, std::move(result.message));
  Read();
}

template <class Stream>
void RoomSession<Stream>::Reply(std::uint32_t requestId, online::RoomMessage message) {
  // On the strand already: straight into the queue, ahead of a close that may follow.
  auto frame = ServiceFrame(requestId, std::move(message));
  if (!frame || over_) return;
  queuedBytes_ += frame->size();
  Enqueue(std::move(frame));
}

template <class Stream>
void RoomSession<Stream>::Fail(std::uint32_t requestId, ResultCode code, std::string message) {
  Reply(requestId, online::Result{code, std::move(message)});
}

// The bytes are added first and taken back if they do not fit, so threads adding at once cannot
// pass the limit together. With 4,194,304 allowed and 4,194,000 queued, a frame of 500 would make
// 4,194,500 and is refused. The client would then miss a frame that the other members got, so the
// session is cut; overflowed_ makes several threads post that cut once.
template <class Stream>
void RoomSession<Stream>::Deliver(std::shared_ptr<const std::string> frame) {
  if (over_ || !frame) return;
  const std::size_t size = frame->size();
  if (queuedBytes_.fetch_add(size) + size > ctx_->settings.sendQueueBytes) {
    queuedBytes_ -= size;
    if (!overflowed_.exchange(true)) net::post(strand_, [self = Self()] { self->Cut(); });
    return;
  }
  if (OnOwnThread()) return Enqueue(std::move(frame));  // a room on this thread: no hand-over
  if (ws_.next_layer().WriteFromAnyThread(frame)) return;  // counted until written
  bool post = false;
  {
    std::lock_guard lock(inboxMutex_);
    inbox_.push_back(std::move(frame));
    // The first frame after a drain posts the next one, later frames just join the queue: three
    // frames put here before the strand gets round to them cost one hand-over.
    post = !std::exchange(inboxPosted_, true);
  }
  if (post) net::post(strand_, [self = Self()] { self->DrainInbox(); });
}

template <class Stream>
void RoomSession<Stream>::DrainInbox() {
  {
    std::lock_guard lock(inboxMutex_);
    drained_.swap(inbox_);
    // Reset under the same lock as the swap: a frame added afterwards posts a new drain, so none
    // is left lying in inbox_.
    inboxPosted_ = false;
  }
  if (finished_ || !accepted_ || closing_) {  // nothing new once the connection is closing
    for (const auto& frame : drained_) queuedBytes_ -= frame->size();
  } else {
    ws_.next_layer().QueueAndWrite(drained_);
  }
  drained_.clear();
  if (drained_.capacity() > 256) std::vector<std::shared_ptr<const std::string>>().swap(drained_);
}

template <class Stream>
void RoomSession<Stream>::Enqueue(std::shared_ptr<const std::string> frame) {
  if (finished_ || !accepted_ || closing_) {  // nothing new once the connection is closing
    queuedBytes_ -= frame->size();
    return;
  }
  ws_.next_layer().Queue(std::move(frame));
}

template <class Stream>
void RoomSession<Stream>::OnWritten(beast::error_code ec, std::size_t bytes) {
  queuedBytes_ -= bytes;
  if (ec) return Finish();
  // A close that was waiting for queued frames starts after the last one is out; closeStarted_
  // keeps a later write from starting it again.
  if (closing_ && !closeStarted_ && ws_.next_layer().Idle()) StartClose();
}

template <class Stream>
void RoomSession<Stream>::Kick(RoomCloseCode code, std::string reason) {
  net::post(strand_, [self = Self(), code, r = std::move(reason)]() mutable {
    // The seat has gone to another connection: this one must not give it back when it ends.
    if (code == RoomCloseCode::Replaced) self->room_.reset();
    self->Close(code, std::move(r));
  });
}

// Does not close at once: frames already queued go out first, and StartClose follows from here if
// nothing is queued or from OnWritten when the last is written. From now on Enqueue and DrainInbox
// drop new frames. closing_ makes the first reason win. One timer of 3 seconds covers both the
// draining and the closing handshake, after which Cut ends it.
template <class Stream>
void RoomSession<Stream>::Close(RoomCloseCode code, std::string reason) {
  if (finished_ || closing_) return;
  // A WebSocket control frame holds 125 bytes at most and the code takes 2 of them, so 123 are
  // left for the reason.
  if (reason.size() > 120) reason.resize(120);  // a close frame's reason is short
  Uncount();
  websocket::close_reason why;
  why.code = static_cast<std::uint16_t>(code);
  why.reason = reason;
  closing_ = why;
  ws_.next_layer().EndDirectWrites();
  silenceTimer_.cancel();  // the close has a time limit of its own
  closeTimer_.expires_after(kCloseGrace);
  closeTimer_.async_wait([self = Self()](beast::error_code ec) {
    if (!ec) self->Cut();
  });
  if (!accepted_) return Cut();
  if (ws_.next_layer().Idle()) StartClose();
}

template <class Stream>
void RoomSession<Stream>::StartClose() {
  closeStarted_ = true;
  ws_.async_close(*closing_, [self = Self()](beast::error_code) { self->Finish(); });
}

// Ends the connection without a closing handshake, for a client that is silent, too slow or does
// not finish its close. Closing the socket makes pending operations fail, and their handlers may
// then call Finish again, which does nothing the second time.
template <class Stream>
void RoomSession<Stream>::Cut() {
  ws_.next_layer().EndDirectWrites();
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).socket().close(ignored);
  Finish();
}

// Reached from a failed read or write, the end of a close and Cut, often more than one of them, so
// finished_ lets the work happen once. A seat still held is reported to the room as Dropped; after
// LeaveRoom or a Replaced kick room_ is empty and nothing is reported.
template <class Stream>
void RoomSession<Stream>::Finish() {
  if (finished_) return;
  ws_.next_layer().EndDirectWrites();
  finished_ = true;
  // The flag for callers on other threads: Deliver looks at over_ first, while finished_ is read
  // by the session's own handlers.
  over_ = true;
  Uncount();
  helloTimer_.cancel();
  closeTimer_.cancel();
  silenceTimer_.cancel();
  if (authenticated_) ctx_->presence.Disconnected(accountId_, this);
  if (room_) {
    auto room = std::move(room_);
    // The posted work holds the session, so the pointer Dropped receives is still valid when the
    // room gets to it.
    net::post(room->GetStrand(), [room, self = Self(), actor = actor_] { room->Dropped(self.get(), actor); });
  }
  if (!closeStarted_ && ws_.next_layer().Idle()) {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }
}

template class RoomSession<beast::tcp_stream>;
template class RoomSession<TlsStream>;

}  // namespace zindle::server
