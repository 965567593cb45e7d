#pragma once
// BackendTransport: how the backend client reaches the service. One call is a POST of a JSON
// object to an operation's path, with the session ticket when there is one; the answer comes back
// on the main thread as the answer's JSON or a BackendError. Downloads of pictures go through the
// same object but to any address and without the ticket. HttpBackendTransport is the real one;
// tests put a fake in its place.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Cancellation.h"

namespace zindle {

class HttpClient;

enum class BackendErrorCode {
  ServiceUnavailable,  // no answer (no connection, time-out, broken answer) or a server-side failure
  NotAuthorized,       // the ticket is missing, invalid or expired
  Rejected,            // the service refused the request (bad input, conflict, not found)
  RateLimited,         // too many requests; try again later
  NoDeviceId,          // the device identity could not be read
};

struct BackendError {
  BackendErrorCode code = BackendErrorCode::ServiceUnavailable;
  int httpStatus = 0;     // 0 when no answer arrived
  std::string error;      // the service's error word ("InsufficientFunds", ...), or empty
  std::string message;    // readable cause, for logs; never holds a ticket
  nlohmann::json details; // the whole error answer, when there was one

  // Worth sending again unchanged: nothing said the request itself was wrong.
  bool Retryable() const {
    return code == BackendErrorCode::ServiceUnavailable || code == BackendErrorCode::RateLimited;
  }
};

struct BackendReply {
  std::optional<BackendError> error;  // none: success, `data` holds the answer
  nlohmann::json data;
  bool ok() const { return !error; }
};

struct DownloadResult {
  bool ok = false;
  std::string bytes;
  std::string error;
};

class BackendTransport {
 public:
  using Done = std::function<void(BackendReply)>;
  virtual ~BackendTransport() = default;
  // `path` is an operation such as "/login"; an empty ticket sends none.
  virtual void Call(const std::string& path, nlohmann::json body, const std::string& ticket, Done done,
                    CancellationToken token) = 0;
  virtual void Download(const std::string& url, std::function<void(DownloadResult)> done, CancellationToken token) = 0;
};

// Maps an HTTP answer (status, body) to a reply, as the service words its errors:
// {"error": word, "message": text}.
BackendReply ReplyFromHttp(int status, const std::string& body);

class HttpBackendTransport final : public BackendTransport {
 public:
  struct Options {
    double callTimeoutSeconds = 15.0;
    std::size_t maxAnswerBytes = 1u << 20;
    double downloadTimeoutSeconds = 20.0;
    std::size_t maxDownloadBytes = 4u << 20;
  };
  // baseUrl: the service's address, e.g. "http://127.0.0.1:8420" (no trailing slash needed).
  HttpBackendTransport(HttpClient& http, std::string baseUrl, Options options);
  HttpBackendTransport(HttpClient& http, std::string baseUrl);

  void Call(const std::string& path, nlohmann::json body, const std::string& ticket, Done done,
            CancellationToken token) override;
  void Download(const std::string& url, std::function<void(DownloadResult)> done, CancellationToken token) override;

  const std::string& BaseUrl() const { return baseUrl_; }

 private:
  HttpClient& http_;
  std::string baseUrl_;
  Options options_;
};

}  // namespace zindle
