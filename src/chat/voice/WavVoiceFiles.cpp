/*
 * Reads and writes voice WAV files, and lets such files act as a microphone and a speaker. Each
 * Start first calls Stop, then runs a thread that Paced keeps to 20 ms steps. The capture fills
 * samples_ before its thread starts, and the playback saves written_ after its thread has ended,
 * so neither needs a lock; running_ is what tells the thread to end.
 */
#include "chat/voice/WavVoiceFiles.h"

#include <chrono>
#include <cstring>

#include "chat/voice/VoiceFormat.h"

namespace zindle {

namespace {

// Built byte by byte, so neither alignment nor the host's byte order matters: 80 3E 00 00 gives
// 0x3E80, which is 16000.
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Runs `step` every 20 ms until `running` is cleared, catching up after a late wake-up.
template <class Step>
void Paced(std::atomic<bool>& running, Step step) {
  auto next = std::chrono::steady_clock::now();
  while (running.load()) {
    step();
    // Counted from the planned time, not from now, so delays do not add up: after a first step of
    // 50 ms two more run at once, then the wait is until 60 ms.
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace

bool ReadVoiceWav(const std::string& path, std::vector<std::int16_t>& samples, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot read " + path);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0)
    return Fail(error, path + " is not a WAV file");
  bool haveFormat = false;
  for (std::size_t at = 12; at + 8 <= data.size();) {
    const std::uint32_t size = Le32(data.data() + at + 4);
    const std::size_t body = at + 8;
    // at + 8 is within the file here, so the subtraction cannot wrap.
    if (size > data.size() - body) return Fail(error, path + ": a chunk runs past the end of the file");
    if (std::memcmp(data.data() + at, "fmt ", 4) == 0 && size >= 16) {
      const auto format = Le16(data.data() + body);
      const auto channels = Le16(data.data() + body + 2);
      const auto rate = Le32(data.data() + body + 4);
      const auto bits = Le16(data.data() + body + 14);
      if (format != 1 || channels != 1 || rate != kVoiceSampleRate || bits != 16)
        return Fail(error, path + ": voice files are 16-bit PCM, mono, 16000 Hz");
      haveFormat = true;
    } else if (std::memcmp(data.data() + at, "data", 4) == 0) {
      if (!haveFormat) return Fail(error, path + ": the data comes before its format");
      // An odd last byte is dropped: 641 bytes give 320 samples.
      samples.resize(size / 2);
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(Le16(data.data() + body + 2 * i));
      return true;
    }
    // Chunks start at even offsets, and the size leaves out the padding byte: a body at 20 of size
    // 5 puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  return Fail(error, path + " holds no audio");
}

bool WriteVoiceWav(const std::string& path, const std::vector<std::int16_t>& samples, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Fail(error, "cannot write " + path);
  auto put32 = [&](std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
  };
  auto put16 = [&](std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    out.write(reinterpret_cast<const char*>(b), 2);
  };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file: 4 for WAVE, 24 for the format chunk
  // and 8 for the data header make 36. For 320 samples it is 676.
  put32(36 + bytes);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(1);
  put32(kVoiceSampleRate);
  put32(kVoiceSampleRate * 2);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(bytes);
  for (std::int16_t s : samples) put16(static_cast<std::uint16_t>(s));
  out.flush();
  if (!out) return Fail(error, "cannot write " + path);
  return true;
}

bool WavFileCapture::Start(FrameSink sink, std::string* error) {
  Stop();
  samples_.clear();
  if (!ReadVoiceWav(path_, samples_, error)) return false;
  running_ = true;
  thread_ = std::thread([this, sink = std::move(sink)] {
    std::size_t at = 0;
    std::vector<std::int16_t> frame(kVoiceFrameSamples);
    Paced(running_, [&] {
      // Past the end come zeros: with 400 samples the second frame holds 80 of them and 240 zeros.
      for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = at + i < samples_.size() ? samples_[at + i] : 0;
      at += frame.size();
      sink(frame);
    });
  });
  return true;
}

void WavFileCapture::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

bool WavFilePlayback::Start(FrameSource source, std::string* error) {
  Stop();
  // Opening the file now reports a bad path at Start; it also empties the file, which Stop fills
  // later.
  std::ofstream probe(path_, std::ios::binary | std::ios::trunc);
  if (!probe) {
    if (error) *error = "cannot write " + path_;
    return false;
  }
  written_.clear();
  running_ = true;
  thread_ = std::thread([this, source = std::move(source)] {
    std::vector<std::int16_t> frame(kVoiceFrameSamples);
    Paced(running_, [&] {
      // Cleared each time, so a source that fills nothing leaves silence, not the frame before.
      std::fill(frame.begin(), frame.end(), std::int16_t{0});
      source(frame);
      written_.insert(written_.end(), frame.begin(), frame.end());
    });
  });
  return true;
}

void WavFilePlayback::Stop() {
  // Only the Stop that ends a running playback writes, so the destructor's later call does not
  // write again. The join comes first, as written_ is complete only then.
  const bool wasRunning = running_.exchange(false);
  if (thread_.joinable()) thread_.join();
  if (wasRunning) WriteVoiceWav(path_, written_, nullptr);
}

}  // namespace zindle
