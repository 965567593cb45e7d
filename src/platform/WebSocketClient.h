#pragma once
// WebSocketClient: WebSocket connections (ws:// or wss://) on a network thread of its own, with
// every event delivered on the main loop. The room client talks to the room service through it.
//
// Contract:
//  - Connect and every Connection operation are called on the main thread. The connection runs
//    on the client's io_context thread; its events are posted with MainLoop::Post and so run on
//    the main thread, in the order they happened.
//  - Per connection: onOpen at most once, then messages and pongs, then onClose exactly once
//    (also when the connection never opened). Nothing is called after the Connection handle or
//    the client is destroyed, or after Close(): a closed handle is silent.
//  - Opening has one deadline (resolve, connect, TLS handshake and the HTTP upgrade together).
//    An open connection that receives nothing (no message, no pong) for idleTimeoutSeconds is
//    closed with a Timeout; after half that quiet time the client pings by itself. Ping()
//    measures the round trip.
//  - A received message above maxMessageBytes ends the connection with TooLarge; a send that
//    would put more than maxQueuedBytes in the send queue ends it with QueueFull.
//  - wss verifies the server's certificate chain and host name, as HttpClient does.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zindle {

class MainLoop;

enum class WebSocketError {
  None = 0,     // closed as asked: by Close(), or by the peer with a normal close
  InvalidUrl,   // not an absolute ws:// or wss:// address
  Resolve,      // the host name could not be resolved
  Connect,      // no TCP connection (refused, unreachable)
  Tls,          // handshake or certificate verification failed
  Handshake,    // the HTTP upgrade was refused or malformed
  Timeout,      // opening took too long, or the open connection went silent
  TooLarge,     // a received message exceeded maxMessageBytes
  QueueFull,    // the send queue passed maxQueuedBytes
  Closed,       // the peer closed with a code other than normal (see WebSocketClose::code)
  Broken,       // the connection broke (reset, end of stream without a close, bad frame)
};

std::string_view ToString(WebSocketError error);

struct WebSocketClose {
  WebSocketError error = WebSocketError::None;
  int code = 0;           // the peer's close code, when it sent one
  std::string reason;     // the peer's close reason, when it sent one
  int httpStatus = 0;     // for Handshake: the status of the refused upgrade, when one came
  std::string message;    // a readable cause
};

class WebSocketClient {
 public:
  using Bytes = std::vector<std::uint8_t>;

  struct Options {
    double connectTimeoutSeconds = 10.0;
    double idleTimeoutSeconds = 0;               // 0: no idle limit
    std::size_t maxMessageBytes = 1u << 20;
    std::size_t maxQueuedBytes = 8u << 20;
    std::string userAgent = "zindle/1.0";
    std::string extraCaPem;                      // trusted beyond the system's certificates
    bool useSystemCaStore = true;
  };

  struct Handlers {
    std::function<void()> onOpen;
    // A whole message; `binary` tells a binary message from a text one.
    std::function<void(Bytes data, bool binary)> onMessage;
    // The answer to a Ping(): its round trip in seconds.
    std::function<void(double seconds)> onPong;
    std::function<void(WebSocketClose)> onClose;
  };

  struct State;  // one connection's state, shared with the network thread

  // A handle to one connection. Destroying it (or Close()) ends the connection and silences it.
  class Connection {
   public:
    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Queued in order; sent once the connection is open. False when closed (or never made).
    bool Send(Bytes data);
    bool SendText(std::string text);
    // One ping at a time: a ping asked for while one is unanswered is skipped (false).
    bool Ping();
    // A normal close (code 1000 unless given); no event follows, not even onClose.
    void Close(int code = 1000, std::string reason = {});
    // A normal close like Close(), whose end is told once through `closed` on the main loop:
    // when the peer has answered it, or the connection failed or ran out of time. Keep the
    // handle until then. False (and no call) when the connection had already ended.
    bool CloseThen(std::function<void()> closed, int code = 1000, std::string reason = {});
    // Open and not closed.
    bool IsOpen() const;
    // Connecting or open, not yet closed.
    bool IsActive() const;
    explicit operator bool() const { return static_cast<bool>(state_); }

   private:
    friend class WebSocketClient;
    explicit Connection(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  WebSocketClient(MainLoop& loop, Options options);
  explicit WebSocketClient(MainLoop& loop);
  // Stops the network thread; open connections end without calling back.
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Starts a connection to `url` (ws://host[:port]/path or wss://…). A bad address is reported
  // through onClose (InvalidUrl) on the next frame, like every other failure.
  Connection Connect(const std::string& url, Handlers handlers);

  const Options& GetOptions() const { return options_; }

 private:
  struct Impl;
  MainLoop& loop_;
  Options options_;
  std::shared_ptr<bool> alive_;  // read and cleared on the main thread only
  std::unique_ptr<Impl> impl_;
};

}  // namespace zindle
