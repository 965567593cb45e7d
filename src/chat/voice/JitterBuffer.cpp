/*
 * Reorders one speaker's packets by sequence number and decides for each playout tick what the
 * decoder should do. Push files packets in a sorted map; Pop follows next_, the number due now,
 * and moves it on by one for each frame it hands out. Both change the same unlocked state, so
 * callers must serialize them.
 */
#include "chat/voice/JitterBuffer.h"

namespace zindle {

void JitterBuffer::Push(std::uint32_t seq, std::vector<std::uint8_t> packet) {
  if ((playing_ && seq < next_) || frames_.count(seq)) {
    ++counters_.late;
    return;
  }
  // When full, the lowest number makes room, which is the frame closest to playout.
  if (frames_.size() >= options_.maxFrames) {
    frames_.erase(frames_.begin());
    ++counters_.dropped;
  }
  frames_.emplace(seq, std::move(packet));
}

JitterBuffer::Out JitterBuffer::Pop() {
  Out out;
  if (!playing_) {
    if (frames_.size() < options_.targetFrames) return out;
    playing_ = true;
    next_ = frames_.begin()->first;
    concealed_ = 0;
  }
  // A gap longer than concealment covers: the speaker went on after a pause, start there.
  if (!frames_.empty() && frames_.begin()->first > next_ + static_cast<std::uint32_t>(options_.maxConcealed))
    next_ = frames_.begin()->first;
  if (auto it = frames_.find(next_); it != frames_.end()) {
    out.kind = Kind::Packet;
    out.packet = std::move(it->second);
    frames_.erase(it);
    ++next_;
    concealed_ = 0;
    ++counters_.played;
    return out;
  }
  if (auto it = frames_.find(next_ + 1); it != frames_.end()) {
    out.kind = Kind::FromNext;
    out.packet = it->second;  // the next frame is still played itself
    ++next_;
    concealed_ = 0;
    ++counters_.recovered;
    return out;
  }
  if (frames_.empty() && concealed_ >= options_.maxConcealed) {
    playing_ = false;
    return out;
  }
  // With next_ at 10 and only 15 held, 10 to 13 are concealed, 14 is rebuilt from 15, then 15
  // plays.
  out.kind = Kind::Conceal;
  ++next_;
  ++concealed_;
  ++counters_.concealed;
  return out;
}

}  // namespace zindle
