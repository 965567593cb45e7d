#pragma once
// Speech detection by frame energy: a frame louder than the threshold starts speech, and speech
// lasts until the frames have stayed below it for the hang-over, so short pauses between words do
// not switch the speaking indicator off and on.
#include <cstdint>
#include <span>

namespace zindle {

class SpeechDetector {
 public:
  struct Result {
    bool speaking = false;
    bool changed = false;
    double energy = 0;      // RMS of the frame, 0..1
    std::uint8_t level = 0;  // the frame's level in dB, -60..0 dBFS mapped to 0..255
  };

  explicit SpeechDetector(double thresholdDb = -40, int hangoverFrames = 15)
      : thresholdDb_(thresholdDb), hangoverFrames_(hangoverFrames) {}

  Result Process(std::span<const std::int16_t> frame);
  bool speaking() const { return speaking_; }
  void Reset();

  static double Rms(std::span<const std::int16_t> frame);
  static double ToDb(double rms);

 private:
  double thresholdDb_;
  int hangoverFrames_;
  bool speaking_ = false;
  int quietFrames_ = 0;
};

}  // namespace zindle
