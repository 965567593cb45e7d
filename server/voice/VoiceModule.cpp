/*
 * Sets up the voice relay from command-line options and runs it as a service beside the HTTP
 * server. Create makes the token signer, the relay and, if a members file is given, a membership
 * read from it, then hands them to RunningVoice, which starts the relay at once. Provide publishes
 * the relay's port and perhaps the file's membership in the shared links, and Link later reads the
 * membership from there, so Provide has to come first. WebSocket sessions share one context that
 * points to the relay and carries the stop flag.
 */
#include "server/voice/VoiceModule.h"


#include "server/backend/TicketSecret.h"
#include "server/voice/FileRoomMembership.h"
#include "server/voice/VoiceRelay.h"
#include "server/voice/VoiceWebSocketSession.h"

namespace zindle::server {

namespace {

struct VoiceSettings {
  std::uint16_t port = 0;
  std::string membersFile;
  VoiceRelayLimits limits;
  std::size_t maxWebSockets = 2000;
};

class RunningVoice final : public Service {
 public:
  RunningVoice(std::unique_ptr<VoiceRelay> relay, std::unique_ptr<FileRoomMembership> members,
               std::size_t maxWebSockets)
      : relay_(std::move(relay)), members_(std::move(members)), ws_(std::make_shared<VoiceWebSocketContext>()) {
    // The context only points to the relay, which relay_ owns. Upgrade handlers and sessions hold
    // their own references to the context, so it can outlive this object.
    ws_->relay = relay_.get();
    ws_->maxConnections = maxWebSockets;
    relay_->Start();
  }
  // The WebSocket way in, for clients whose UDP does not get through.
  void Install(Router& router) override {
    router.AddUpgrade(voice::kWebSocketPath, [ctx = ws_](boost::beast::tcp_stream stream, HttpRequest request, RequestContext) {
      // Returning here destroys the stream, which was passed by value, and so closes the
      // connection without an answer.
      if (ctx->stopping) return;
      // Nobody here keeps the session pointer, so the session has to keep itself alive from Start
      // on.
      std::make_shared<VoiceWebSocketSession<boost::beast::tcp_stream>>(std::move(stream), ctx)->Start(std::move(request));
    });
    router.AddTlsUpgrade(voice::kWebSocketPath, [ctx = ws_](TlsStream stream, HttpRequest request, RequestContext) {
      if (ctx->stopping) return;
      std::make_shared<VoiceWebSocketSession<TlsStream>>(std::move(stream), ctx)->Start(std::move(request));
    });
  }
  void Stop() override {
    // The flag goes up first, so that no new WebSocket session is started on a relay that is
    // shutting down.
    ws_->stopping = true;
    relay_->Stop();
  }
  void Provide(ServiceLinks& links) const override {
    links.voiceRelayPort = relay_->Port();
    // The test's file stands in for the room service when it is given.
    if (members_) links.membership = members_.get();
  }
  // The relay gets whatever the links hold; with a null membership it lets valid tokens in without
  // asking about the room.
  void Link(const ServiceLinks& links) override { relay_->SetMembership(links.membership); }
  // Tests start the relay on --voice-port 0 and read the chosen port from this line.
  std::vector<std::string> Announcements() const override {
    // Port() is the port really bound, not the option, which may be 0. bind_ is filled in by
    // Create after construction, so this line is complete only from then on.
    return {"voice relay on udp " + bind_ + ":" + std::to_string(relay_->Port())};
  }
  std::string bind_;

 private:
  std::unique_ptr<VoiceRelay> relay_;
  std::unique_ptr<FileRoomMembership> members_;
  std::shared_ptr<VoiceWebSocketContext> ws_;
};

class VoiceModule final : public ServiceModule {
 public:
  std::string_view Name() const override { return "voice"; }

  void AddOptions(CLI::App& app) override {
    app.add_option("--voice-port", settings_.port, "UDP port of the voice relay (0: any free port; the port is printed on stdout and told to clients with their voice tokens)")
        ->capture_default_str();
    app.add_option("--voice-packet-rate", settings_.limits.packetsPerSecond, "voice datagrams per second per member")
        ->capture_default_str();
    app.add_option("--voice-max-websockets", settings_.maxWebSockets,
                   "connections to the voice relay's WebSocket (clients whose UDP does not get through)")
        ->capture_default_str();
    app.add_option("--voice-members-file", settings_.membersFile,
                   "for tests only: room members (\"ACCOUNT ROOM\" per line) when the room service runs elsewhere")
        ->group("Testing");
  }

  void AddAdminCommands(CLI::App&, const AdminContext&) override {}

  std::unique_ptr<Service> Create(const ServiceContext& ctx) override {
    // Voice tokens are made with a key derived from the server's ticket secret (--secret-file).
    VoiceTokenSigner signer(LoadTicketSecret(ctx.dataDir, ctx.secretFile));
    // The relay's constructor already opens and binds the UDP socket, so a bad address or a port
    // in use throws here, before any service exists.
    auto relay = std::make_unique<VoiceRelay>(ctx.ioc, ctx.clock, std::move(signer), ctx.bindAddress, settings_.port,
                                              settings_.limits);
    std::unique_ptr<FileRoomMembership> members;
    // The pointer stays null without the option, which RunningVoice reads as "no file given".
    if (!settings_.membersFile.empty()) members = std::make_unique<FileRoomMembership>(settings_.membersFile);
    auto service = std::make_unique<RunningVoice>(std::move(relay), std::move(members), settings_.maxWebSockets);
    service->bind_ = ctx.bindAddress;
    return service;
  }

 private:
  VoiceSettings settings_;
};

}  // namespace

std::unique_ptr<ServiceModule> MakeVoiceModule() { return std::make_unique<VoiceModule>(); }

}  // namespace zindle::server
