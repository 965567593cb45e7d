/*
 * Turns room messages and remote calls into bytes and back. A frame is a version byte, a type
 * byte, a 32-bit request id and then the body. Each message type has one Visit function that names
 * its fields in wire order; run with a Writer it encodes them, run with a Reader it decodes them,
 * so both directions share one layout and one set of limits. Both classes keep the first error,
 * and the public functions look at it at the end, returning either a result or an error text.
 */
#include "online/protocol/RoomProtocol.h"

#include <concepts>
#include <limits>
#include <type_traits>
#include <utility>

namespace zindle::online {

namespace {

// One byte of version, one of type and four of request id: 1 + 1 + 4 = 6.
constexpr std::size_t kEnvelopeBytes = 6;

// Strict check: besides malformed sequences it refuses overlong forms, surrogates and code points
// above 0x10FFFF. An empty string passes.
bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    const unsigned c = p[i];
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms of
      // ASCII, so a two-byte sequence needs no minimum check later.
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte. A three-byte lead at index 0 of a
    // two-byte string gives 0 + 2 >= 2 and is refused before the loop can read past the end.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned cc = p[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is an overlong form; ED A0 80 decodes to 0xD800, a
    // surrogate. Both have well-formed continuation bytes and are caught here.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Ignores const, so that one Visit overload takes the const message being encoded and the mutable
// one being decoded.
template <class T, class U>
concept Is = std::same_as<std::remove_const_t<T>, U>;

// Writes fields; the first field out of its limits stops it with an error.
class Writer {
 public:
  // May hold a partial message after an error, because the integer writers go on appending.
  // EncodeFrame and EncodeRemoteCall hand it out only when Failed() is false.
  std::string out;
  std::string error;

  bool Failed() const { return !error.empty(); }
  void Fail(std::string why) {
    // The first fault is kept, since later ones may just follow from it.
    if (error.empty()) error = std::move(why);
  }

  void U8(std::uint8_t v) { out.push_back(static_cast<char>(v)); }
  // Integers go out low byte first, whatever the machine's own order: 0x1234 becomes 34 12.
  void U16(std::uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void Bool(bool v) { U8(v ? 1 : 0); }
  template <class E>
  void Enum(E v, E last) {
    // `last` is the highest value allowed, and everything from 0 up to it passes, so the
    // enumerators have to run without gaps.
    if (static_cast<std::uint8_t>(v) > static_cast<std::uint8_t>(last)) return Fail("enumeration value out of range");
    U8(static_cast<std::uint8_t>(v));
  }
  void Code(ResultCode v) { U16(static_cast<std::uint16_t>(v)); }
  // The length goes out as 16 bits, counted in bytes and not characters, so `max` must not exceed
  // 65535 or the cast below could cut it. A refused text writes nothing, not even its length.
  void Text(const std::string& s, std::size_t max, const char* what, bool allowEmpty = true) {
    if (s.size() > max) return Fail(std::string(what) + " is longer than " + std::to_string(max) + " bytes");
    if (!allowEmpty && s.empty()) return Fail(std::string(what) + " is empty");
    if (!IsUtf8(s)) return Fail(std::string(what) + " is not UTF-8");
    U16(static_cast<std::uint16_t>(s.size()));
    out += s;
  }
  // Raw bytes: a 32-bit length, no UTF-8 check, and empty is allowed.
  void Blob(const std::string& s, std::size_t max, const char* what) {
    if (s.size() > max) return Fail(std::string(what) + " is longer than " + std::to_string(max) + " bytes");
    U32(static_cast<std::uint32_t>(s.size()));
    out += s;
  }
  // A text field added at the end of a message later: left out when empty, so older peers read
  // the message as before.
  void TrailingText(const std::string& s, std::size_t max, const char* what) {
    if (!s.empty()) Text(s, max, what, false);
  }
  template <class V, class F>
  void List(const V& items, std::size_t max, const char* what, F&& item) {
    // Checked before the count is narrowed to 16 bits.
    if (items.size() > max) return Fail(std::string(what) + " has more than " + std::to_string(max) + " entries");
    U16(static_cast<std::uint16_t>(items.size()));
    for (const auto& i : items) item(i);
  }
  void Props(const Properties& p, const char* what) {
    std::string why;
    // Checks the table as a whole first, including its total size, which the per-field limits
    // below do not cover. Empty values are allowed on the wire.
    if (!PropertiesWithinLimits(p, true, &why)) return Fail(std::string(what) + ": " + why);
    U16(static_cast<std::uint16_t>(p.size()));
    // Entries leave in the table's own order. Reader::Props insists on ascending keys, so that
    // order must be ascending.
    for (const auto& [k, v] : p) {
      Text(k, RoomLimits::kMaxPropertyKeyBytes, "a property key", false);
      Blob(v, RoomLimits::kMaxPropertyValueBytes, "a property value");
    }
  }
};

// Reads fields; the first fault stops it with an error and every later read does nothing.
class Reader {
 public:
  // Keeps a view and not a copy, so the bytes must stay alive while reading. Text and Blob copy
  // what they take.
  explicit Reader(std::string_view in) : in_(in) {}
  std::string error;

