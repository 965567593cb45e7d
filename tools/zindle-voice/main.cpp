// zindle-voice: one headless voice chat member. Logs in to the backend as a guest, asks it for a
// voice token for a room (again until it is a member of that room, for up to 10 s), joins the
// room's channel on the relay through the game's own voice chat manager, speaks from a WAV file
// and writes what it hears to another, and prints what happens in the channel, one line each:
//   account <id> | joined | added <account> | removed <account> | speech <account> 1|0 | lost |
//   transport websocket (UDP did not get through)
// It is the way to look into a channel by hand and the client of the voice tests.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "chat/VoiceChatManager.h"
#include "chat/voice/WavVoiceFiles.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"
#include "platform/PreferenceStore.h"
#include "platform/Scheduler.h"

namespace zindle {
namespace {

// The two mute times use a negative value for "never", so 0 is a valid time and mutes as early as
// possible.
struct Options {
  std::string server;
  std::string relay;
  std::string title = "zindle-main";
  std::string deviceId;
  std::string room;
  std::string input;
  std::string output;
  double seconds = 5;
  double loss = 0;
  double muteSelfAt = -1;
  double mutePeersAt = -1;
  bool noWebSocket = false;
};

// std::endl flushes each line, so a program reading through a pipe sees an event when it happens
// rather than when the buffer fills.
void Say(const std::string& line) { std::cout << line << std::endl; }

// Voice tokens from the backend with the session ticket of the login.
class HttpVoiceTokens final : public VoiceTokenSource {
 public:
  // Keeps references to the loop and the client, so both must outlive this object. The ticket is
  // not a constructor argument and has to be set before the first request, since it goes into the
  // Authorization header.
  HttpVoiceTokens(MainLoop& loop, HttpClient& http, std::string server)
      : loop_(loop), http_(http), server_(std::move(server)) {}
  std::string ticket;
  bool noWebSocket = false;

  // The deadline is fixed here once and handed unchanged from try to try, so repeated asking
  // cannot extend the 10 seconds.
  void RequestVoiceToken(const std::string& room, std::function<void(std::optional<VoiceToken>)> done) override {
    Ask(room, std::chrono::steady_clock::now() + std::chrono::seconds(10), std::move(done));
  }

 private:
  // Sends one request. Its answer either ends in a call of done, with a token or with nullopt, or
  // leads to another Ask that takes done over.
  void Ask(const std::string& room, std::chrono::steady_clock::time_point until,
           std::function<void(std::optional<VoiceToken>)> done) {
    HttpRequest req;
    req.method = "POST";
    req.url = server_ + "/voice/token";
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + ticket}};
    req.body = nlohmann::json{{"room", room}}.dump();
    // The lambda is mutable so that done can be moved on into the next try. It captures this, so
    // the object must still exist when the answer arrives.
    http_.Send(std::move(req), [this, room, until, done = std::move(done)](HttpResponse res) mutable {
      if (auto body = res.Json(); res.Ok() && body && body->contains("token") && body->contains("sessionKey")) {
        auto key = voice::KeyFromHex(body->value("sessionKey", ""));
        // An unreadable key ends the request at once; only a 403 is worth another try.
        if (!key) return done(std::nullopt);
        VoiceToken token{body->value("token", ""), *key, std::nullopt, {}};
        if (body->contains("relayPort")) token.relayPort = body->at("relayPort").get<std::uint16_t>();
        // With noWebSocket set the address keeps its empty initial value, which is how the
        // UDP-only option reaches the voice code.
        if (!noWebSocket) token.webSocketUrl = VoiceChatConfig::WebSocketUrlFor(server_, body->value("webSocketPath", ""));
        return done(std::move(token));
      }
      // Not (yet) a member of the room: ask again a little later.
      if (res.status == 403 && std::chrono::steady_clock::now() < until) {
        // The pause limits the asking to about 50 requests within the 10 seconds. The next try is
        // then posted to the loop instead of being started from inside this callback.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        loop_.Post([this, room, until, done = std::move(done)]() mutable { Ask(room, until, std::move(done)); });
        return;
      }
      // Also reached by a successful answer that lacks the token or the key, so the status printed
      // can be 200. A 403 lands here once the deadline has passed.
      Say("token refused " + std::to_string(res.status));
      done(std::nullopt);
    });
  }

