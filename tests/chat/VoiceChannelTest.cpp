// Voice chat between two real clients: a zindle-server on loopback and two zindle-voice
// processes (the game's voice chat manager, engine and relay client) in one room's channel. One
// speaks a speech-like signal from a file; what the other writes must follow it (the envelopes
// correlate), with and without lost datagrams; the listener sees the speaker's speech start and
// stop; muting stops the audio, whichever side mutes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "chat/voice/VoiceFormat.h"
#include "chat/voice/WavVoiceFiles.h"
#include "support/ChildProcess.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace zindle {
namespace {

namespace fs = std::filesystem;
using testing::Binary;
using testing::ChildProcess;

// Speech-like test audio: voiced "syllables" (a few harmonics of a gliding pitch, shaped by a
// smooth envelope) of 120–300 ms with pauses of 80–400 ms between them.
std::vector<std::int16_t> SpeechLike(double seconds, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> syllable(0.12, 0.30), pause(0.08, 0.40), pitch(110, 220), level(0.25, 0.6);
  std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kVoiceSampleRate), 0);
  std::size_t at = static_cast<std::size_t>(0.3 * kVoiceSampleRate);
  while (at < out.size()) {
    const auto length = static_cast<std::size_t>(syllable(rng) * kVoiceSampleRate);
    const double f0 = pitch(rng), amp = level(rng);
    for (std::size_t i = 0; i < length && at + i < out.size(); ++i) {
      const double t = static_cast<double>(i) / kVoiceSampleRate;
      const double shape = std::sin(M_PI * static_cast<double>(i) / static_cast<double>(length));
      const double f = f0 * (1 + 0.1 * t);
      double s = 0;
      for (int h = 1; h <= 5; ++h) s += std::sin(2 * M_PI * f * h * t) / h;
      out[at + i] = static_cast<std::int16_t>(std::clamp(amp * shape * s * 0.5 * 32767, -32767.0, 32767.0));
    }
    at += length + static_cast<std::size_t>(pause(rng) * kVoiceSampleRate);
  }
  return out;
}

// RMS per 20 ms frame.
std::vector<double> Envelope(const std::vector<std::int16_t>& samples) {
  std::vector<double> env;
  for (std::size_t at = 0; at + kVoiceFrameSamples <= samples.size(); at += kVoiceFrameSamples) {
    double sum = 0;
    for (std::size_t i = 0; i < kVoiceFrameSamples; ++i) sum += static_cast<double>(samples[at + i]) * samples[at + i];
    env.push_back(std::sqrt(sum / kVoiceFrameSamples));
  }
  return env;
}

// The best Pearson correlation of the sent envelope with the received one over every lag of up to
// `maxLag` frames either way; `lag` gets the best one (received later: positive).
double BestCorrelation(const std::vector<double>& sent, const std::vector<double>& received, int maxLag, int* lag) {
  double best = -1;
  for (int l = -maxLag; l <= maxLag; ++l) {
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int n = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const long j = static_cast<long>(i) + l;
      if (j < 0 || j >= static_cast<long>(received.size())) continue;
      const double x = sent[i], y = received[static_cast<std::size_t>(j)];
      sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
      ++n;
    }
    if (n < 50) continue;
    const double cov = sxy - sx * sy / n, vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
    if (vx <= 0 || vy <= 0) continue;
    const double r = cov / std::sqrt(vx * vy);
    if (r > best) {
      best = r;
      if (lag) *lag = l;
    }
  }
  return best;
}

class VoiceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    dir_ = fs::temp_directory_path() / ("zindle-voice-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "members").close();
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        Binary("server/zindle-server").string(), "--port", "0", "--data", (dir_ / "data").string(), "--title",
        "zindle-main", "--rate-per-address", "0", "--login-rate-per-address", "0", "--voice-members-file",
        (dir_ / "members").string()},
        ChildProcess::Stderr::Discard);
    const std::string line = server_->WaitForLine("zindle-server listening on");
    ASSERT_FALSE(line.empty()) << "the server did not start";
    url_ = "http://127.0.0.1:" + line.substr(line.rfind(':') + 1);
    sent_ = SpeechLike(5.0, 7);
    ASSERT_TRUE(WriteVoiceWav((dir_ / "speech.wav").string(), sent_, nullptr));
  }
  void TearDown() override {
    server_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::unique_ptr<ChildProcess> Member(const std::string& device, std::vector<std::string> extra, int seconds) {
    std::vector<std::string> args = {Binary("tools/zindle-voice/zindle-voice").string(), "--server", url_,
                                     "--device-id", device, "--room", "ROOM1", "--seconds", std::to_string(seconds)};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(std::move(args), ChildProcess::Stderr::Discard);
  }

  // A and B in the room's channel for `seconds`, until both have ended.
  void BothInTheRoom(const std::vector<std::string>& a, const std::vector<std::string>& b, int seconds) {
    a_ = Member("device-a", a, seconds);
    b_ = Member("device-b", b, seconds);
    const std::string accountA = a_->WaitForLine("account ");
    const std::string accountB = b_->WaitForLine("account ");
    if (accountA.empty() || accountB.empty()) {
      ADD_FAILURE() << "a client did not log in";
      return;
    }
    accountA_ = accountA.substr(8);
    accountB_ = accountB.substr(8);
    std::ofstream(dir_ / "members.tmp") << accountA_ << " ROOM1\n" << accountB_ << " ROOM1\n";
    fs::rename(dir_ / "members.tmp", dir_ / "members");
    EXPECT_EQ(a_->Finish(), 0);
    EXPECT_EQ(b_->Finish(), 0);
  }
  std::vector<std::int16_t> Heard(const std::string& file) {
    std::vector<std::int16_t> heard;
    std::string error;
    EXPECT_TRUE(ReadVoiceWav((dir_ / file).string(), heard, &error)) << error;
    return heard;
  }

  // A speaks the file, B listens; both in the room. Returns what B heard.
  std::vector<std::int16_t> Talk(std::vector<std::string> speaker, std::vector<std::string> listener) {
    speaker.insert(speaker.begin(), {"--input", (dir_ / "speech.wav").string()});
    listener.insert(listener.begin(), {"--output", (dir_ / "heard.wav").string()});
    BothInTheRoom(speaker, listener, 7);
    return Heard("heard.wav");
  }
  bool Said(const ChildProcess& c, const std::string& line) const {
    return std::find(c.lines().begin(), c.lines().end(), line) != c.lines().end();
  }
  // Mean envelope of the received audio from `from` seconds on, over what was sent after that.
  static double LevelAfter(const std::vector<double>& env, double from, int lag) {
    double sum = 0;
    int n = 0;
    for (std::size_t i = static_cast<std::size_t>(from / kVoiceFrameSeconds) + std::max(lag, 0); i < env.size(); ++i) {
      sum += env[i];
      ++n;
    }
    return n ? sum / n : 0;
  }

  fs::path dir_;
  std::string url_;
  std::unique_ptr<ChildProcess> server_, a_, b_;
  std::vector<std::int16_t> sent_;
  std::string accountA_, accountB_;
};

TEST_F(VoiceChannelTest, SpeechArrivesAndTheSpeakingIndicatorFollowsIt) {
  const auto heard = Talk({}, {});
  int lag = 0;
  const double r = BestCorrelation(Envelope(sent_), Envelope(heard), 100, &lag);
  std::cout << "envelope correlation " << r << " at a lag of " << lag * 20 << " ms\n";
  EXPECT_GE(r, 0.9);
  EXPECT_TRUE(Said(*b_, "added " + accountA_));
  EXPECT_TRUE(Said(*b_, "speech " + accountA_ + " 1"));
  EXPECT_TRUE(Said(*b_, "speech " + accountA_ + " 0"));
}

TEST_F(VoiceChannelTest, SpeechSurvivesTenPercentLoss) {
  const auto heard = Talk({"--loss", "10"}, {});
  int lag = 0;
  const double r = BestCorrelation(Envelope(sent_), Envelope(heard), 100, &lag);
  std::cout << "envelope correlation at 10% loss " << r << " at a lag of " << lag * 20 << " ms\n";
  EXPECT_GE(r, 0.9);
}

