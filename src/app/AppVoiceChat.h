#pragma once
// The voice chat of the running client: the voice chat manager with its devices (SDL's microphone
// and speakers, or WAV files in headless and test runs), voice tokens from the backend, and the
// game scene's and the room manager's way to start and stop it (a private game with the remote
// switch on; a lost and won-back room connection). Where no other link is installed it also
// carries the scene loads of the rules, as the table's own link would.
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "chat/VoiceChatManager.h"
#include "chat/VoiceTokenSource.h"
#include "game/SceneLink.h"
#include "game/VoiceSessionLink.h"

namespace zindle {

class BackendManager;
class Engine;
class MainLoop;

struct VoiceChatOptions {
  std::string inputFile;   // a WAV file instead of the microphone
  std::string outputFile;  // a WAV file instead of the speakers
  std::string relay;       // "host:port" instead of the settings' voiceServer
  std::string backendUrl;  // the backend, whose server may offer the relay's WebSocket
  // The microphones to choose from in the settings; SDL's capture devices when empty.
  std::function<std::vector<std::string>()> captureDevices;
  double outgoingLossPercent = 0;
};

class AppVoiceChat final : public VoiceTokenSource, public SceneLink, public VoiceSessionLink {
 public:
  AppVoiceChat(Engine& engine, MainLoop& loop, BackendManager* backend, VoiceChatOptions options);
  ~AppVoiceChat() override;

  VoiceChatManager& manager() { return *manager_; }

  // The settings' microphone chooser: the devices there are now, the chosen one (empty: the
  // system's default), and the next choice in turn (the default, then each device, then the
  // default again). A chosen device that is no longer there stays chosen until another is.
  std::vector<std::string> CaptureDevices() const;
  std::string chosenCaptureDevice() const;
  void ChooseNextCaptureDevice();

  // ---- VoiceTokenSource
  void RequestVoiceToken(const std::string& room, std::function<void(std::optional<VoiceToken>)> done) override;
  // ---- SceneLink
  void LoadScene(std::string_view sceneName) override;
  void LoadGameScenes() override;
  // ---- VoiceSessionLink
  void InitVoiceChatIfEnabled() override;
  void LogoutVoiceChat() override;
  void RestartVoiceChat() override;

 private:
  Engine& engine_;
  BackendManager* backend_;
  std::string backendUrl_;
  std::function<std::vector<std::string>()> captureDevices_;
  std::unique_ptr<VoiceChatManager> manager_;
};

}  // namespace zindle