  MainLoop& loop_;
  HttpClient& http_;
  std::string server_;
};

// The objects are declared in order of dependence, so they are destroyed in reverse and the loop
// outlives the client and the voice manager that use it.
int Run(const Options& opt) {
  SteadyClock clock;
  Scheduler scheduler(clock);
  MainLoop loop(scheduler);
  PreferenceStore store;
  PlayerPreference preferences(store);
  HttpClient http(loop);

  // Log in.
  std::optional<std::string> ticket;
  {
    HttpRequest req;
    req.method = "POST";
    req.url = opt.server + "/login";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = nlohmann::json{{"titleId", opt.title}, {"customId", opt.deviceId}, {"createAccount", true}}.dump();
    bool done = false;
    // Sets done before looking at the answer, so a refused login ends the wait below as well and
    // leaves the ticket empty.
    http.Send(std::move(req), [&](HttpResponse res) {
      done = true;
      auto body = res.Json();
      if (!res.Ok() || !body) return;
      ticket = body->value("ticket", "");
      PlayerProfile::backendID(body->value("accountId", ""));
    });
    // The frames have to run for the login to complete. 500 rounds of 10 ms give the backend at
    // least 5 seconds.
    for (int i = 0; i < 500 && !done; ++i) {
      loop.RunFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Covers no answer in time, an error status and an answer without a ticket alike.
    if (!ticket || ticket->empty()) {
      std::cerr << "zindle-voice: login failed\n";
      return 1;
    }
  }
  Say("account " + PlayerProfile::backendID());

  HttpVoiceTokens tokens(loop, http, opt.server);
  tokens.ticket = *ticket;
  tokens.noWebSocket = opt.noWebSocket;
  VoiceDevices devices;
  // Without a file the factory stays unset. The lambdas hold opt by reference, which works because
  // it belongs to the caller and outlives the manager.
  if (!opt.input.empty()) devices.makeCapture = [&] { return std::make_unique<WavFileCapture>(opt.input); };
  if (!opt.output.empty()) devices.makePlayback = [&] { return std::make_unique<WavFilePlayback>(opt.output); };
  VoiceChatManager::SetMicPermission(true);
  // The room is passed to the manager in no other way here, so it must be set before Init.
  Game::roomName = opt.room;
  VoiceChatManager voice(loop, tokens, std::move(devices), [] { return true; });
  voice.outgoingLossPercent = opt.loss;
  if (!opt.relay.empty()) {
    VoiceChatConfig relay;
    relay._server = opt.relay;
    voice.relayOverride = relay.serverURI();
  }
  // Subscribed before Init so that no early event is missed. Declared after the manager, the bag
  // is also destroyed before it.
  SubscriptionBag events;
  events += voice.OnUserLoggedInEvent.Subscribe([] { Say("joined"); });
  events += voice.OnParticipantAddedEvent.Subscribe(
      [](const std::string& name, const std::string&, const VoiceParticipantPtr&) { Say("added " + name); });
  events += voice.OnParticipantRemovedEvent.Subscribe(
      [](const std::string& name, const std::string&, const VoiceParticipantPtr&) { Say("removed " + name); });
  events += voice.OnSpeechDetectedEvent.Subscribe([](const std::string& name, const std::string&, bool on, double) {
    Say("speech " + name + (on ? " 1" : " 0"));
  });
  voice.Init();

  const auto start = std::chrono::steady_clock::now();
  bool mutedSelf = false, mutedPeers = false, wasLoggedIn = false, overWebSocket = false;
  // Everything happens on this thread: each pass runs one frame and then compares the manager's
  // state with the flags to report changes.
  while (true) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (t >= opt.seconds) break;
    loop.RunFrame();
    // Remembers the login so that a failure before joining is not reported as a loss. Clearing it
    // below prints "lost" once, and a later login arms it again.
    if (voice.isLoggedIn()) wasLoggedIn = true;
    if (!overWebSocket && voice.engine() && voice.engine()->usingWebSocket()) {
      overWebSocket = true;
      Say("transport websocket");
    }
    if (wasLoggedIn && !voice.isInitialized()) {
      Say("lost");
      wasLoggedIn = false;
    }
    // Waits for the local participant as well: with a mute time of 1 s and a join at 1.4 s, the
    // mute comes at about 1.4 s.
    if (!mutedSelf && opt.muteSelfAt >= 0 && t >= opt.muteSelfAt && voice.localParticipant()) {
      voice.ToggleMuteLocalPlayer(true);
      mutedSelf = true;
      Say("muted self");
    }
    // Runs once, over the members known at that moment; someone who joins later is not visited.
    if (!mutedPeers && opt.mutePeersAt >= 0 && t >= opt.mutePeersAt) {
      for (const auto& record : voice.playersData())
        if (record.participant != voice.localParticipant()) voice.ToggleMutePlayer(record.participant, -1, true);
      mutedPeers = true;
      Say("muted peers");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Read before Logout, while the engine is at hand. The averages are in microseconds: 0.05 s for
  // 250 encoded gives 200.0, and a count of zero prints 0.0 instead of dividing by it.
  if (const VoiceEngine* engine = voice.engine()) {
    const auto c = engine->costs();
    std::printf("costs encoded %llu encode_us %.1f decoded %llu decode_us %.1f\n",
                static_cast<unsigned long long>(c.encoded), c.encoded ? c.encodeSeconds / c.encoded * 1e6 : 0.0,
                static_cast<unsigned long long>(c.decoded), c.decoded ? c.decodeSeconds / c.decoded * 1e6 : 0.0);
    std::fflush(stdout);
  }
  // The exit code is 0 even if the channel was never joined; only a failed login returns 1.
  // Callers have to read the printed lines for the rest.
  voice.Logout();
  return 0;
}

}  // namespace
}  // namespace zindle

