// bench_voice: what voice chat costs.
//   OpusEncodeDecode     one 20 ms frame encoded and decoded; "core_pct" is the share of one core a
//                        stream takes (encode on the speaker, decode on a listener)
//   RelayForward         one frame through the relay to one listener (check, rate, seal, send);
//                        "core_pct" per stream on the relay
//   MouthToEar           a click spoken into one voice engine, through a relay on loopback, out of
//                        another engine's playback: capture frame, network, jitter buffer, mixing
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "chat/voice/OpusVoiceDecoder.h"
#include "chat/voice/OpusVoiceEncoder.h"
#include "chat/voice/VoiceEngine.h"
#include "chat/voice/VoiceFormat.h"
#include "server/net/WallClock.h"
#include "server/voice/VoiceRelay.h"

namespace zindle {
namespace {

using Clock = std::chrono::steady_clock;
// The relay and the benchmarks' own signers are built from this one secret; with two different
// ones the relay could not accept the tokens issued here.
const std::string kSecret(48, 's');

// Builds a test signal shaped like speech: a 140 Hz tone with four overtones, its loudness
// swinging between 0.2 and 1.0 three times a second. The harmonics add up to at most 1 + 1/2 + 1/3
// + 1/4 + 1/5 = 2.28, so a sample stays below 9000 * 2.28 = 20,550 and the cast to 16 bits cannot
// overflow.
std::vector<std::int16_t> Voiced(std::size_t frames) {
  std::vector<std::int16_t> out(frames * kVoiceFrameSamples);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kVoiceSampleRate;
    double s = 0;
    for (int h = 1; h <= 5; ++h) s += std::sin(2 * M_PI * 140 * h * t) / h;
    out[i] = static_cast<std::int16_t>(9000 * s * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)));
  }
  return out;
}

void OpusEncodeDecode(benchmark::State& state) {
  // 250 frames of 20 ms are 5 s, which holds whole periods of both the 140 Hz tone (700) and the 3
  // Hz swing (15), so wrapping from the last frame to the first makes no jump in the signal.
  const auto audio = Voiced(250);
  OpusVoiceEncoder encoder;
  OpusVoiceDecoder decoder;
  std::vector<std::int16_t> out(kVoiceFrameSamples);
  std::size_t frame = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    const std::span<const std::int16_t> in(audio.data() + (frame++ % 250) * kVoiceFrameSamples, kVoiceFrameSamples);
    const auto packet = encoder.Encode(in);
    decoder.Decode(packet, out);
    benchmark::DoNotOptimize(out.data());
  }
  // The clock starts after the setup, so only the loop counts. A frame that takes 100 us, for
  // instance, is 0.0001 / 0.02 * 100 = 0.5 percent of a core.
  const double perFrame = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
  state.counters["core_pct"] = perFrame / kVoiceFrameSeconds * 100;
}
BENCHMARK(OpusEncodeDecode);

// Issues a token valid for an hour, derives the session key from it and seals the token itself as
// the body of the join. The caller gets token and key back because later audio must be sealed
// under the same session. The join uses number 1, so audio starts at 2.
voice::Bytes JoinDatagram(server::VoiceTokenSigner& signer, const std::string& account, const std::string& room,
                          std::string* token, voice::SessionKey* key) {
  *token = signer.Issue({account, "bench", room, server::SystemWallClock().NowSeconds() + 3600});
  *key = signer.SessionKeyOf(*token);
  const voice::Bytes body(token->begin(), token->end());
  return voice::Seal(voice::PacketType::Join, voice::SessionIdOf(*token), 1, body, *key);
}

