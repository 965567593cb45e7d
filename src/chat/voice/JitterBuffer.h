#pragma once
// The frames of one speaker between the network and the speaker: held until a few have arrived
// (so that late ones still make it), handed out one per 20 ms in sequence order. A missing frame
// is rebuilt from the next one's redundancy when that one is there, concealed otherwise; after a
// few concealed frames in a row the speaker has stopped and playout waits to fill up again. Late,
// duplicate and excess frames are dropped, so the buffer never grows past its bound.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace zindle {

class JitterBuffer {
 public:
  struct Options {
    std::size_t targetFrames = 2;  // frames held before playout starts (40 ms)
    std::size_t maxFrames = 50;
    int maxConcealed = 5;  // concealed frames in a row before playout stops
  };
  enum class Kind { None, Packet, FromNext, Conceal };
  struct Out {
    Kind kind = Kind::None;
    std::vector<std::uint8_t> packet;
  };
  struct Counters {
    std::uint64_t played = 0, recovered = 0, concealed = 0, late = 0, dropped = 0;
  };

  JitterBuffer() = default;
  explicit JitterBuffer(Options options) : options_(options) {}

  void Push(std::uint32_t seq, std::vector<std::uint8_t> packet);
  Out Pop();

  bool playing() const { return playing_; }
  std::size_t Depth() const { return frames_.size(); }
  const Counters& counters() const { return counters_; }

 private:
  Options options_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> frames_;
  bool playing_ = false;
  std::uint32_t next_ = 0;
  int concealed_ = 0;
  Counters counters_;
};

}  // namespace zindle