int main(int argc, char** argv) {
  zindle::Options opt;
  CLI::App app{"zindle-voice: one headless member of a room's voice channel"};
  app.add_option("--server", opt.server, "the backend, e.g. http://127.0.0.1:8420")->required();
  app.add_option("--relay", opt.relay, "the voice relay as host:port (default: the backend's relay)");
  app.add_option("--title", opt.title, "the backend title")->capture_default_str();
  app.add_option("--device-id", opt.deviceId, "the guest's device id")->required();
  app.add_option("--room", opt.room, "the room whose channel to join")->required();
  app.add_option("--input", opt.input, "speak this WAV file (16 kHz mono)");
  app.add_option("--output", opt.output, "write what is heard to this WAV file");
  app.add_option("--seconds", opt.seconds, "stay this long")->check(CLI::Range(0.1, 3600.0))->capture_default_str();
  app.add_option("--loss", opt.loss, "drop this percentage of the outgoing audio")->check(CLI::Range(0.0, 100.0));
  app.add_option("--mute-self-at", opt.muteSelfAt, "mute the own microphone after this many seconds");
  app.add_option("--mute-peers-at", opt.mutePeersAt, "stop hearing the others after this many seconds");
  app.add_flag("--no-websocket", opt.noWebSocket, "UDP only: no falling back to the relay's WebSocket");
  // Returns from main on --help or a bad or missing option, so Run starts only with the server,
  // device id and room given.
  CLI11_PARSE(app, argc, argv);
  return zindle::Run(opt);
}
