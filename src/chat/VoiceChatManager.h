#pragma once
// Voice chat of private rooms: signs the device in to the voice relay with a voice token for the
// current room (three more attempts after a failure, each with a fresh client), keeps a record per
// participant of the room's channel with its mute state, tells the seats who is speaking, and
// mutes the device's microphone or another participant on request. It exists only when the
// remote voice-chat switch is on and the player has agreed to be recorded; without a microphone
// or speakers it goes on silently in that direction. Everything runs on the main thread; the
// audio threads post what the game must know.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/VoiceChatConfig.h"
#include "chat/VoiceTokenSource.h"
#include "chat/voice/VoiceAudioDevices.h"
#include "chat/voice/VoiceEngine.h"
#include "platform/Event.h"
#include "table/VoiceLink.h"

namespace zindle {

class MainLoop;

// How the manager makes its devices: SDL's by default, files in headless and test runs.
struct VoiceDevices {
  std::function<std::unique_ptr<VoiceCapture>()> makeCapture;
  std::function<std::unique_ptr<VoicePlayback>()> makePlayback;
};

// The voice service's login state.
enum class VoiceLoginState { LoggedOut = 0, LoggedIn = 1, LoggingIn = 2, LoggingOut = 3 };

class VoiceChatManager final : public VoiceLink {
 public:

  // `useVoiceChat` reads the remote switch; `tokens` must outlive the manager.
  VoiceChatManager(MainLoop& loop, VoiceTokenSource& tokens, VoiceDevices devices, std::function<bool()> useVoiceChat);
  ~VoiceChatManager() override;
  VoiceChatManager(const VoiceChatManager&) = delete;
  VoiceChatManager& operator=(const VoiceChatManager&) = delete;

  // The single manager of the run, or none.
  static VoiceChatManager* Instance() { return instance_; }

  Event<> OnUserLoggedInEvent;
  Event<> OnUserLoggedOutEvent;

  bool isInitialized() const { return _client != nullptr; }
  bool isLoggedIn() const { return LoginState == VoiceLoginState::LoggedIn; }
  const VoiceParticipantPtr& localParticipant() const { return _localParticipant; }
  const std::vector<VoicePlayerData>& playersData() const { return _playersData; }
  const VoiceChatConfig& config() const { return _config; }
  // The joined channel (the room's name); empty when none.
  const std::string& channelSession() const { return channelSession_; }

  void Init();
  void CheckForPermission();
  void Logout();
  void CacheAlreadyJoinedPlayers();
  void ClearPlayerDataCache() { _playersData.clear(); }
  // The player's consent to record, stored in the preferences (the MICPER dialog's answer).
  static void SetMicPermission(bool granted);
  // The microphone chosen in the settings, stored in the preferences; empty: the system's default.
  static std::string captureDevice();
  static void SetCaptureDevice(const std::string& name);

  // ---- VoiceLink
  bool voiceChatEnabled() const override { return useVoiceChat_ && useVoiceChat_(); }
  bool hasMicPermission() const override;
  std::optional<VoicePlayerData> GetVoicePlayerData(const std::string& participantId) const override;
  void ToggleMuteLocalPlayer(bool mute) override;
  void ToggleMutePlayer(const VoiceParticipantPtr& participant, int playerID, bool mute) override;

  VoiceLoginState LoginState = VoiceLoginState::LoggedOut;
  // Tests and tools: drop this share of the outgoing audio.
  double outgoingLossPercent = 0;
  // Overrides the relay address of the settings (command line, tests).
  std::optional<VoiceRelayAddress> relayOverride;

  const VoiceEngine* engine() const { return _client ? _client->engine.get() : nullptr; }

 private:
  struct Client {
    std::unique_ptr<VoiceEngine> engine;
    std::uint16_t self = 0;
  };
  void SetupClient();
  void DropClient();
  void LoginToVoiceService();
  void SignIn();
  void OnLoginResult(bool success);
  void OnRoster(const std::vector<voice::RosterEntry>& roster);
  void OnChannelAudioLost();
  VoicePlayerData* FindRecord(const std::string& participantId);

  MainLoop& loop_;
  VoiceTokenSource& tokens_;
  VoiceDevices devices_;
  std::function<bool()> useVoiceChat_;
  VoiceChatConfig _config;
  const int _tokenExpiration = 90;
  std::unique_ptr<Client> _client;
  std::string _accountId;
  VoiceParticipantPtr _localParticipant;
  std::string channelSession_;
  std::vector<VoicePlayerData> _playersData;
  std::vector<VoiceParticipantPtr> participants_;  // the channel as last seen
  int _retryLoginAttemps = 3;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::uint64_t attempt_ = 0;

  inline static VoiceChatManager* instance_ = nullptr;
};

}  // namespace zindle