void RelayForward(benchmark::State& state) {
  namespace asio = boost::asio;
  asio::io_context ioc;
  server::SystemWallClock clock;
  server::VoiceRelayLimits limits;
  // The loop feeds one speaker's frames far faster than the 50 per second of real speech, so the
  // limits are raised out of the way while the rate check itself still runs.
  limits.packetsPerSecond = 1e9;
  limits.burst = 1e9;
  server::VoiceRelay relay(ioc, clock, server::VoiceTokenSigner(kSecret), "127.0.0.1", 0, limits);
  // Two members: their sockets are real, so the relay's sends are real sends.
  asio::ip::udp::socket speaker(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::udp::socket listener(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  server::VoiceTokenSigner signer(kSecret);
  std::string tokenA, tokenB;
  voice::SessionKey keyA{}, keyB{};
  // Handle is called directly with each socket's own address as the sender, so the relay takes
  // that address for the member's. Both joins name the same room and come before any audio.
  relay.Handle(JoinDatagram(signer, "00000000000000AA", "ROOM", &tokenA, &keyA), speaker.local_endpoint());
  relay.Handle(JoinDatagram(signer, "00000000000000BB", "ROOM", &tokenB, &keyB), listener.local_endpoint());
  OpusVoiceEncoder encoder;
  const auto audio = Voiced(50);
  std::vector<voice::Bytes> datagrams;
  // Sealed ahead of the timing, so that the speaker's work is not charged to the relay. The count
  // must stay above the 150,000 iterations registered below.
  const std::size_t count = 200'000;
  datagrams.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Only the first 50 frames are really encoded. The variable keeps its value between passes, so
    // frames 50 and up all carry the packet of frame 49, each still sealed under a number of its
    // own.
    static std::vector<std::uint8_t> opus;
    if (i < 50) opus = encoder.Encode({audio.data() + i * kVoiceFrameSamples, kVoiceFrameSamples});
    voice::AudioBody a;
    a.frameSeq = i;
    a.flags = voice::kFlagSpeaking;
    a.opus = opus;
    datagrams.push_back(voice::Seal(voice::PacketType::Audio, voice::SessionIdOf(tokenA), i + 2,
                                    voice::EncodeAudio(a, false), keyA));
  }
  // The listener's socket buffer fills and drops, as a slow reader's would; the relay's cost is the same.
  std::size_t next = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    if (next == count) {
      state.SkipWithError("ran out of prepared datagrams");
      break;
    }
    relay.Handle(datagrams[next++], speaker.local_endpoint());
  }
  const double perFrame = std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
  state.counters["core_pct"] = perFrame / kVoiceFrameSeconds * 100;
  // Shown beside the cost so that a run whose frames were refused, and therefore cheap, can be
  // told from a real one.
  state.counters["forwarded"] = static_cast<double>(relay.Stats().forwarded.load());
}
BENCHMARK(RelayForward)->Iterations(150'000);

// Devices in memory, paced like sound cards: 20 ms per frame.
class ClickCapture final : public VoiceCapture {
 public:
  bool Start(FrameSink sink, std::string*) override {
    // Set before the thread starts, or its loop could see false and end at once.
    running_ = true;
    thread_ = std::thread([this, sink = std::move(sink)] {
      std::vector<std::int16_t> frame(kVoiceFrameSamples);
      auto next = Clock::now();
      for (int n = 0; running_; ++n) {
        // A 200 ms burst every 800 ms, from 0.5 s on.
        const bool loud = n >= 25 && (n - 25) % 40 < 10;
        // The phase restarts with each frame without a click, because 300 Hz fits exactly 6
        // periods into 20 ms.
        for (std::size_t i = 0; i < frame.size(); ++i)
          frame[i] = loud ? static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 300.0 * i / kVoiceSampleRate)) : 0;
        // Only the first frame of a burst is an onset: n = 25, 65, 105 and so on, which is 0.5 s,
        // 1.3 s, 2.1 s.
        if (loud && (n - 25) % 40 == 0) {
          // The frame's first sample was spoken one frame ago.
          std::lock_guard lock(mutex);
          onsets.push_back(Clock::now() - std::chrono::milliseconds(20));
        }
        sink(frame);
        // The deadline advances by a fixed step rather than from the current time, so the time
        // spent in the sink does not add up to drift.
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
    });
    return true;
  }
  // May be called twice, as the destructor calls it too; the joinable check makes the second call
  // harmless.
  void Stop() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  ~ClickCapture() override { Stop(); }
  std::mutex mutex;
  std::vector<Clock::time_point> onsets;

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
};