  bool Failed() const { return !error.empty(); }
  void Fail(std::string why) {
    if (error.empty()) error = std::move(why);
  }
  // Does not wrap, because pos_ moves on only after a check that enough bytes are left.
  std::size_t Left() const { return in_.size() - pos_; }

  void U8(std::uint8_t& v) { v = static_cast<std::uint8_t>(Int(1)); }
  void U16(std::uint16_t& v) { v = static_cast<std::uint16_t>(Int(2)); }
  void U32(std::uint32_t& v) { v = static_cast<std::uint32_t>(Int(4)); }
  void U64(std::uint64_t& v) { v = Int(8); }
  void Bool(bool& v) {
    std::uint8_t b = 0;
    U8(b);
    // Any other byte is refused, so a flag has just one encoding for each value. After an earlier
    // fault b is 0 and v becomes false.
    if (b > 1) Fail("a flag is neither 0 nor 1");
    v = b == 1;
  }
  template <class E>
  void Enum(E& v, E last) {
    std::uint8_t b = 0;
    U8(b);
    if (b > static_cast<std::uint8_t>(last)) Fail("enumeration value out of range");
    // Assigned even when out of range; the recorded error makes DecodeFrame drop the whole
    // message.
    v = static_cast<E>(b);
  }
  void Code(ResultCode& v) {
    std::uint16_t c = 0;
    U16(c);
    // Not range-checked, so a code this build does not know still decodes, and ResultCodeName
    // calls it "Unknown".
    v = static_cast<ResultCode>(c);
  }
  void TrailingText(std::string& s, std::size_t max, const char* what) {
    // Whether the field is present is told by bytes being left, so it has to be the last one of
    // its message. When absent, s keeps its value; when present it must not be empty, as the
    // writer leaves an empty one out.
    if (!Failed() && Left() != 0) Text(s, max, what, false);
  }
  void Text(std::string& s, std::size_t max, const char* what, bool allowEmpty = true) {
    std::uint16_t n = 0;
    U16(n);
    if (Failed()) return;
    if (n > max) return Fail(std::string(what) + " is longer than " + std::to_string(max) + " bytes");
    if (!allowEmpty && n == 0) return Fail(std::string(what) + " is empty");
    // Without this, substr would quietly return fewer bytes and pos_ would run past the end,
    // making Left() wrap round.
    if (n > Left()) return Fail("truncated frame");
    s.assign(in_.substr(pos_, n));
    pos_ += n;
    if (!IsUtf8(s)) Fail(std::string(what) + " is not UTF-8");
  }
  void Blob(std::string& s, std::size_t max, const char* what) {
    std::uint32_t n = 0;
    U32(n);
    if (Failed()) return;
    if (n > max) return Fail(std::string(what) + " is longer than " + std::to_string(max) + " bytes");
    // Tested before the copy, so a large declared length does not lead to an allocation that the
    // frame cannot fill.
    if (n > Left()) return Fail("truncated frame");
    s.assign(in_.substr(pos_, n));
    pos_ += n;
  }
  template <class V, class F>
  void List(V& items, std::size_t max, const char* what, F&& item) {
    std::uint16_t n = 0;
    U16(n);
    if (Failed()) return;
    if (n > max) return Fail(std::string(what) + " has more than " + std::to_string(max) + " entries");
    // Each kind of entry used here takes at least one byte, so a count above the bytes left cannot
    // be met. A count of 500 with 20 bytes left fails here, before any entry is created.
    if (n > Left()) return Fail("truncated frame");
    items.clear();
    // The new entry is added first and filled in place; the loop stops at the first fault, which
    // may leave a half-read entry in the list.
    for (std::uint16_t i = 0; i < n && !Failed(); ++i) item(items.emplace_back());
  }
  void Props(Properties& p, const char* what) {
    std::uint16_t n = 0;
    U16(n);
    if (Failed()) return;
    if (n > RoomLimits::kMaxPropertiesPerTable) return Fail(std::string(what) + " has too many entries");
    p.clear();
    for (std::uint16_t i = 0; i < n && !Failed(); ++i) {
      std::string k, v;
      Text(k, RoomLimits::kMaxPropertyKeyBytes, "a property key", false);
      Blob(v, RoomLimits::kMaxPropertyValueBytes, "a property value");
      if (Failed()) return;
      // Keys must rise strictly: "a", "b" passes, while "b", "a" and "a", "a" fail. This gives a
      // table one encoding, keeps duplicates from being dropped silently, and makes the hint at
      // the end the right place to insert.
      if (!p.empty() && !(p.rbegin()->first < k)) return Fail(std::string(what) + ": keys not in ascending order");
      p.emplace_hint(p.end(), std::move(k), std::move(v));
    }
    std::string why;
    // The loop has checked each entry by itself; this adds the limit on the table's total size.
    if (!PropertiesWithinLimits(p, true, &why)) Fail(std::string(what) + ": " + why);
  }

