// The seats' voice icons on the real table, driven by the voice chat's events: the speaking mark
// follows the player's speech, the microphone button mutes the right thing, a participant who goes
// hides both icons, and no icons at all in random rooms or with voice chat switched off.
#include <gtest/gtest.h>

#include "table/TableTestSupport.h"
#include "table/VoiceLink.h"

namespace zindle::testing {
namespace {

struct FakeVoice : VoiceLink {
  bool enabled = true;
  bool permission = true;
  std::vector<VoicePlayerData> records;
  std::vector<std::string> calls;
  bool voiceChatEnabled() const override { return enabled; }
  bool hasMicPermission() const override { return permission; }
  std::optional<VoicePlayerData> GetVoicePlayerData(const std::string& id) const override {
    for (const auto& r : records)
      if (r.participant->accountName == id) return r;
    return std::nullopt;
  }
  void ToggleMuteLocalPlayer(bool mute) override { calls.push_back(std::string("local ") + (mute ? "mute" : "unmute")); }
  void ToggleMutePlayer(const VoiceParticipantPtr& p, int, bool mute) override {
    calls.push_back(p->accountName + (mute ? " mute" : " unmute"));
  }
};

class VoiceSeatTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    VoiceLink::SetInstance(&voice);
  }
  void TearDown() override {
    VoiceLink::SetInstance(nullptr);
    TableTest::TearDown();
  }
  // The table of a game, its seats then set up again as a private room's (backend ids, profiles).
  void OpenRoom(PlayModes mode) {
    OpenGame(5);
    Game::SetGameMode(mode);
    PlayerProfile::backendID("ME-0");
    const PlayerPtr me = Manager()->gameInstance()->players()[0];
    me->CreatePlayerProfile(PlayerProfileCC("Me", "ME-0", 1, "", 0), false);
    Seat(0)->PreparePlayer(me, 0, true);
    // Seat 1 becomes another person's, as in a private room.
    other = std::make_shared<Player>(PlayerType::Opponent, 1, false);
    other->CreatePlayerProfile(PlayerProfileCC("Zoé", "OTHER-1", 1, "", 0), false);
    Seat(1)->PreparePlayer(other, 1, true);
  }
  VoiceParticipantPtr Participant(const std::string& account) {
    auto p = std::make_shared<VoiceParticipant>();
    p->accountName = account;
    p->participantId = account;
    return p;
  }
  FakeVoice voice;
  PlayerPtr other;
};

TEST_F(VoiceSeatTest, SpeakingMarkAndMicrophoneFollowTheVoiceChat) {
  OpenRoom(PlayModes::OnlinePrivate);
  UIPlayer* seat = Seat(1);
  EXPECT_TRUE(seat->muteIcon()->ActiveSelf());
  EXPECT_FALSE(seat->voiceDetectedIcon()->ActiveSelf());

  const auto zoe = Participant("OTHER-1");
  voice.OnParticipantAddedEvent.Raise("OTHER-1", "ROOM", zoe);
  EXPECT_EQ(seat->participant(), zoe);
  voice.OnSpeechDetectedEvent.Raise("OTHER-1", "ROOM", true, 0.5);
  EXPECT_TRUE(seat->voiceDetectedIcon()->ActiveSelf());
  EXPECT_FALSE(Seat(0)->voiceDetectedIcon()->ActiveSelf()) << "only the speaker's seat";
  voice.OnSpeechDetectedEvent.Raise("OTHER-1", "ROOM", false, 0);
  EXPECT_FALSE(seat->voiceDetectedIcon()->ActiveSelf());

  // Seen again while speaking (a join again): the mark shows at once.
  const auto speaking = Participant("OTHER-1");
  speaking->speechDetected = true;
  voice.OnParticipantAddedEvent.Raise("OTHER-1", "ROOM", speaking);
  EXPECT_TRUE(seat->voiceDetectedIcon()->ActiveSelf());
  voice.OnParticipantAddedEvent.Raise("OTHER-1", "ROOM", zoe);
  EXPECT_FALSE(seat->voiceDetectedIcon()->ActiveSelf());

  // The room syncs the seat's player (as after each of their moves): still the same person.
  seat->PreparePlayer(other, 1, false);
  EXPECT_EQ(seat->participant(), zoe);
  voice.OnSpeechDetectedEvent.Raise("OTHER-1", "ROOM", true, 0.5);
  EXPECT_TRUE(seat->voiceDetectedIcon()->ActiveSelf()) << "a synced seat still follows the voice chat";
  voice.OnSpeechDetectedEvent.Raise("OTHER-1", "ROOM", false, 0);

  // The microphone button shows while the player speaks; it stops hearing them. The own seat's
  // mutes the device.
  voice.OnSpeechDetectedEvent.Raise("OTHER-1", "ROOM", true, 0.5);
  Click(seat->muteIcon());
  EXPECT_TRUE(seat->micMuted());
  Click(Seat(0)->muteIcon());
  EXPECT_EQ(voice.calls, (std::vector<std::string>{"OTHER-1 mute", "local mute"}));
  voice.OnSpeechDetectedEvent.Raise("OTHER-1", "ROOM", true, 0.5);
  EXPECT_FALSE(seat->voiceDetectedIcon()->ActiveSelf()) << "a muted player shows no speech";

  voice.OnParticipantRemovedEvent.Raise("OTHER-1", "ROOM", zoe);
  EXPECT_FALSE(seat->muteIcon()->ActiveSelf());
  EXPECT_FALSE(seat->voiceDetectedIcon()->ActiveSelf());
  EXPECT_EQ(seat->participant(), nullptr);
}

TEST_F(VoiceSeatTest, AStoredMuteIsAppliedAgainWhenTheSeatIsSetUp) {
  voice.records.push_back(VoicePlayerData{Participant("OTHER-1"), true});
  OpenRoom(PlayModes::OnlinePrivate);
  EXPECT_TRUE(Seat(1)->micMuted());
  EXPECT_EQ(voice.calls, (std::vector<std::string>{"OTHER-1 mute"}));
}

TEST_F(VoiceSeatTest, NoIconsInRandomRoomsWithoutTheSwitchOrWithoutConsent) {
  for (int i = 0; i < 3; ++i) {
    voice.enabled = i != 1;
    voice.permission = i != 2;
    OpenRoom(i == 0 ? PlayModes::OnlineRandom : PlayModes::OnlinePrivate);
    for (int s = 0; s < 2; ++s) {
      EXPECT_FALSE(Seat(s)->muteIcon()->ActiveSelf()) << "case " << i << " seat " << s;
      EXPECT_FALSE(Seat(s)->voiceDetectedIcon()->ActiveSelf());
    }
    voice.OnSpeechDetectedEvent.Raise("OTHER-1", "ROOM", true, 0.5);
    EXPECT_FALSE(Seat(1)->voiceDetectedIcon()->ActiveSelf()) << "case " << i;
    if (auto* m = Manager()) m->DestroyGameInstance();
    engine->Scenes().LoadScene(std::string(Game::INTROSCENENAME));
    Step(kFrame);
  }
}

}  // namespace
}  // namespace zindle::testing