class ListeningPlayback final : public VoicePlayback {
 public:
  bool Start(FrameSource source, std::string*) override {
    running_ = true;
    thread_ = std::thread([this, source = std::move(source)] {
      std::vector<std::int16_t> frame(kVoiceFrameSamples);
      auto next = Clock::now();
      bool loud = false;
      while (running_) {
        // Cleared first, so a source that writes nothing counts as silence and not as the previous
        // frame again.
        std::fill(frame.begin(), frame.end(), std::int16_t{0});
        source(frame);
        double sum = 0;
        for (auto s : frame) sum += static_cast<double>(s) * s;
        // A full frame of the click has an RMS of about 12000 / 1.41 = 8,500, well over this
        // threshold. Only the step from quiet to loud is recorded, giving one arrival for an
        // unbroken burst.
        const bool now = std::sqrt(sum / frame.size()) > 1000;
        if (now && !loud) {
          std::lock_guard lock(mutex);
          arrivals.push_back(Clock::now());
        }
        loud = now;
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
    });
    return true;
  }
  void Stop() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  ~ListeningPlayback() override { Stop(); }
  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
};

void MouthToEar(benchmark::State& state) {
  namespace asio = boost::asio;
  asio::io_context ioc;
  server::SystemWallClock clock;
  server::VoiceRelay relay(ioc, clock, server::VoiceTokenSigner(kSecret), "127.0.0.1", 0);
  relay.Start();
  std::thread network([&] {
    // Keeps run() from returning while the relay has nothing pending; only ioc.stop() below ends
    // this thread.
    auto guard = asio::make_work_guard(ioc);
    ioc.run();
  });
  server::VoiceTokenSigner signer(kSecret);
  auto engineFor = [&](const std::string& account, std::unique_ptr<VoiceCapture> capture,
                       std::unique_ptr<VoicePlayback> playback) {
    VoiceEngineOptions o;
    o.relayHost = "127.0.0.1";
    o.relayPort = relay.Port();
    o.token = signer.Issue({account, "bench", "ROOM", clock.NowSeconds() + 3600});
    o.sessionKey = signer.SessionKeyOf(o.token);
    return std::make_unique<VoiceEngine>(o, std::move(capture), std::move(playback),
                                         [](std::function<void()>) {}, VoiceEngineEvents{});
  };
  for (auto _ : state) {
    auto playback = std::make_unique<ListeningPlayback>();
    // Taken before the move, since the recorded times are read after the engine has received the
    // device. The engine must therefore outlive that reading.
    ListeningPlayback* ear = playback.get();
    auto listener = engineFor("00000000000000BB", nullptr, std::move(playback));
    listener->Start(nullptr);
    // Gives the listener time to join the room before the speaker's first click.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto capture = std::make_unique<ClickCapture>();
    ClickCapture* mouth = capture.get();
    auto speaker = engineFor("00000000000000AA", std::move(capture), nullptr);
    speaker->Start(nullptr);
    // Long enough for about six clicks, the last starting near 4.5 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    speaker->Stop();
    listener->Stop();
    std::vector<double> latencies;
    {
      std::scoped_lock lock(mouth->mutex, ear->mutex);
      for (const auto& onset : mouth->onsets) {
        // Pairs each onset with the first later arrival, relying on arrivals being in time order.
        // With arrivals at 0.58 s and 1.38 s, an onset at 1.30 s skips the first and yields 80 ms.
        for (const auto& arrival : ear->arrivals) {
          if (arrival > onset) {
            latencies.push_back(std::chrono::duration<double, std::milli>(arrival - onset).count());
            break;
          }
        }
      }
    }
    // Leaves before the mean would divide by zero; the break still reaches the shutdown after the
    // loop.
    if (latencies.empty()) {
      state.SkipWithError("no click arrived");
      break;
    }
    double sum = 0, worst = 0;
    for (double l : latencies) sum += l, worst = std::max(worst, l);
    state.counters["clicks"] = static_cast<double>(latencies.size());
    state.counters["latency_ms_mean"] = sum / static_cast<double>(latencies.size());
    state.counters["latency_ms_max"] = worst;
  }
  relay.Stop();
  // Must come before the join: the work guard would otherwise keep the network thread running for
  // good.
  ioc.stop();
  network.join();
}
// One iteration already lasts over five seconds. The time column shows that whole run; the latency
// is in the counters.
BENCHMARK(MouthToEar)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zindle

BENCHMARK_MAIN();
