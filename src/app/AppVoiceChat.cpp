/*
 * Joins the voice chat manager to the rest of the app: it chooses where sound comes from and goes
 * to, fetches voice tokens through the backend, and serves as the voice session link and, if
 * nobody else does, the scene link. The manager is handed this object as its token source, so
 * requests come back here, go to the backend, and return as a checked token or as nothing. The
 * microphone choice lives in the manager's static setting, not in this class.
 */
#include "app/AppVoiceChat.h"

#include <algorithm>

#include "backend/BackendManager.h"
#include "chat/voice/SdlVoiceCapture.h"
#include "chat/voice/SdlVoicePlayback.h"
#include "chat/voice/WavVoiceFiles.h"
#include "core/PlayerPreference.h"
#include "engine/Engine.h"
#include "platform/PreferenceStore.h"
#include "table/GameScene.h"

namespace zindle {

AppVoiceChat::AppVoiceChat(Engine& engine, MainLoop& loop, BackendManager* backend, VoiceChatOptions options)
    : engine_(engine), backend_(backend), backendUrl_(options.backendUrl), captureDevices_(options.captureDevices) {
  // The list comes from a function, so the options can supply another one and the rest of the
  // class need not ask SDL.
  if (!captureDevices_) captureDevices_ = [] { return SdlVoiceCapture::DeviceNames(); };
  VoiceDevices devices;
  if (!options.inputFile.empty()) {
    devices.makeCapture = [file = options.inputFile] { return std::make_unique<WavFileCapture>(file); };
  } else {
    // The microphone chosen in the settings; the system's default when none is.
    devices.makeCapture = [] { return std::make_unique<SdlVoiceCapture>(VoiceChatManager::captureDevice()); };
  }
  if (!options.outputFile.empty()) {
    devices.makePlayback = [file = options.outputFile] { return std::make_unique<WavFilePlayback>(file); };
  } else {
    devices.makePlayback = [] { return std::make_unique<SdlVoicePlayback>(); };
  }
  // The last argument is a question put to the backend whenever the manager asks it, so a change
  // in the backend's answer is noticed; without a backend it is false.
  manager_ = std::make_unique<VoiceChatManager>(loop, *this, std::move(devices), [this] {
    return backend_ != nullptr && backend_->useVoiceChat();
  });
  manager_->outgoingLossPercent = options.outgoingLossPercent;
  if (!options.relay.empty()) {
    VoiceChatConfig relay;
    relay._server = options.relay;
    manager_->relayOverride = relay.serverURI();
  }
  // Fills in only where no scene link exists. AppServices starts its room service before it makes
  // this object, so in an online build the link installed there stays.
  if (!SceneLink::Instance()) SceneLink::SetInstance(this);
  VoiceSessionLink::SetInstance(this);
}

AppVoiceChat::~AppVoiceChat() {
  if (SceneLink::Instance() == this) SceneLink::SetInstance(nullptr);
  if (VoiceSessionLink::Instance() == this) VoiceSessionLink::SetInstance(nullptr);
  // The manager refers to this object as its token source, so it is ended here, while the other
  // members still exist.
  manager_.reset();
}

void AppVoiceChat::RequestVoiceToken(const std::string& room, std::function<void(std::optional<VoiceToken>)> done) {
  if (!backend_) {
    done(std::nullopt);
    return;
  }
  // The address is copied into the callback because the answer can come after this method has
  // returned.
  backend_->RequestVoiceToken(room, [done = std::move(done), backendUrl = backendUrl_](
                                        std::optional<nlohmann::json> answer) {
    if (!answer) return done(std::nullopt);
    const auto token = answer->find("token");
    const auto key = answer->find("sessionKey");
    // The token and the key are both required: if one is absent or not a string, the caller gets
    // nothing instead of a half-filled token.
    if (token == answer->end() || key == answer->end() || !token->is_string() || !key->is_string()) return done(std::nullopt);
    auto sessionKey = voice::KeyFromHex(key->get<std::string>());
    if (!sessionKey) return done(std::nullopt);
    VoiceToken out{token->get<std::string>(), *sessionKey, std::nullopt, {}};
    if (auto path = answer->find("webSocketPath"); path != answer->end() && path->is_string())
      out.webSocketUrl = VoiceChatConfig::WebSocketUrlFor(backendUrl, path->get<std::string>());
    // The relay port is optional, unlike the key. A value such as 0 or 70000 is skipped, relayPort
    // keeps its default and the token is still delivered; the range test also keeps the cast to 16
    // bits from cutting the number.
    if (auto port = answer->find("relayPort"); port != answer->end() && port->is_number_unsigned() &&
                                               port->get<unsigned>() > 0 && port->get<unsigned>() <= 65535)
      out.relayPort = static_cast<std::uint16_t>(port->get<unsigned>());
    done(std::move(out));
  });
}

std::vector<std::string> AppVoiceChat::CaptureDevices() const { return captureDevices_(); }

std::string AppVoiceChat::chosenCaptureDevice() const { return VoiceChatManager::captureDevice(); }

// Steps through the system default, written as an empty name, and then the devices in list order.
// With A and B the choices run empty, A, B, empty: past the last device next stays empty. The
// capture factory reads the setting when it runs, so the choice applies to captures made from then
// on.
void AppVoiceChat::ChooseNextCaptureDevice() {
  const std::vector<std::string> devices = CaptureDevices();
  const std::string chosen = chosenCaptureDevice();
  std::string next;
  if (chosen.empty()) {
    if (!devices.empty()) next = devices.front();
  } else if (auto it = std::find(devices.begin(), devices.end(), chosen); it == devices.end()) {
    if (!devices.empty()) next = devices.front();  // the one chosen has gone: start again
  } else if (++it != devices.end()) {
    next = *it;
  }
  VoiceChatManager::SetCaptureDevice(next);
}

void AppVoiceChat::LoadScene(std::string_view sceneName) { engine_.Scenes().LoadScene(std::string(sceneName)); }

// The namespace is spelled out because the plain name would find this method instead of the free
// function.
void AppVoiceChat::LoadGameScenes() { zindle::LoadGameScenes(engine_.Scenes()); }

void AppVoiceChat::InitVoiceChatIfEnabled() {
  if (manager_->voiceChatEnabled() && !manager_->isInitialized()) manager_->Init();
}

void AppVoiceChat::LogoutVoiceChat() { manager_->Logout(); }

// Does nothing while a login stands or is under way; from the other states it starts again. Unlike
// InitVoiceChatIfEnabled, it does not ask here whether voice chat is enabled.
void AppVoiceChat::RestartVoiceChat() {
  const VoiceLoginState state = manager_->LoginState;
  if (state == VoiceLoginState::LoggedIn || state == VoiceLoginState::LoggingIn) return;
  manager_->Init();
}

}  // namespace zindle
