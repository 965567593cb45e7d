/*
 * Sends JSON calls and plain downloads through the caller's HttpClient and turns each outcome into
 * a single result value for `done`. Call posts a body, and its completion passes an answer that
 * arrived to ReplyFromHttp, which sorts it by status and content. A call that got no answer
 * becomes an error with status 0 instead. Download skips that mapping and gives back raw bytes or
 * an error text.
 */
#include "backend/BackendTransport.h"

#include "platform/HttpClient.h"

namespace zindle {

BackendReply ReplyFromHttp(int status, const std::string& body) {
  BackendReply reply;
  // With exceptions off, a body that is not JSON, an empty one included, parses to a discarded
  // value, for which is_object() is false.
  auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (status >= 200 && status < 300) {
    if (json.is_object()) {
      reply.data = std::move(json);
      return reply;
    }
    // The status is kept, so a 200 with the body "[]" reports httpStatus 200 and still counts as
    // Retryable().
    reply.error = BackendError{BackendErrorCode::ServiceUnavailable, status, {}, "the answer is not a JSON object", {}};
    return reply;
  }
  BackendError error;
  error.httpStatus = status;
  if (json.is_object()) {
    if (auto it = json.find("error"); it != json.end() && it->is_string()) error.error = it->get<std::string>();
    if (auto it = json.find("message"); it != json.end() && it->is_string()) error.message = it->get<std::string>();
    // Moved last, because both lookups above read from json.
    error.details = std::move(json);
  }
  if (error.message.empty()) error.message = "HTTP " + std::to_string(status);
  // 503 ends as ServiceUnavailable and is Retryable(); 404, like any other status below 500 not
  // picked out here, ends as Rejected and is not.
  if (status == 401) {
    error.code = BackendErrorCode::NotAuthorized;
  } else if (status == 429) {
    error.code = BackendErrorCode::RateLimited;
  } else if (status >= 500) {
    error.code = BackendErrorCode::ServiceUnavailable;
  } else {
    error.code = BackendErrorCode::Rejected;
  }
  reply.error = std::move(error);
  return reply;
}

HttpBackendTransport::HttpBackendTransport(HttpClient& http, std::string baseUrl)
    : HttpBackendTransport(http, std::move(baseUrl), Options{}) {}

// `http` is kept by reference and must outlive this object. Trailing slashes are cut so that
// joining a path such as "/login" gives one slash, not two.
HttpBackendTransport::HttpBackendTransport(HttpClient& http, std::string baseUrl, Options options)
    : http_(http), baseUrl_(std::move(baseUrl)), options_(options) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
}

void HttpBackendTransport::Call(const std::string& path, nlohmann::json body, const std::string& ticket, Done done,
                                CancellationToken token) {
  HttpRequest request;
  request.method = "POST";
  request.url = baseUrl_ + path;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  if (!ticket.empty()) request.headers.push_back({"Authorization", "Bearer " + ticket});
  // The replace handler swaps invalid UTF-8 for U+FFFD; the default handler would throw here.
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.timeoutSeconds = options_.callTimeoutSeconds;
  request.maxResponseBytes = options_.maxAnswerBytes;
  http_.Send(
      std::move(request),
      [done = std::move(done)](HttpResponse response) {
        // Without an answer there is no status to map, so the error is built here and keeps
        // httpStatus 0.
        if (!response.Arrived()) {
          BackendReply reply;
          reply.error = BackendError{BackendErrorCode::ServiceUnavailable, 0, {},
                                     std::string(ToString(response.error)) + ": " + response.errorMessage, {}};
          done(std::move(reply));
          return;
        }
        done(ReplyFromHttp(response.status, response.body));
      },
      std::move(token));
}

void HttpBackendTransport::Download(const std::string& url, std::function<void(DownloadResult)> done,
                                    CancellationToken token) {
  HttpRequest request;
  request.method = "GET";
  // The address is used as given, without baseUrl_.
  request.url = url;
  request.timeoutSeconds = options_.downloadTimeoutSeconds;
  request.maxResponseBytes = options_.maxDownloadBytes;
  http_.Send(
      std::move(request),
      [done = std::move(done)](HttpResponse response) {
        DownloadResult result;
        // `bytes` is filled only on success; an error answer's body is dropped and just its status
        // reported.
        if (!response.Arrived()) {
          result.error = std::string(ToString(response.error)) + ": " + response.errorMessage;
        } else if (!response.Ok()) {
          result.error = "HTTP " + std::to_string(response.status);
        } else {
          result.ok = true;
          result.bytes = std::move(response.body);
        }
        done(std::move(result));
      },
      std::move(token));
}

}  // namespace zindle
