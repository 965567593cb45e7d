#pragma once
// HttpClient: HTTP/1.1 requests (plain or TLS) on a network thread of its own, with every answer
// delivered on the main loop. The game's services talk JSON to our server through it, and the
// picture loader downloads images with it.
//
// Contract:
//  - Send is called on the main thread. The request runs on the client's own io_context thread;
//    its completion is posted with MainLoop::Post and so runs on the main thread, exactly once,
//    unless the request's cancellation token was cancelled or the client was destroyed first, in
//    which case the callback is never called.
//  - Every request has a deadline (resolve, connect, TLS handshake, write and read together) and
//    a bound on the size of the answer's header and body; exceeding either ends the request with
//    an error, never with a partial body.
//  - TLS connections verify the server's certificate chain and host name.
//  - Each request uses its own connection ("Connection: close"); nothing is shared between them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Cancellation.h"

namespace zindle {

class MainLoop;

// An absolute http:// or https:// address split into what a request needs.
struct Url {
  bool tls = false;
  std::string host;    // without brackets for an IPv6 literal
  std::uint16_t port = 0;
  std::string target;  // path and query, starting with '/'; the fragment is dropped

  // Parses an absolute http(s) address; no value for anything else (relative, other schemes,
  // user info, bad ports, control characters or blanks).
  static std::optional<Url> Parse(std::string_view text);
  // The host as it goes into a Host header (IPv6 in brackets, port when not the default).
  std::string HostHeader() const;
};

enum class HttpError {
  None = 0,
  InvalidRequest, // the address did not parse, or a header would split the request
  Resolve,        // the host name could not be resolved
  Connect,        // no connection (refused, unreachable)
  Tls,            // handshake or certificate verification failed
  Timeout,        // the deadline passed
  TooLarge,       // the answer's header or body exceeded its bound
  Protocol,       // the answer was not valid HTTP, or the connection broke mid-way
  Cancelled,      // only seen internally: cancelled requests are never called back
};

std::string_view ToString(HttpError error);

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
  // 0 or less: the client's defaults.
  double timeoutSeconds = 0;
  std::size_t maxResponseBytes = 0;
};

struct HttpResponse {
  HttpError error = HttpError::None;
  std::string errorMessage;  // a readable cause when error is set
  int status = 0;            // the HTTP status when an answer arrived
  std::vector<HttpHeader> headers;
  std::string body;

  // An answer arrived (whatever its status).
  bool Arrived() const { return error == HttpError::None; }
  // An answer arrived with a 2xx status.
  bool Ok() const { return Arrived() && status >= 200 && status < 300; }
  // The first header of that name (case-insensitive), or empty.
  std::string Header(std::string_view name) const;
  // The body parsed as JSON; no value when it is not JSON.
  std::optional<nlohmann::json> Json() const;
};

class HttpClient {
 public:
  struct Options {
    double defaultTimeoutSeconds = 15.0;
    std::size_t maxResponseBytes = 1u << 20;  // body
    std::size_t maxHeaderBytes = 16u << 10;
    std::string userAgent = "zindle/1.0";
    // Extra trusted certificates (PEM) beyond the system's, for a private server's own CA.
    std::string extraCaPem;
    // Use the system's trusted certificates as well (on by default).
    bool useSystemCaStore = true;
  };
  using Callback = std::function<void(HttpResponse)>;

  HttpClient(MainLoop& loop, Options options);
  explicit HttpClient(MainLoop& loop);
  // Stops the network thread; requests in flight end without calling back.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Main thread only. Cancelling `token` aborts the request and drops its callback.
  void Send(HttpRequest request, Callback done, CancellationToken token = {});

  // A JSON request: sets Content-Type and Accept, serialises `body` (nothing for a null body).
  void SendJson(std::string method, std::string url, const nlohmann::json& body,
                std::vector<HttpHeader> headers, Callback done, CancellationToken token = {});

  const Options& GetOptions() const { return options_; }
  // Requests started and not yet called back (or dropped). Main thread only.
  std::size_t InFlight() const { return inFlight_; }

 private:
  struct Impl;
  MainLoop& loop_;
  Options options_;
  std::size_t inFlight_ = 0;
  std::shared_ptr<bool> alive_;  // read and cleared on the main thread only
  std::unique_ptr<Impl> impl_;
};

}  // namespace zindle
