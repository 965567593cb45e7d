// zindle-room: a small command-line client of the room service, for people and scripts. It
// connects with a backend ticket and lists rooms, creates or joins one, sends an event, or stays
// and prints everything that happens in a room. Every line it prints is one record: a word, then
// key=value fields (values with blanks or quotes are JSON strings), so scripts can read it.
//
//   zindle-room --server ws://127.0.0.1:7350/rooms --ticket T list
//   zindle-room --server URL --ticket-file F join 4412 --watch
//   zindle-room --server URL --ticket T send 4412 --code 17 --text hello --to all
//
// Property values and event payloads are shown decoded the way the game encodes them (a
// "value=" field) beside their raw bytes in hex.
#include <CLI/CLI.hpp>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Compression.h"
#include "online/NetPayload.h"
#include "online/RoomClient.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"
#include "platform/Scheduler.h"

using namespace zindle;

namespace {

// Set by the signal handlers and polled by Runner::RunUntil, so an interrupt takes effect between
// frames and the client can still leave its room in order.
std::atomic<bool> interrupted{false};

// ---- printing ----

bool NeedsQuotes(const std::string& s) {
  // An empty value is quoted so that the field never ends at its equals sign. Any value containing
  // a quote is quoted too, so a script can tell a JSON string from plain text by its first
  // character. Bytes from 0x7f up cover all text outside ASCII.
  if (s.empty()) return true;
  for (unsigned char c : s) {
    if (c <= 0x20 || c == '"' || c == '=' || c >= 0x7f) return true;
  }
  return false;
}

// The `replace` handler turns invalid UTF-8 into the replacement character; the default would
// throw, and the text may come from another member. JSON escapes line breaks, so a record stays on
// one line.
std::string Field(const std::string& value) {
  return NeedsQuotes(value) ? nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : value;
}

// Collects one record and prints it when destroyed. A temporary therefore prints at the end of its
// statement and a named one at the end of its block, which lets code add fields under conditions.
// The flush after each record lets a script reading a pipe see it at once.
class Line {
 public:
  explicit Line(const std::string& kind) { out_ << kind; }
  Line& operator()(const std::string& key, const std::string& value) {
    out_ << ' ' << key << '=' << Field(value);
    return *this;
  }
  // Without this overload a string literal would pick the bool one, because a pointer converts to
  // bool by a built-in conversion and to std::string only by a user-defined one. The field would
  // then read 1.
  Line& operator()(const std::string& key, const char* value) { return (*this)(key, std::string(value)); }
  // Callers cast ints and sizes to long long, since a plain int converts equally well to long long
  // and to bool and the call would be ambiguous.
  Line& operator()(const std::string& key, long long value) {
    out_ << ' ' << key << '=' << value;
    return *this;
  }
  Line& operator()(const std::string& key, bool value) {
    out_ << ' ' << key << '=' << (value ? 1 : 0);
    return *this;
  }
  ~Line() { std::cout << out_.str() << std::endl; }