 private:
  // Reads low byte first: 02 01 gives 0x0102, or 258. After a fault it returns 0 and leaves pos_
  // alone, which is how all later reads come to do nothing.
  std::uint64_t Int(int bytes) {
    if (Failed()) return 0;
    if (Left() < static_cast<std::size_t>(bytes)) {
      Fail("truncated frame");
      return 0;
    }
    std::uint64_t v = 0;
    // The cast to unsigned char keeps a byte such as 0xFF from being sign-extended over the higher
    // bits.
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(static_cast<unsigned char>(in_[pos_ + i])) << (8 * i);
    pos_ += bytes;
    return v;
  }
  std::string_view in_;
  std::size_t pos_ = 0;
};

using L = RoomLimits;

// The order of the calls in a Visit is the wire format, so moving, adding or removing one changes
// what peers have to send. Range checks written here hold for encoding and decoding alike: options
// with 0 members can be neither sent nor received.
template <class Io, Is<RoomOptions> M>
void Visit(Io& io, M& m) {
  io.U8(m.maxMembers);
  if (!io.Failed() && (m.maxMembers < 1 || m.maxMembers > L::kMaxMembers)) io.Fail("maxMembers out of range");
  io.Bool(m.visible);
  io.Bool(m.open);
  io.U32(m.playerTtlMs);
  io.U32(m.emptyRoomTtlMs);
  if (!io.Failed() && (m.playerTtlMs > L::kMaxTtlMs || m.emptyRoomTtlMs > L::kMaxTtlMs)) io.Fail("a time-to-live is too long");
  io.Bool(m.dropCachedEventsOnLeave);
  io.List(m.lobbyProperties, L::kMaxLobbyPropertyNames, "lobbyProperties",
          [&](auto& s) { io.Text(s, L::kMaxPropertyKeyBytes, "a lobby property name", false); });
}
template <class Io, Is<MemberInfo> M>
void Visit(Io& io, M& m) {
  io.U32(m.actor);
  io.Text(m.accountId, L::kMaxIdBytes, "accountId");
  io.Bool(m.active);
  io.Props(m.properties, "member properties");
}
template <class Io, Is<RoomSummary> M>
void Visit(Io& io, M& m) {
  io.Text(m.name, L::kMaxRoomNameBytes, "room name", false);
  io.U8(m.memberCount);
  io.U8(m.maxMembers);
  io.Bool(m.open);
  io.Props(m.lobbyProperties, "lobby properties");
}

template <class Io, Is<Hello> M>
void Visit(Io& io, M& m) {
  io.Text(m.ticket, L::kMaxTicketBytes, "ticket", false);
  io.Text(m.gameVersion, L::kMaxVersionBytes, "gameVersion", false);
}
// These have no body, the type byte says it all. A byte after the envelope is then refused by
// DecodeFrame as trailing.
template <class Io, class M>
  requires(Is<M, JoinLobby> || Is<M, LeaveLobby> || Is<M, ListRooms>)
void Visit(Io&, M&) {}
template <class Io, Is<CreateRoom> M>
void Visit(Io& io, M& m) {
  io.Text(m.name, L::kMaxRoomNameBytes, "room name", false);
  Visit(io, m.options);
  io.Props(m.roomProperties, "room properties");
  io.Props(m.memberProperties, "member properties");
}
template <class Io, Is<JoinRoom> M>
void Visit(Io& io, M& m) {
  io.Text(m.name, L::kMaxRoomNameBytes, "room name", false);
  io.Props(m.memberProperties, "member properties");
  // Has to stay last: the reader takes any bytes left at this point as the token.
  io.TrailingText(m.joinToken, L::kMaxTicketBytes, "joinToken");
}
template <class Io, Is<JoinRandomRoom> M>
void Visit(Io& io, M& m) {
  io.Props(m.filter, "filter");
  // Unlike in RoomOptions, 0 passes here.
  io.U8(m.maxMembers);
  io.Props(m.memberProperties, "member properties");
}
template <class Io, Is<RejoinRoom> M>
void Visit(Io& io, M& m) {
  io.Text(m.name, L::kMaxRoomNameBytes, "room name", false);
  io.TrailingText(m.joinToken, L::kMaxTicketBytes, "joinToken");
}
template <class Io, Is<LeaveRoom> M>
void Visit(Io& io, M& m) {
  io.Bool(m.becomeInactive);
}
template <class Io, class M>
  requires(Is<M, SetRoomProperties> || Is<M, SetMemberProperties>)
void Visit(Io& io, M& m) {
  io.Props(m.properties, "properties");
}
template <class Io, Is<RaiseEvent> M>
void Visit(Io& io, M& m) {
  io.U8(m.code);
  // Receivers::List and, below, EventCaching::RemoveFromRoomCache serve as the upper bounds. An
  // enumerator added after either is refused until the bound is moved.
  io.Enum(m.receivers, Receivers::List);
  io.List(m.targets, L::kMaxEventTargets, "targets", [&](auto& a) { io.U32(a); });
  io.Enum(m.caching, EventCaching::RemoveFromRoomCache);
  // Caps the payload alone. The envelope and the other fields also count towards the frame limit,
  // which EncodeFrame checks at the end.
  io.Blob(m.payload, L::kMaxClientFrameBytes, "payload");
}
template <class Io, Is<SetMaster> M>
void Visit(Io& io, M& m) {
  io.U32(m.actor);
}
template <class Io, Is<SetKeepAlive> M>
void Visit(Io& io, M& m) {
  io.U32(m.silenceTimeoutMs);
  if (!io.Failed() && m.silenceTimeoutMs > L::kMaxSilenceTimeoutMs) io.Fail("silenceTimeoutMs is too long");
}
template <class Io, Is<Ping> M>
void Visit(Io& io, M& m) {
  io.U64(m.clientTimeMs);
}
template <class Io, Is<SetRoomFlags> M>
void Visit(Io& io, M& m) {
  io.Bool(m.open);
  io.Bool(m.visible);
}
template <class Io, Is<SendDirectMessage> M>
void Visit(Io& io, M& m) {
  io.Text(m.to, L::kMaxIdBytes, "to", false);
  io.Text(m.text, L::kMaxDirectMessageBytes, "text", false);
}
template <class Io, Is<WatchPresence> M>
void Visit(Io& io, M& m) {
  io.Bool(m.watch);
}
template <class Io, Is<FriendPresence> M>
void Visit(Io& io, M& m) {
  io.Text(m.accountId, L::kMaxIdBytes, "accountId", false);
  io.Bool(m.online);
}
template <class Io, Is<FriendsPresence> M>
void Visit(Io& io, M& m) {
  io.List(m.friends, L::kMaxPresenceEntries, "friends", [&](auto& f) { Visit(io, f); });
}
template <class Io, Is<PresenceChanged> M>
void Visit(Io& io, M& m) {
  // Adds nothing around the entry, so the body has the same bytes as one element of
  // FriendsPresence.
  Visit(io, m.presence);
}
template <class Io, Is<DirectMessageReceived> M>
void Visit(Io& io, M& m) {
  io.Text(m.from, L::kMaxIdBytes, "from", false);
  io.Text(m.text, L::kMaxDirectMessageBytes, "text", false);
  io.U64(m.sentAtMs);
  io.Bool(m.queued);
}
template <class Io, Is<RoomFlagsChanged> M>
void Visit(Io& io, M& m) {
  io.U32(m.byActor);
  io.Bool(m.open);
  io.Bool(m.visible);
}
template <class Io, Is<Welcome> M>
void Visit(Io& io, M& m) {
  io.Text(m.accountId, L::kMaxIdBytes, "accountId");
  io.Text(m.region, L::kMaxIdBytes, "region");
  io.Text(m.node, L::kMaxIdBytes, "node");
  io.U32(m.silenceTimeoutMs);
  io.U64(m.serverTimeMs);
}
template <class Io, Is<Result> M>
void Visit(Io& io, M& m) {
  io.Code(m.code);
  io.Text(m.message, L::kMaxMessageBytes, "message");
}
template <class Io, Is<RoomList> M>
void Visit(Io& io, M& m) {
  io.List(m.rooms, L::kMaxListedRooms, "rooms", [&](auto& r) { Visit(io, r); });
}
template <class Io, Is<JoinedRoom> M>
void Visit(Io& io, M& m) {
  io.Text(m.name, L::kMaxRoomNameBytes, "room name", false);
  io.U32(m.actor);
  io.Bool(m.created);
  io.Bool(m.rejoined);
  io.U32(m.masterActor);
  // The nested Visit writes the options inline, without a length or type of their own, so a change
  // to the RoomOptions layout also changes this message and CreateRoom.
  Visit(io, m.options);
  io.Props(m.roomProperties, "room properties");
  io.List(m.members, L::kMaxMembers, "members", [&](auto& member) { Visit(io, member); });
}
template <class Io, Is<MemberJoined> M>
void Visit(Io& io, M& m) {
  Visit(io, m.member);
  io.Bool(m.rejoined);
}
template <class Io, Is<MemberLeft> M>
void Visit(Io& io, M& m) {
  io.U32(m.actor);
  io.Bool(m.becameInactive);
}
template <class Io, Is<LeftRoom> M>
void Visit(Io& io, M& m) {
  io.Bool(m.becameInactive);
}
template <class Io, Is<MasterChanged> M>
void Visit(Io& io, M& m) {
  io.U32(m.masterActor);
  io.U32(m.previousActor);
}
template <class Io, Is<RoomPropertiesChanged> M>
void Visit(Io& io, M& m) {
  io.U32(m.byActor);
  io.Props(m.changed, "changed properties");
}
template <class Io, Is<MemberPropertiesChanged> M>
void Visit(Io& io, M& m) {
  io.U32(m.actor);
  io.Props(m.changed, "changed properties");
}
template <class Io, Is<EventReceived> M>
void Visit(Io& io, M& m) {
  io.U8(m.code);
  io.U32(m.sender);
  io.Blob(m.payload, L::kMaxClientFrameBytes, "payload");
}
template <class Io, Is<Pong> M>
void Visit(Io& io, M& m) {
  io.U64(m.clientTimeMs);
  io.U64(m.serverTimeMs);
}
template <class Io, Is<Redirect> M>
void Visit(Io& io, M& m) {
  io.Text(m.url, L::kMaxUrlBytes, "url", false);
  // Room name and token may be empty here, but they are not trailing fields: an empty one still
  // takes its two length bytes.
  io.Text(m.roomName, L::kMaxRoomNameBytes, "room name");
  io.Text(m.joinToken, L::kMaxTicketBytes, "joinToken");
  io.U32(m.tokenValidMs);
}

std::uint8_t TypeOf(const RoomMessage& message) {
  // decltype(m) is a const reference, which has to be stripped before kType can be named.
  return std::visit([](const auto& m) { return std::remove_cvref_t<decltype(m)>::kType; }, message);
}

// Tries the variant's alternatives in turn until one has the wanted kType. False means that no
// alternative has it; a known type with a faulty body still returns true and leaves the fault in
// the reader, so callers must check both.
template <std::size_t I = 0>
bool DecodeBody(std::uint8_t type, Reader& reader, RoomMessage& out) {
  // The end of the recursion must be a compile-time branch, as asking for an alternative past the
  // last does not compile.
  if constexpr (I == std::variant_size_v<RoomMessage>) {
    return false;
  } else {
    using T = std::variant_alternative_t<I, RoomMessage>;
    if (T::kType == type) {
      T value;
      Visit(reader, value);
      out = std::move(value);
      return true;
    }
    return DecodeBody<I + 1>(type, reader, out);
  }
}

}  // namespace

std::string_view ResultCodeName(ResultCode code) {
  switch (code) {
    case ResultCode::Ok: return "Ok";
    case ResultCode::BadRequest: return "BadRequest";
    case ResultCode::NotInRoom: return "NotInRoom";
    case ResultCode::AlreadyInRoom: return "AlreadyInRoom";
    case ResultCode::NotAllowed: return "NotAllowed";
    case ResultCode::RateLimited: return "RateLimited";
    case ResultCode::TooLarge: return "TooLarge";
    case ResultCode::ServerBusy: return "ServerBusy";
    case ResultCode::InvalidTarget: return "InvalidTarget";
    case ResultCode::NotAuthenticated: return "NotAuthenticated";
    case ResultCode::TicketMalformed: return "TicketMalformed";
    case ResultCode::TicketBadSignature: return "TicketBadSignature";
    case ResultCode::TicketExpired: return "TicketExpired";
    case ResultCode::RoomNameTaken: return "RoomNameTaken";
    case ResultCode::RoomFull: return "RoomFull";
    case ResultCode::RoomClosed: return "RoomClosed";
    case ResultCode::RoomNotFound: return "RoomNotFound";
    case ResultCode::AlreadyActive: return "AlreadyActive";
    case ResultCode::InactiveSeatExists: return "InactiveSeatExists";
    case ResultCode::NoInactiveSeat: return "NoInactiveSeat";
    case ResultCode::NoMatchFound: return "NoMatchFound";
  }
  // Reached by codes outside the enumeration, which Reader::Code lets through.
  return "Unknown";
}

// Types below 64 come from clients and the rest from the service. The split chooses the frame
// limit in EncodeFrame and the extra size check in DecodeFrame.
bool IsClientMessage(const RoomMessage& message) { return TypeOf(message) < 64; }

// Stops at the first fault and describes it in `why`, which may be null. An empty table passes.
bool PropertiesWithinLimits(const Properties& properties, bool allowEmptyValues, std::string* why) {
  auto fail = [&](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (properties.size() > RoomLimits::kMaxPropertiesPerTable) return fail("too many properties");
  std::size_t total = 0;
  for (const auto& [k, v] : properties) {
    if (k.empty() || k.size() > RoomLimits::kMaxPropertyKeyBytes) return fail("a property key is empty or too long");
    if (v.size() > RoomLimits::kMaxPropertyValueBytes) return fail("property value too large: " + k);
    if (v.empty() && !allowEmptyValues) return fail("empty property value: " + k);
    // Counts key and value bytes without their length prefixes: the key "map" with a five-byte
    // value adds 8.
    total += k.size() + v.size();
  }
  if (total > RoomLimits::kMaxPropertyTableBytes) return fail("property table too large");
  return true;
}

EncodedFrame EncodeFrame(const Frame& frame) {
  Writer w;
  // Just a starting capacity; the string grows past it when needed.
  w.out.reserve(64);
  w.U8(kRoomProtocolVersion);
  w.U8(TypeOf(frame.message));
  w.U32(frame.requestId);
  std::visit([&](const auto& m) { Visit(w, m); }, frame.message);
  const std::size_t max =
      IsClientMessage(frame.message) ? RoomLimits::kMaxClientFrameBytes : RoomLimits::kMaxServiceFrameBytes;
  // Checked on the finished bytes, because fields that are each within their limits can still add
  // up to too much.
  if (!w.Failed() && w.out.size() > max) w.Fail("the frame is larger than " + std::to_string(max) + " bytes");
  EncodedFrame result;
  if (w.Failed()) {
    result.error = std::move(w.error);
  } else {
    result.bytes = std::move(w.out);
  }
  return result;
}

// Checks run from the outside in: size, version, type, body, then leftovers. `frame` is set only
// when all of them pass; otherwise `error` says what failed.
DecodedFrame DecodeFrame(std::string_view bytes, std::size_t maxBytes) {
  DecodedFrame result;
  if (bytes.size() > maxBytes) {
    result.error = "the frame is larger than " + std::to_string(maxBytes) + " bytes";
    return result;
  }
  // Ensures the three envelope reads below cannot run out of bytes, so they need no check of their
  // own.
  if (bytes.size() < kEnvelopeBytes) {
    result.error = "truncated frame";
    return result;
  }
  Reader r(bytes);
  std::uint8_t version = 0, type = 0;
  std::uint32_t requestId = 0;
  r.U8(version);
  // Tested before anything else is read, since the layout of the rest depends on the version.
  if (version != kRoomProtocolVersion) {
    result.error = "unsupported protocol version " + std::to_string(version);
    return result;
  }
  r.U8(type);
  r.U32(requestId);
  RoomMessage message;
  if (!DecodeBody(type, r, message)) {
    result.error = "unknown message type " + std::to_string(type);
    return result;
  }
  // Optional trailing fields have been consumed by now, so what remains belongs to no known field.
  if (!r.Failed() && r.Left() != 0) r.Fail("trailing bytes after the message");
  // Whether the message is a client's is known only after decoding, so the lower client limit is
  // applied here, even if the caller's maxBytes allowed more.
  if (!r.Failed() && IsClientMessage(message) && bytes.size() > RoomLimits::kMaxClientFrameBytes) {
    r.Fail("the frame is larger than " + std::to_string(RoomLimits::kMaxClientFrameBytes) + " bytes");
  }
  if (r.Failed()) {
    result.error = std::move(r.error);
    return result;
  }
  result.frame = Frame{requestId, std::move(message)};
  return result;
}

// Writes no version, type or request id, so the result is not a frame for DecodeFrame. A four-byte
// method with three bytes of arguments takes 4 + 2 + 4 + 4 + 3 = 17 bytes.
EncodedFrame EncodeRemoteCall(const RemoteCall& call) {
  Writer w;
  w.U32(call.viewId);
  w.Text(call.method, RoomLimits::kMaxRemoteCallMethodBytes, "method", false);
  w.Blob(call.arguments, RoomLimits::kMaxClientFrameBytes, "arguments");
  EncodedFrame result;
  if (w.Failed()) {
    result.error = std::move(w.error);
  } else {
    result.bytes = std::move(w.out);
  }
  return result;
}

// The counterpart of EncodeRemoteCall; the payload must hold exactly one call. `error` may be null
// and is left untouched on success.
std::optional<RemoteCall> DecodeRemoteCall(std::string_view payload, std::string* error) {
  Reader r(payload);
  RemoteCall call;
  r.U32(call.viewId);
  r.Text(call.method, RoomLimits::kMaxRemoteCallMethodBytes, "method", false);
  r.Blob(call.arguments, RoomLimits::kMaxClientFrameBytes, "arguments");
  if (!r.Failed() && r.Left() != 0) r.Fail("trailing bytes after the remote call");
  if (r.Failed()) {
    if (error) *error = r.error;
    return std::nullopt;
  }
  return call;
}

}  // namespace zindle::online
