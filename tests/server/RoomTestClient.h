#pragma once
// A small WebSocket client of the room service for the tests: one connection, every wait bounded
// by a timeout, frames decoded with the same codec the game uses.
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "online/protocol/RoomProtocol.h"

namespace zindle::server::test {

using namespace std::chrono_literals;

class RoomTestClient {
 public:
  // Connects and upgrades to the room service. `receiveBuffer` > 0 sets the socket's receive
  // buffer before connecting (a small one makes a slow reader).
  explicit RoomTestClient(std::uint16_t port, int receiveBuffer = 0);
  ~RoomTestClient();
  RoomTestClient(const RoomTestClient&) = delete;
  RoomTestClient& operator=(const RoomTestClient&) = delete;

  std::uint32_t Send(online::RoomMessage message);  // answers the request id it used

  // From now on, a join that the service answers with a redirect is followed as the client
  // library does: the connection moves to the node named, says Hello there with the same ticket
  // and asks again with the join token, under the same request id. A random join sent to a room
  // that filled before the directory knew is asked again where the client now is. Only the
  // answer of the followed join is seen.
  void FollowRedirects() { followRedirects_ = true; }
  std::uint16_t Port() const { return port_; }
  void SendRaw(const std::string& bytes, bool binary = true);

  // The next frame, or none when `timeout` passes first or the connection ended (see Closed()).
  std::optional<online::Frame> Next(std::chrono::milliseconds timeout = 5s);
  // Reads until a frame of type T arrives (other frames are kept in Skipped()); throws on timeout.
  template <class T>
  T Expect(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      auto frame = Next(left);
      if (!frame) break;
      if (auto* m = std::get_if<T>(&frame->message)) return std::move(*m);
      skipped_.push_back(std::move(*frame));
    }
    throw std::runtime_error(std::string("no frame of the expected type arrived") + (closed_ ? " (closed)" : ""));
  }
  // Nothing arrives within `quiet`.
  bool Silent(std::chrono::milliseconds quiet = 300ms);
  // Reads until the connection ends; answers the close code (0: ended without a close frame), or
  // none when it is still open after `timeout`.
  std::optional<int> WaitClosed(std::chrono::milliseconds timeout = 5s);
  bool Closed() const { return closed_; }
  const std::string& CloseText() const { return closeText_; }
  std::vector<online::Frame>& Skipped() { return skipped_; }

  // Cuts the TCP connection without a close handshake (a lost connection).
  void Drop();

  // Helpers for the common steps; each throws when the answer is not the expected one.
  online::Welcome Hello(const std::string& ticket, const std::string& version = "12");
  online::JoinedRoom Create(const std::string& name, const online::RoomOptions& options,
                            online::Properties roomProperties = {}, online::Properties memberProperties = {});
  online::JoinedRoom Join(const std::string& name, online::Properties memberProperties = {});
  // The failure code of a request answered with a Result.
  online::ResultCode ResultOf(online::RoomMessage message);

 private:
  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;
  bool RunFor(std::chrono::milliseconds timeout, bool& done);
  void Connect(std::uint16_t port);
  std::optional<online::Frame> ReadFrame(std::chrono::milliseconds timeout);
  void SendAs(std::uint32_t id, online::RoomMessage message);
  // Follows `redirect` for the join sent as `id`.
  void Follow(std::uint32_t id, const online::Redirect& redirect);

  struct PendingJoin {
    online::RoomMessage asked;
    bool redirected = false;
    int retriesLeft = 3;
  };

  boost::asio::io_context ioc_;
  std::unique_ptr<Stream> ws_;
  int receiveBuffer_ = 0;
  std::uint16_t port_ = 0;
  bool followRedirects_ = false;
  std::string ticket_;
  std::string version_;
  std::map<std::uint32_t, PendingJoin> joins_;  // joins that may be redirected, until answered
  boost::beast::flat_buffer buffer_;
  std::vector<online::Frame> skipped_;
  std::uint32_t nextRequest_ = 1;
  bool closed_ = false;
  int closeCode_ = 0;
  std::string closeText_;
  bool readPending_ = false;
  bool readDone_ = false;
  boost::beast::error_code readError_;
};

}  // namespace zindle::server::test
