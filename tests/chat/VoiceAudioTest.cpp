// The pieces of the voice path on their own: the jitter buffer's playout order, rebuilding and
// concealment; speech detection with its hang-over; Opus with a lost frame rebuilt from the next
// one; the datagram codec against damaged and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "chat/VoiceChatConfig.h"
#include "chat/voice/EchoCanceller.h"
#include "chat/voice/SdlVoiceCapture.h"
#include "chat/voice/JitterBuffer.h"
#include "chat/voice/OpusVoiceDecoder.h"
#include "chat/voice/OpusVoiceEncoder.h"
#include "chat/voice/SpeechDetector.h"
#include "chat/voice/VoiceFormat.h"
#include "chat/voicewire/VoiceWire.h"

namespace zindle {
namespace {

using Kind = JitterBuffer::Kind;

std::vector<std::uint8_t> P(std::uint8_t tag) { return {tag}; }

TEST(JitterBuffer, HoldsThenPlaysInOrderRebuildsAndConceals) {
  JitterBuffer j;
  // Frame 11 alone does not start playout, so frame 10 can still arrive after it and be played
  // before it.
  j.Push(11, P(11));
  EXPECT_EQ(j.Pop().kind, Kind::None) << "waits for two frames";
  j.Push(10, P(10));  // arrived late, still in time
  struct Step {
    Kind kind;
    int tag;
  };
  // Each packet in this test carries its own sequence number as its one byte, so the tag tells
  // which packet came out. An empty packet gives -1, which no tag can equal.
  auto pop = [&] {
    auto out = j.Pop();
    return Step{out.kind, out.packet.empty() ? -1 : out.packet[0]};
  };
  // Declarators in one declaration are initialised from left to right, so a is the earlier pop and
  // b the later one. The same holds for c and d below.
  auto a = pop(), b = pop();
  EXPECT_EQ(a.kind, Kind::Packet);
  EXPECT_EQ(a.tag, 10);
  EXPECT_EQ(b.tag, 11);
  // 12 is lost, 13 is there: 12 is rebuilt from 13, then 13 plays.
  j.Push(13, P(13));
  // Both pops return packet 13, first as the source for rebuilding 12 and then as itself. The
  // buffer therefore has to keep the packet after handing it out for the rebuild.
  auto c = pop(), d = pop();
  EXPECT_EQ(c.kind, Kind::FromNext);
  EXPECT_EQ(c.tag, 13);
  EXPECT_EQ(d.kind, Kind::Packet);
  EXPECT_EQ(d.tag, 13);
  // Nothing more: a few concealed frames, then playout stops and waits to fill again.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pop().kind, Kind::Conceal);
  EXPECT_EQ(pop().kind, Kind::None);
  EXPECT_FALSE(j.playing());
  j.Push(12, P(12));  // far too late for the old stream: starts a new one
  j.Push(40, P(40));
  EXPECT_EQ(pop().tag, 12);
  // Frames 13 to 39 were never pushed. With 12 played and 40 waiting, the next pop goes straight
  // to 40 instead of concealing 27 frames.
  EXPECT_EQ(pop().tag, 40) << "a long gap jumps to the next frame there is";
  // The one recovery is frame 12, rebuilt from 13. The jump to 40 does not count as one.
  EXPECT_EQ(j.counters().recovered, 1u);
}

TEST(JitterBuffer, DuplicatesAndFloodsStayBounded) {
  JitterBuffer j(JitterBuffer::Options{2, 10, 5});
  // Nothing is popped in between, so the buffer has to make room by itself: with a limit of 10
  // frames, 100 pushes leave 90 dropped.
  for (std::uint32_t i = 0; i < 100; ++i) j.Push(i, P(1));
  // A second frame 99 counts as late, not as dropped, which is why the dropped count below is
  // still 90.
  j.Push(99, P(2));
  EXPECT_LE(j.Depth(), 10u);
  EXPECT_EQ(j.counters().dropped, 90u);
  EXPECT_EQ(j.counters().late, 1u);
}

// The amplitude is a fraction of full scale and must not exceed 1, or the sample no longer fits 16
// bits. The index runs on across frames, so a tone of several frames has no phase jump at their
// borders.
std::vector<std::int16_t> Tone(double amplitude, std::size_t frames = 1) {
  std::vector<std::int16_t> out(kVoiceFrameSamples * frames);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * M_PI * 220.0 * i / kVoiceSampleRate));
  return out;
}

