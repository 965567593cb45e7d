#pragma once
// What the seats need of the voice chat of private rooms: whether it is on for this game, the
// voice records of the players, muting, and the events that switch a seat's icons. The chat layer
// installs its voice chat manager; with none installed the seats keep their icons as the play mode
// alone decides.
#include <memory>
#include <optional>
#include <string>

#include "platform/Event.h"

namespace zindle {

// One member of the voice channel, as the relay reports it. Shared between the voice chat manager
// and the seat that shows it.
struct VoiceParticipant {
  std::string participantId;  // the relay's id of this member in the channel
  std::string accountName;    // the player's backend id
  std::uint16_t relayId = 0;
  bool isSelf = false;
  bool localMute = false;  // this device does not hear them (or, for the own one, sends nothing)
  bool speechDetected = false;
  double audioEnergy = 0;
};
using VoiceParticipantPtr = std::shared_ptr<VoiceParticipant>;

// A voice record: the participant and whether it is muted on this device.
struct VoicePlayerData {
  VoiceParticipantPtr participant;
  bool isMuted = false;
};

class VoiceLink {
 public:
  virtual ~VoiceLink() = default;
  static VoiceLink* Instance() { return instance_; }
  static void SetInstance(VoiceLink* link) { instance_ = link; }

  // The remote switch is on and this device may record.
  virtual bool voiceChatEnabled() const = 0;
  virtual bool hasMicPermission() const = 0;
  virtual std::optional<VoicePlayerData> GetVoicePlayerData(const std::string& participantId) const = 0;
  virtual void ToggleMuteLocalPlayer(bool mute) = 0;
  virtual void ToggleMutePlayer(const VoiceParticipantPtr& participant, int playerID, bool mute) = 0;

  // (username = backend id, channel, speaking, energy)
  Event<std::string, std::string, bool, double> OnSpeechDetectedEvent;
  // (username, channel, participant)
  Event<std::string, std::string, VoiceParticipantPtr> OnParticipantAddedEvent;
  Event<std::string, std::string, VoiceParticipantPtr> OnParticipantRemovedEvent;

 private:
  inline static VoiceLink* instance_ = nullptr;
};

}  // namespace zindle
