/*
 * Puts a WebSocket frame header in front of a message, and finds the message again from the length
 * code in the second byte.
 */
#include "server/rooms/BatchedWriteStream.h"

namespace zindle::server {

std::string WireFrame(std::string_view message) {
  std::string frame;
  // The longest header is 10 bytes: two, plus an eight-byte length.
  frame.reserve(message.size() + 10);
  frame.push_back(static_cast<char>(0x82));  // final, binary
  const std::uint64_t n = message.size();
  if (n < 126) {
    frame.push_back(static_cast<char>(n));
  } else if (n <= 0xffff) {
    frame.push_back(static_cast<char>(126));
    // High byte first: a length of 300 is sent as 1, 44.
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n & 0xff));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((n >> shift) & 0xff));
  }
  frame.append(message);
  return frame;
}

std::string_view WireMessage(std::string_view frame) {
  if (frame.size() < 2) return {};
  const auto length = static_cast<unsigned char>(frame[1]) & 0x7f;
  const std::size_t header = length == 127 ? 10 : length == 126 ? 4 : 2;
  // The view points into the frame, which must outlive it.
  return frame.size() < header ? std::string_view{} : frame.substr(header);
}

}  // namespace zindle::server