TEST(SpeechDetector, StartsOnLoudFramesAndHangsOverShortPauses) {
  // The threshold is -40 dBFS with a hang-over of 3 frames. A sine's RMS is its amplitude divided
  // by the square root of 2, so 0.3 gives about -13.5 dBFS, well above it, and 0.001 gives about
  // -63 dBFS, well below.
  SpeechDetector d(-40, 3);
  const auto loud = Tone(0.3), quiet = Tone(0.001);
  EXPECT_FALSE(d.Process(quiet).speaking);
  auto r = d.Process(loud);
  EXPECT_TRUE(r.speaking && r.changed);
  // The level maps -60..0 dBFS to 0..255: (60 - 13.5) / 60 * 255 is about 198.
  EXPECT_NEAR(r.level, 198, 2) << "-13.5 dBFS on the -60..0 scale";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(d.Process(quiet).speaking) << "a pause between words";
  // The hang-over covered three quiet frames; the fourth ends the speech. The changed flag is set
  // on the frame of the transition and is clear again on the next quiet one.
  r = d.Process(quiet);
  EXPECT_FALSE(r.speaking);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(d.Process(quiet).changed, false);
}

TEST(OpusVoice, ALostFrameIsRebuiltFromTheNextOne) {
  OpusVoiceEncoder encoder(24000, 20);
  // The ten frames are cut from one continuous tone and encoded in order by one encoder, because
  // Opus carries state from frame to frame.
  const auto audio = Tone(0.3, 10);
  std::vector<std::vector<std::uint8_t>> packets;
  for (std::size_t f = 0; f < 10; ++f)
    packets.push_back(encoder.Encode({audio.data() + f * kVoiceFrameSamples, kVoiceFrameSamples}));
  ASSERT_FALSE(packets[5].empty());
  OpusVoiceDecoder decoder;
  std::vector<std::int16_t> out(kVoiceFrameSamples);
  // The decoder has to go through frames 0 to 4 first, so that its state is the one a listener
  // would have when frame 5 goes missing.
  for (std::size_t f = 0; f < 5; ++f) ASSERT_TRUE(decoder.Decode(packets[f], out));
  // Packet 6 is decoded twice: first for the copy of frame 5 that Opus forward error correction
  // puts into it, then for frame 6 itself. The order matters, since the decoder's state moves on
  // with each call.
  ASSERT_TRUE(decoder.DecodeFromNext(packets[6], out));  // frame 5 lost
  // The original tone has an RMS of about 0.21. The bound is far lower because the redundant copy
  // is coarser than the frame it replaces.
  EXPECT_GT(SpeechDetector::Rms(out), 0.05) << "the rebuilt frame carries the tone";
  ASSERT_TRUE(decoder.Decode(packets[6], out));
  decoder.Conceal(out);
  // The buffer still holds what the earlier calls wrote, so the RMS of exactly 0 below shows that
  // a failed decode overwrites it with silence.
  EXPECT_FALSE(decoder.Decode(std::vector<std::uint8_t>{0xff, 0xff, 0xff}, out)) << "a damaged packet is silence";
  EXPECT_EQ(SpeechDetector::Rms(out), 0);
}

TEST(VoiceWire, SealedDatagramsRoundTripAndDamageIsRefused) {
  voice::SessionKey key{};
  key[3] = 7;
  voice::AudioBody a;
  a.sender = 3;
  a.frameSeq = 77;
  a.flags = voice::kFlagSpeaking;
  a.energy = 9;
  const std::vector<std::uint8_t> opus = {1, 2, 3};
  a.opus = opus;
  // The flag given to EncodeAudio has to match the one given to DecodeAudio below, as it selects
  // the body's layout.
  const auto d = voice::Seal(voice::PacketType::AudioForward, 42, 5, voice::EncodeAudio(a, true), key);
  auto h = voice::Peek(d);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->session, 42u);
  EXPECT_EQ(h->seq, 5u);
  EXPECT_TRUE(voice::Verify(d, key));
  auto back = voice::DecodeAudio(h->body, true);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sender, 3);
  EXPECT_EQ(back->frameSeq, 77u);
  EXPECT_EQ(std::vector<std::uint8_t>(back->opus.begin(), back->opus.end()), opus);
  // One bit is flipped in each byte of the datagram in turn. Either check may refuse it: Peek when
  // the header no longer parses, otherwise Verify.
  for (std::size_t i = 0; i < d.size(); ++i) {
    auto bad = d;
    bad[i] ^= 0x01;
    EXPECT_FALSE(voice::Peek(bad) && voice::Verify(bad, key)) << "byte " << i;
  }
  EXPECT_FALSE(voice::Peek(std::vector<std::uint8_t>(10, 0)));
  EXPECT_FALSE(voice::Peek(std::vector<std::uint8_t>(voice::kMaxDatagram + 1, 'Z')));
  // Six bytes are just the fixed fields of this layout, so the Opus part is empty. The next check
  // goes one byte over the largest Opus frame.
  EXPECT_FALSE(voice::DecodeAudio(std::vector<std::uint8_t>(6, 0), false)) << "no Opus bytes";
  EXPECT_FALSE(voice::DecodeAudio(std::vector<std::uint8_t>(6 + voice::kMaxOpusFrame + 1, 0), false));

  const std::vector<voice::RosterEntry> roster = {{1, voice::kFlagSpeaking, 10, "AAAA"}, {2, 0, 0, "BBBB"}};
  auto encoded = voice::EncodeRoster(roster);
  auto decoded = voice::DecodeRoster(encoded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ((*decoded)[1].account, "BBBB");
  encoded.pop_back();
  EXPECT_FALSE(voice::DecodeRoster(encoded)) << "a cut roster";
  EXPECT_FALSE(voice::DecodeRoster(std::vector<std::uint8_t>{200})) << "more participants than a channel holds";
  EXPECT_FALSE(voice::KeyFromHex("zz"));
  // KeyFromHex gives an optional, and an empty one never equals a key, so a failed parse fails
  // this check too.
  EXPECT_EQ(voice::KeyFromHex(voice::KeyToHex(key)), key);
}

}  // namespace
}  // namespace zindle

