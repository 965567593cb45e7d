#pragma once
// What the game scene and the room manager need of the voice chat of private rooms: starting it
// when a private game scene starts, signing out when the room connection is lost, and signing in
// again once the seat is won back. The application installs its voice chat; with none installed
// these do nothing.
namespace zindle {

class VoiceSessionLink {
 public:
  virtual ~VoiceSessionLink() = default;
  static VoiceSessionLink* Instance() { return instance_; }
  static void SetInstance(VoiceSessionLink* link) { instance_ = link; }

  // When the remote voice-chat switch is on and the voice chat is not yet set up, set it up.
  virtual void InitVoiceChatIfEnabled() = 0;
  // The room connection is lost: leave the channel and sign out.
  virtual void LogoutVoiceChat() = 0;
  // Back in the room after a lost connection: sign in again unless signed in or signing in.
  virtual void RestartVoiceChat() = 0;

 private:
  inline static VoiceSessionLink* instance_ = nullptr;
};

}  // namespace zindle