 private:
  std::ostringstream out_;
};

std::string Hex(const RoomBytes& bytes) { return Compression::ByteArrayToString(bytes); }

// Turns a decoded value into JSON for printing, calling itself for the parts of records and
// arrays. A record named T with a field n of 5 becomes {"T":{"n":5}}, with the fields in their own
// order. An enum shows its name and not its number, so it looks the same as a text once inside a
// record or array.
nlohmann::ordered_json Describe(const Value& v) {
  switch (v.GetKind()) {
    case Value::Kind::None: return nullptr;
    case Value::Kind::Text: return *v.AsText();
    case Value::Kind::Int32: return *v.AsInt32();
    case Value::Kind::Bool: return *v.AsBool();
    case Value::Kind::Enum: return v.AsEnum()->name;
    case Value::Kind::Record: {
      nlohmann::ordered_json fields = nlohmann::ordered_json::object();
      for (const auto& f : v.AsRecord()->fields) fields[f.name] = Describe(f.value);
      return {{v.AsRecord()->typeName, fields}};
    }
    case Value::Kind::Array: {
      auto items = nlohmann::ordered_json::array();
      for (const auto& item : *v.AsArray()) items.push_back(Describe(item));
      return items;
    }
  }
  return nullptr;
}

// The game's reading of a value (the tagged form, gzip for heavy event codes), as a field: a
// text as "text=…", anything else as "value=<JSON>"; nothing when it does not decode.
void AddDecoded(Line& line, const RoomBytes& bytes, std::optional<std::uint8_t> eventCode = std::nullopt,
                const std::string& prefix = "") {
  // With an event code the payload is read the way events are encoded, and without one as a plain
  // tagged value. Bytes that do not decode add no field, so callers print the hex as well.
  auto decoded = eventCode ? NetPayload::Decode(*eventCode, bytes) : Compression::ByteArrayToObject(bytes);
  if (!decoded) return;
  if (const auto* text = decoded.Get().AsText()) {
    line(prefix + "text", *text);
  } else {
    // The JSON goes through Field like any other text, so an object is quoted a second time and a
    // script must parse it twice. A number such as 5 needs no quotes and prints as value=5, while
    // the text "5" prints as text=5.
    line(prefix + "value", Describe(decoded.Get()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

// Prints one record per property. An actor of 0 stands for the room itself and leaves the field
// out, and an empty value marks a property that was removed, so there is nothing to decode.
void PrintProperties(const std::string& kind, int actor, const RoomProperties& props) {
  for (const auto& [key, value] : props) {
    Line line(kind);
    if (actor > 0) line("actor", static_cast<long long>(actor));
    line("key", key)("bytes", static_cast<long long>(value.size()));
    if (value.empty()) {
      line("removed", true);
      continue;
    }
    AddDecoded(line, value);
    line("hex", Hex(value));
  }
}

void PrintMember(const std::string& kind, const RoomMember& m) {
  Line{kind}("actor", static_cast<long long>(m.actorNumber))("account", m.backendId)("inactive", m.isInactive)(
      "master", m.isMasterClient)("local", m.isLocal);
}

// Prints the state found on joining: the room, then each member followed by its properties, then
// the room's properties. The property records have the same form as those printed for later
// changes, so a script can read both with the same code.
void PrintRoom(const RoomState& room) {
  Line{"joined"}("room", room.name)("actor", static_cast<long long>(room.localActorNumber))(
      "master", static_cast<long long>(room.masterActorNumber))("members", static_cast<long long>(room.members.size()))(
      "max", static_cast<long long>(room.maxPlayers))("open", room.isOpen)("visible", room.isVisible)(
      "playerTtlMs", static_cast<long long>(room.playerTtlMs));
  for (const auto& m : room.members) {
    PrintMember("member", m);
    PrintProperties("playerprop", m.actorNumber, m.properties);
  }
  PrintProperties("roomprop", 0, room.properties);
}

// ---- parsing ----

bool ParseKeyValue(const std::string& text, std::string& key, std::string& value) {
  // Splits at the first equals sign, so "a=b=c" gives the key "a" and the value "b=c". An empty
  // key is refused and an empty value is allowed.
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  key = text.substr(0, eq);
  value = text.substr(eq + 1);
  return true;
}

// key=value pairs as the game writes text properties.
std::optional<RoomProperties> TextProperties(const std::vector<std::string>& pairs) {
  // One bad pair rejects the whole list. An empty list gives an empty set, not a failure, so main
  // can convert the lists of every subcommand without asking which one was chosen. When a key is
  // repeated, the last pair wins.
  RoomProperties props;
  for (const auto& p : pairs) {
    std::string k, v;
    if (!ParseKeyValue(p, k, v)) return std::nullopt;
    props[k] = Compression::ObjectToByteArray(Value(v));
  }
  return props;
}

// "0aff" gives the bytes 10 and 255. An odd length fails, and so does a pair such as "1g", where
// parsing stops before the second character. An empty string gives an empty payload.
std::optional<RoomBytes> ParseHex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  RoomBytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    if (ec != std::errc{} || end != hex.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Anything but the three words is read as a list of actor numbers, so a misspelt word fails at the
// number check. "1,3" gives two actors, "1,,3" fails on the empty item, and an empty string fails
// because it names nobody.
std::optional<RaiseEventOptions> ParseReceivers(const std::string& to) {
  RaiseEventOptions o;
  if (to == "others") {
    o.receivers = EventReceivers::Others;
  } else if (to == "all") {
    o.receivers = EventReceivers::All;
  } else if (to == "master") {
    o.receivers = EventReceivers::MasterClient;
  } else {
    o.receivers = EventReceivers::Actors;
    std::stringstream list(to);
    std::string item;
    while (std::getline(list, item, ',')) {
      int actor = 0;
      auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), actor);
      if (ec != std::errc{} || end != item.data() + item.size() || actor <= 0) return std::nullopt;
      o.targetActors.push_back(actor);
    }
    if (o.targetActors.empty()) return std::nullopt;
  }
  return o;
}

// Nothing is returned only when the file cannot be opened. An empty file gives an empty ticket,
// and main then goes on to its next source.
std::optional<std::string> ReadTicketFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string ticket;
  std::getline(in, ticket);
  while (!ticket.empty() && (ticket.back() == '\r' || ticket.back() == ' ')) ticket.pop_back();
  return ticket;
}

// ---- running ----

enum Exit { kOk = 0, kUsage = 1, kNoConnection = 2, kRefused = 3, kTimeout = 4 };

// The members are declared in the order they depend on each other: the scheduler takes the clock,
// and the loop takes the scheduler. Everything that waits in this program does so through
// RunUntil, usually on flags that event handlers set.
struct Runner {
  SteadyClock clock;
  Scheduler scheduler{clock};
  MainLoop loop{scheduler};

  // Runs frames until `done` holds, the deadline passes or the user interrupts.
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    // With `seconds` at 0 the deadline is never tested. `done` is checked before the deadline, so
    // an answer that arrives in the last frame still counts. False means either that time ran out
    // or that the user interrupted; if the interrupt was already set, not even one frame runs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!interrupted) {
      loop.RunFrame();
      if (done()) return true;
      if (seconds > 0 && std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};

// Exchanges a device id for a session ticket and waits for the answer here, so the caller can go
// on in a straight line. On failure it prints its own error record, and main only has to return
// the exit status.
std::optional<std::string> Login(Runner& r, const std::string& url, const std::string& title, const std::string& device,
                                 double timeout) {
  HttpClient http(r.loop);
  std::optional<HttpResponse> got;
  http.SendJson("POST", url + "/login", {{"titleId", title}, {"customId", device}, {"createAccount", true}}, {},
                [&](HttpResponse res) { got = std::move(res); });
  r.RunUntil([&] { return got.has_value(); }, timeout);
  if (!got || !got->Ok()) {
    // The message is the client's error text if there is one, otherwise the body the backend sent,
    // and "no answer" if nothing came before the deadline or an interrupt.
    Line{"error"}("op", "login")("message", got ? (got->errorMessage.empty() ? got->body : got->errorMessage) : "no answer");
    return std::nullopt;
  }
  auto j = got->Json();
  if (!j || !j->contains("ticket") || !(*j)["ticket"].is_string()) {
    Line{"error"}("op", "login")("message", "no ticket in the answer");
    return std::nullopt;
  }
  Line{"login"}("account", j->value("accountId", ""));
  return (*j)["ticket"].get<std::string>();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"A command-line client of the Zindle room service: list rooms, create or join one, send an event, "
               "watch what happens in a room."};
  // Exactly one subcommand must be given, which is why the later parsed() tests can be read as a
  // choice between exclusive cases.
  app.require_subcommand(1);
  std::string server;
  std::string ticket;
  std::string ticketFile;
  std::string loginUrl;
  std::string loginTitle = "zindle-main";
  std::string loginDevice;
  std::string version = "1";
  std::string caFile;
  double timeout = 10;
  app.add_option("--server", server, "the room service: ws://HOST:PORT/rooms or wss://…")->required();
  app.add_option("--ticket", ticket, "backend session ticket (visible to other users of this machine: prefer "
                                     "--ticket-file or ZINDLE_ROOM_TICKET)");
  app.add_option("--ticket-file", ticketFile, "file whose first line is the ticket");
  app.add_option("--login", loginUrl, "log in to this backend (http://HOST:PORT) for a ticket instead");
  app.add_option("--title", loginTitle, "title id for --login");
  app.add_option("--device-id", loginDevice, "device id for --login (the account is made when new)");
  app.add_option("--game-version", version, "game version string; rooms of other versions are not seen");
  app.add_option("--ca", caFile, "PEM file of a certificate authority to trust for wss");
  app.add_option("--timeout", timeout, "seconds to wait for each answer")->check(CLI::Range(0.1, 600.0));

  auto* list = app.add_subcommand("list", "print the visible rooms of this version, one line each");

  std::string roomName;
  bool watch = false;
  double seconds = 0;
  bool rejoin = false;
  std::vector<std::string> playerProps;
  auto* join = app.add_subcommand("join", "join a room by name (and with --watch stay and print what happens)");
  join->add_option("room", roomName, "room name")->required();
  join->add_flag("--rejoin", rejoin, "take back this account's inactive seat");

  auto* watchCmd = app.add_subcommand("watch", "join a room and print what happens until interrupted");
  watchCmd->add_option("room", roomName, "room name")->required();

  // Bound to --max of both `create` and `random`. Without the option, `random` therefore asks for
  // rooms of 4, and it takes --max 0 to accept any size.
  int maxPlayers = 4;
  bool hidden = false, closed = false;
  int playerTtl = 20000, emptyTtl = 10000;
  std::vector<std::string> roomProps, lobbyProps;
  auto* create = app.add_subcommand("create", "create a room and join it");
  create->add_option("room", roomName, "room name")->required();
  create->add_option("--max", maxPlayers, "maximum members")->check(CLI::Range(1, 16));
  create->add_flag("--hidden", hidden, "not listed in the lobby");
  create->add_flag("--closed", closed, "not open for joining");
  create->add_option("--player-ttl", playerTtl, "ms a dropped member keeps its seat")->check(CLI::Range(0, 300000));
  create->add_option("--empty-ttl", emptyTtl, "ms an empty room stays")->check(CLI::Range(0, 300000));
  create->add_option("--room-prop", roomProps, "room property key=text (repeatable)");
  create->add_option("--lobby-prop", lobbyProps, "room property name the lobby shows (repeatable)");

  std::vector<std::string> filter;
  auto* random = app.add_subcommand("random", "join a random open room");
  random->add_option("--filter", filter, "lobby property key=text the room must have (repeatable)");
  random->add_option("--max", maxPlayers, "maximum members the room must have (0: any)")->check(CLI::Range(0, 16));

  int code = -1;
  std::string text, hex, to = "others";
  std::optional<int> number;
  bool cache = false;
  auto* send = app.add_subcommand("send", "join a room, raise one event and leave");
  send->add_option("room", roomName, "room name")->required();
  send->add_option("--code", code, "event code (0-199)")->required()->check(CLI::Range(0, 199));
  auto* textOpt = send->add_option("--text", text, "payload: a text, encoded as the game encodes it");
  auto* numberOpt = send->add_option("--int", number, "payload: an int32, encoded as the game encodes it");
  auto* hexOpt = send->add_option("--hex", hex, "payload: raw bytes in hex");
  // These calls cover all three pairs, so at most one kind of payload can be given. With none, the
  // event is sent with an empty payload.
  textOpt->excludes(numberOpt)->excludes(hexOpt);
  numberOpt->excludes(hexOpt);
  send->add_option("--to", to, "others, all, master, or actor numbers 1,2,…");
  send->add_flag("--cache", cache, "keep it in the room's cache for later joiners");

  // One set of variables serves these subcommands, which is possible because only one of them can
  // be parsed. `watchCmd` has no --watch flag, since choosing it turns `watch` on after parsing.
  for (auto* sub : {join, create, random}) {
    sub->add_flag("--watch", watch, "stay in the room and print what happens");
    sub->add_option("--player-prop", playerProps, "own property key=text, sent with the join (repeatable)");
  }
  for (auto* sub : {join, create, random, watchCmd}) {
    sub->add_option("--seconds", seconds, "with --watch: leave after this many seconds (0: until interrupted)");
  }
  CLI11_PARSE(app, argc, argv);
  if (watchCmd->parsed()) watch = true;

  ::signal(SIGINT, [](int) { interrupted = true; });
  ::signal(SIGTERM, [](int) { interrupted = true; });
  ::signal(SIGPIPE, SIG_IGN);

  Runner runner;
  // The sources are tried in a fixed order, each only while the ticket is still empty: the option,
  // the file, the environment, then the login. A file that cannot be read ends the program instead
  // of falling through to the next source.
  if (ticket.empty() && !ticketFile.empty()) {
    auto fromFile = ReadTicketFile(ticketFile);
    if (!fromFile) {
      Line{"error"}("op", "ticket")("message", "cannot read " + ticketFile);
      return kUsage;
    }
    ticket = *fromFile;
  }
  if (ticket.empty()) {
    if (const char* env = std::getenv("ZINDLE_ROOM_TICKET")) ticket = env;
  }
  if (ticket.empty() && !loginUrl.empty()) {
    if (loginDevice.empty()) {
      Line{"error"}("op", "login")("message", "--login needs --device-id");
      return kUsage;
    }
    auto got = Login(runner, loginUrl, loginTitle, loginDevice, timeout);
    if (!got) return kNoConnection;
    ticket = *got;
  }
  if (ticket.empty()) {
    Line{"error"}("op", "ticket")("message", "no ticket: give --ticket, --ticket-file, ZINDLE_ROOM_TICKET or --login");
    return kUsage;
  }

  // Payload and options, checked before anything is sent.
  RoomBytes payload;
  RaiseEventOptions eventOptions;
  if (send->parsed()) {
    // The kind is chosen by whether the option was given and not by its value, so an empty --text
    // is still encoded as a text rather than sent as no payload.
    if (hexOpt->count()) {
      auto bytes = ParseHex(hex);
      if (!bytes) {
        Line{"error"}("op", "send")("message", "--hex is not hexadecimal");
        return kUsage;
      }
      payload = *bytes;
    } else if (numberOpt->count()) {
      // The event code is part of the encoding because some codes use a different form, so the
      // payload must be encoded with the same code it is later raised with.
      payload = NetPayload::Encode(static_cast<std::uint8_t>(code), Value(static_cast<std::int32_t>(*number)));
    } else if (textOpt->count()) {
      payload = NetPayload::Encode(static_cast<std::uint8_t>(code), Value(text));
    }
    auto parsed = ParseReceivers(to);
    if (!parsed) {
      Line{"error"}("op", "send")("message", "--to: others, all, master or actor numbers");
      return kUsage;
    }
    eventOptions = *parsed;
    if (cache) eventOptions.caching = EventCaching::AddToRoomCache;
  }
  // Lists that belong to other subcommands are empty here and convert to empty sets, so all three
  // can be checked together before connecting.
  auto ownProps = TextProperties(playerProps);
  auto createProps = TextProperties(roomProps);
  auto filterProps = TextProperties(filter);
  if (!ownProps || !createProps || !filterProps) {
    Line{"error"}("op", "arguments")("message", "properties are key=text");
    return kUsage;
  }

  RoomClient::Settings settings;
  settings.regions = {{"server", server}};
  settings.connectTimeoutSeconds = timeout;
  settings.operationTimeoutSeconds = timeout;
  if (!caFile.empty()) {
    std::ifstream in(caFile);
    std::stringstream pem;
    pem << in.rdbuf();
    // Inserting the file's buffer into `pem` leaves the state of `in` as opening it set it, so
    // this test catches a file that could not be opened.
    if (!in) {
      Line{"error"}("op", "ca")("message", "cannot read " + caFile);
      return kUsage;
    }
    settings.extraCaPem = pem.str();
  }
  // Declared after the runner, so it is destroyed before the loop it refers to.
  RoomClient client(runner.loop, settings);

  // The handlers below record what happened in these variables, and the waits further down test
  // them. They hold references to them, so `subs` comes last and is destroyed before the flags and
  // the client.
  std::optional<DisconnectCause> disconnected;
  std::optional<std::pair<std::string, RoomError>> failed;
  bool connected = false, joinedRoom = false, leftRoom = false, gotList = false;
  SubscriptionBag subs;
  // All subscriptions are made before Connect, so no event of the connection can come before its
  // handler is in place.
  subs += client.onConnectedToMasterEvent.Subscribe([&] {
    connected = true;
    Line{"connected"}("region", client.connectedRegion())("account", client.backendId());
  });
  subs += client.onDisconnectedEvent.Subscribe([&](DisconnectCause cause) {
    disconnected = cause;
    Line{"disconnected"}("cause", std::string(ToString(cause)));
  });
  // Builds one handler per request, so the error record names the operation that failed. `op` is
  // captured by value because the parameter is gone once the outer function returns, while
  // `failed` is the shared variable that ends the wait for joining.
  auto onFailed = [&](const char* op) {
    return [&, op](RoomError e, const std::string& message) {
      failed = std::make_pair(std::string(op), e);
      Line{"error"}("op", op)("reason", std::string(ToString(e)))("message", message);
    };
  };
  subs += client.onCreateRoomFailedEvent.Subscribe(onFailed("create"));
  subs += client.onJoinRoomFailedEvent.Subscribe(onFailed("join"));
  subs += client.onJoinRandomFailedEvent.Subscribe(onFailed("random"));
  // Leaves `failed` alone, so an operation refused inside a room is reported without ending the
  // visit.
  subs += client.onOperationFailedEvent.Subscribe([&](RoomError e, const std::string& message) {
    Line{"error"}("op", "room")("reason", std::string(ToString(e)))("message", message);
  });
  subs += client.onRoomListUpdateEvent.Subscribe([&](const std::vector<LobbyRoom>& rooms) {
    // Only the first list is printed. Later updates would repeat the rooms and add a second
    // "rooms" count, which a script takes as the end of the list.
    if (gotList) return;
    gotList = true;
    for (const auto& r : rooms) {
      Line line("room");
      line("name", r.name)("members", static_cast<long long>(r.memberCount))("max", static_cast<long long>(r.maxPlayers))(
          "open", r.isOpen);
      for (const auto& [k, v] : r.properties) {
        // The key is part of the field name, so a property "mode" holding a text gives
        // prop.mode.hex and prop.mode.text on the same record.
        line("prop." + k + ".hex", Hex(v));
        AddDecoded(line, v, std::nullopt, "prop." + k + ".");
      }
    }
    Line{"rooms"}("count", static_cast<long long>(rooms.size()));
  });
  subs += client.onCreatedRoomEvent.Subscribe([&] { Line{"created"}("room", roomName); });
  subs += client.onJoinedRoomEvent.Subscribe([&] {
    joinedRoom = true;
    PrintRoom(*client.currentRoom());
  });
  subs += client.onLeftRoomEvent.Subscribe([&] {
    leftRoom = true;
    Line{"left"};
  });
  subs += client.onPlayerEnteredRoomEvent.Subscribe([&](const RoomMember& m) { PrintMember("entered", m); });
  subs += client.onPlayerLeftRoomEvent.Subscribe([&](const RoomMember& m) {
    // "inactive" is a member whose seat is still held and can be taken back with --rejoin, and
    // "gone" is one who has left the room.
    Line{std::string(m.isInactive ? "inactive" : "gone")}("actor", static_cast<long long>(m.actorNumber))("account", m.backendId);
  });
  subs += client.onMasterClientSwitchedEvent.Subscribe(
      [&](const RoomMember& m) { Line{"master"}("actor", static_cast<long long>(m.actorNumber)); });
  subs += client.onRoomPropertiesChangedEvent.Subscribe([&](const RoomProperties& p) { PrintProperties("roomprop", 0, p); });
  subs += client.onPlayerPropertiesChangedEvent.Subscribe(
      [&](const RoomMember& m, const RoomProperties& p) { PrintProperties("playerprop", m.actorNumber, p); });
  subs += client.onEventReceivedEvent.Subscribe([&](const RoomEvent& e) {
    // The record is printed when the handler returns, after the decoded field and the hex have
    // been added. The hex is there for every payload, including one that cannot be decoded.
    Line line("event");
    line("code", static_cast<long long>(e.code))("from", static_cast<long long>(e.senderActor))(
        "bytes", static_cast<long long>(e.payload.size()));
    AddDecoded(line, e.payload, e.code);
    line("hex", Hex(e.payload));
  });
  subs += client.onRemoteCallEvent.Subscribe([&](const RemoteCall& call) {
    Line line("call");
    line("view", static_cast<long long>(call.viewId))("method", call.method)("from", static_cast<long long>(call.senderActor));
    AddDecoded(line, call.arguments);
    line("hex", Hex(call.arguments));
  });

  // False means that the request was turned down on the spot, so waiting for an event would be
  // pointless. Failures after this point arrive as a disconnection.
  if (!client.Connect({ticket, version, ""})) {
    Line{"error"}("op", "connect")("message", "bad server address or ticket");
    return kUsage;
  }
  // By default this waits up to 20 seconds, longer than the client's own connect and operation
  // limits of 10 seconds each, which gives the client the chance to report a cause first.
  if (!runner.RunUntil([&] { return connected || disconnected.has_value(); }, timeout * 2)) {
    Line{"error"}("op", "connect")("reason", "timeout");
    return kTimeout;
  }
  // The disconnection handler has already printed the cause, so only the status is returned.
  if (!connected) return kNoConnection;

  // Tells a lost connection from a room request that the service refused, once a wait has ended
  // without joining.
  auto fail = [&]() { return disconnected ? kNoConnection : kRefused; };

  if (list->parsed()) {
    client.RefreshRoomList();
    if (!runner.RunUntil([&] { return gotList || disconnected.has_value(); }, timeout)) return kTimeout;
    client.Disconnect();
    // The wait also ends on a disconnection, so the flag decides whether a list really came.
    return gotList ? kOk : kNoConnection;
  }

  // Set before any of the join requests below, because the properties travel with the join and the
  // other members see them from the start.
  if (!playerProps.empty()) client.SetLocalPlayerProperties(*ownProps);
  // `send` and `watch` have no branch of their own and reach the plain join at the end. `rejoin`
  // can only be true for the `join` subcommand.
  bool started = false;
  if (create->parsed()) {
    RoomOptions o;
    o.maxPlayers = maxPlayers;
    o.isVisible = !hidden;
    o.isOpen = !closed;
    o.playerTtlMs = playerTtl;
    o.emptyRoomTtlMs = emptyTtl;
    o.properties = *createProps;
    o.lobbyProperties = lobbyProps;
    started = client.CreateRoom(roomName, o);
  } else if (random->parsed()) {
    started = client.JoinRandomRoom(*filterProps, maxPlayers);
  } else if (rejoin) {
    started = client.RejoinRoom(roomName);
  } else {
    started = client.JoinRoom(roomName);
  }
  // A request that was never sent brings no event, so without this check the wait below would run
  // to its time-out.
  if (!started) {
    Line{"error"}("op", "join")("message", "refused before sending (name or properties past their limits)");
    return kUsage;
  }
  // Ends on the first of three outcomes: joined, refused or disconnected. An interrupt returns
  // false as well and gives the time-out status.
  if (!runner.RunUntil([&] { return joinedRoom || failed || disconnected; }, timeout)) return kTimeout;
  if (!joinedRoom) return fail();

  if (send->parsed()) {
    if (!client.RaiseEvent(static_cast<std::uint8_t>(code), payload, eventOptions)) {
      Line{"error"}("op", "send")("message", "refused before sending (payload too large?)");
      return kUsage;
    }
    Line{"sent"}("code", static_cast<long long>(code))("bytes", static_cast<long long>(payload.size()));
    // Leaving goes after the event on the same connection, so the event is out first.
    client.LeaveRoom(false);
    // Frames must keep running until the leave is confirmed, since disconnecting at once could
    // drop the event and the leave before they are sent.
    runner.RunUntil([&] { return leftRoom || disconnected; }, timeout);
    client.Disconnect();
    return kOk;
  }
  if (watch) {
    // With `seconds` at its default of 0 the watch has no deadline and ends on an interrupt, a
    // disconnection or leaving the room. Reaching the deadline is a normal end, so the result of
    // the wait is not used.
    runner.RunUntil([&] { return leftRoom || disconnected.has_value(); }, seconds);
    if (disconnected) return kNoConnection;
    interrupted = false;  // a second interrupt ends the leaving too
  }
  // Leaving for good: a tool's visit keeps no seat.
  if (client.inRoom()) {
    client.LeaveRoom(false);
    // Without the reset of `interrupted` above, this wait would return before its first frame
    // after Ctrl-C, and the connection would close without a confirmed leave. A `join` without
    // --watch comes here straight after printing the room.
    runner.RunUntil([&] { return leftRoom || disconnected; }, timeout);
  }
  client.Disconnect();
  return kOk;
}