namespace zindle {
namespace {

TEST(EchoCanceller, TakesThePlayedSoundOutOfTheMicrophone) {
  EchoCanceller aec(60);
  ASSERT_TRUE(aec.ok());
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 3000);
  // The microphone hears the speakers 60 ms later at half the level, and nothing else.
  std::vector<std::vector<std::int16_t>> played;
  double before = 0, after = 0;
  for (int f = 0; f < 250; ++f) {
    std::vector<std::int16_t> far(kVoiceFrameSamples);
    // The limit lies more than ten standard deviations out; it keeps a rare extreme value inside
    // the 16-bit range before the cast.
    for (auto& s : far) s = static_cast<std::int16_t>(std::clamp(noise(rng), -32000.0, 32000.0));
    aec.FarEnd(far);
    played.push_back(far);
    std::vector<std::int16_t> near(kVoiceFrameSamples, 0);
    // Three frames of 20 ms make the 60 ms delay the canceller was built with. Until then the
    // microphone hears silence.
    if (f >= 3)
      for (std::size_t i = 0; i < near.size(); ++i) near[i] = static_cast<std::int16_t>(played[static_cast<std::size_t>(f - 3)][i] / 2);
    // The level must be taken before NearEnd, which replaces the samples in place with the cleaned
    // ones.
    const double in = SpeechDetector::Rms(near);
    aec.NearEnd(near);
    // The first 200 frames, 4 seconds, are left for adapting. The last 50 are summed on both
    // sides, so the ratio below compares the same frames.
    if (f >= 200) {
      before += in;
      after += SpeechDetector::Rms(near);
    }
  }
  EXPECT_LT(after, before * 0.3) << "the echo is at least 10 dB down once the canceller has adapted";
}

TEST(VoiceChatConfig, TheRelaysWebSocketIsBesideTheBackend) {
  // An empty url means that the pair is refused. Otherwise http becomes ws and https becomes wss,
  // and the path replaces the backend's own, so /api/ disappears.
  struct Case {
    const char* backend;
    const char* path;
    const char* url;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"http://127.0.0.1:8420", "/voice/ws", "ws://127.0.0.1:8420/voice/ws"},
           {"https://play.example/api/", "/voice/ws", "wss://play.example/voice/ws"},
           {"http://127.0.0.1:8420", "", ""},
           {"http://127.0.0.1:8420", "voice/ws", ""},                // not a path
           {"http://127.0.0.1:8420", "/voice?x=@evil:1/", ""},       // more than a path
           {"http://127.0.0.1:8420", "/../../", "ws://127.0.0.1:8420/../../"},  // the server's to judge
           {"ftp://127.0.0.1", "/voice/ws", ""},
           {"", "/voice/ws", ""},
       }) {
    EXPECT_EQ(VoiceChatConfig::WebSocketUrlFor(c.backend, c.path), c.url) << c.backend << " " << c.path;
  }
}

TEST(SdlVoiceCapture, AMicrophoneThatIsNotThereOpensNothing) {
  // The last argument 0 keeps a driver already set in the environment. The variable has to be set
  // before SDL opens its audio.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  SdlVoiceCapture gone("No Such Microphone");
  std::string error;
  EXPECT_FALSE(gone.Start([](std::span<const std::int16_t>) {}, &error)) << "never another microphone instead";
  EXPECT_NE(error.find("no microphone"), std::string::npos) << error;
  // Stop must also work after a Start that failed.
  gone.Stop();
  SdlVoiceCapture fallback;  // the system's default still opens afterwards
  EXPECT_TRUE(fallback.Start([](std::span<const std::int16_t>) {}, &error)) << error;
}

}  // namespace
}  // namespace zindle