TEST_F(VoiceChannelTest, MutingStopsTheAudioWhicheverSideMutes) {
  // The speaker mutes its microphone 2.5 s in.
  auto heard = Talk({"--mute-self-at", "2.5"}, {});
  auto env = Envelope(heard);
  ASSERT_GT(env.size(), 200u);
  double before = 0;
  for (std::size_t i = 0; i < env.size(); ++i) before = std::max(before, env[i]);
  EXPECT_GT(before, 1000) << "speech arrived before the mute";
  EXPECT_LT(LevelAfter(env, 3.6, 0), 30) << "nothing after the speaker's mute";

  // The listener stops hearing the speaker 2.5 s in.
  std::error_code ec;
  fs::remove(dir_ / "heard.wav", ec);
  server_.reset();
  SetUp();
  heard = Talk({}, {"--mute-peers-at", "2.5"});
  env = Envelope(heard);
  ASSERT_GT(env.size(), 200u);
  EXPECT_LT(LevelAfter(env, 3.6, 0), 30) << "nothing after the listener's mute";
}

// Speech-like audio from `from` to `to` seconds, silence around it, `total` seconds in all.
std::vector<std::int16_t> SpeechBetween(double from, double to, double total, unsigned seed) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(total * kVoiceSampleRate), 0);
  const auto speech = SpeechLike(to - from, seed);
  std::copy(speech.begin(), speech.end(), out.begin() + static_cast<std::ptrdiff_t>(from * kVoiceSampleRate));
  return out;
}

// The envelope from `from` to `to` seconds.
std::vector<double> EnvelopeBetween(const std::vector<std::int16_t>& samples, double from, double to) {
  std::vector<double> env = Envelope(samples);
  const auto first = std::min(env.size(), static_cast<std::size_t>(from / kVoiceFrameSeconds));
  const auto last = std::min(env.size(), static_cast<std::size_t>(to / kVoiceFrameSeconds));
  return std::vector<double>(env.begin() + static_cast<std::ptrdiff_t>(first), env.begin() + static_cast<std::ptrdiff_t>(last));
}

TEST_F(VoiceChannelTest, AMemberWhoseUdpDoesNotGetThroughTalksAndListensOverTheWebSocket) {
  // A's datagrams go to a port that swallows everything and answers nothing; B's reach the relay.
  boost::asio::io_context ioc;
  boost::asio::ip::udp::socket hole(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string blocked = "127.0.0.1:" + std::to_string(hole.local_endpoint().port());
  // A speaks once it has fallen back (a few seconds in), then B answers.
  const auto sentA = SpeechBetween(3.0, 6.0, 10.0, 7);
  const auto sentB = SpeechBetween(6.5, 9.5, 10.0, 11);
  ASSERT_TRUE(WriteVoiceWav((dir_ / "speech-a.wav").string(), sentA, nullptr));
  ASSERT_TRUE(WriteVoiceWav((dir_ / "speech-b.wav").string(), sentB, nullptr));
  BothInTheRoom({"--relay", blocked, "--input", (dir_ / "speech-a.wav").string(), "--output",
                 (dir_ / "heard-a.wav").string()},
                {"--input", (dir_ / "speech-b.wav").string(), "--output", (dir_ / "heard-b.wav").string()}, 11);
  EXPECT_TRUE(Said(*a_, "transport websocket"));
  EXPECT_FALSE(Said(*b_, "transport websocket")) << "B's UDP gets through";
  EXPECT_TRUE(Said(*b_, "speech " + accountA_ + " 1")) << "B sees A speak";
  EXPECT_TRUE(Said(*a_, "speech " + accountB_ + " 1")) << "A sees B speak";
  int lag = 0;
  const double heardByB =
      BestCorrelation(EnvelopeBetween(sentA, 2.5, 6.5), EnvelopeBetween(Heard("heard-b.wav"), 2.5, 6.5), 50, &lag);
  std::cout << "A to B over the WebSocket: envelope correlation " << heardByB << " at " << lag * 20 << " ms\n";
  const double heardByA =
      BestCorrelation(EnvelopeBetween(sentB, 6.0, 10.0), EnvelopeBetween(Heard("heard-a.wav"), 6.0, 10.0), 50, &lag);
  std::cout << "B to A over the WebSocket: envelope correlation " << heardByA << " at " << lag * 20 << " ms\n";
  EXPECT_GE(heardByB, 0.9);
  EXPECT_GE(heardByA, 0.9);
}

}  // namespace
}  // namespace zindle
