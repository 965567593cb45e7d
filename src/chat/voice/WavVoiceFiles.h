#pragma once
// Voice from and to WAV files (16-bit PCM, mono, 16 kHz), paced like a device: the capture hands
// over a frame of the file every 20 ms, then silence; the playback writes every frame it is given
// every 20 ms, silence included, so the file's time line is the session's.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "chat/voice/VoiceAudioDevices.h"

namespace zindle {

// The samples of a 16-bit mono 16 kHz PCM WAV file; false with the reason otherwise.
bool ReadVoiceWav(const std::string& path, std::vector<std::int16_t>& samples, std::string* error);
bool WriteVoiceWav(const std::string& path, const std::vector<std::int16_t>& samples, std::string* error);

class WavFileCapture final : public VoiceCapture {
 public:
  explicit WavFileCapture(std::string path) : path_(std::move(path)) {}
  ~WavFileCapture() override { Stop(); }
  bool Start(FrameSink sink, std::string* error) override;
  void Stop() override;

 private:
  std::string path_;
  std::vector<std::int16_t> samples_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

class WavFilePlayback final : public VoicePlayback {
 public:
  explicit WavFilePlayback(std::string path) : path_(std::move(path)) {}
  ~WavFilePlayback() override { Stop(); }
  bool Start(FrameSource source, std::string* error) override;
  // Writes the file.
  void Stop() override;

 private:
  std::string path_;
  std::vector<std::int16_t> written_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace zindle
