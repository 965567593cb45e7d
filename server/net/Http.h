#pragma once
// The HTTP types every service of zindle-server shares, and the JSON answers they build.
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zindle::server {

namespace http = boost::beast::http;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// Beast's own string_view as a standard one.
inline std::string_view View(boost::beast::string_view s) { return {s.data(), s.size()}; }

// What a handler may know about the connection a request came on.
struct RequestContext {
  std::string remoteAddress;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&, const RequestContext&)>;

// Takes over a connection whose request asked for a protocol upgrade (WebSocket). The stream and
// the request that asked are handed over; the HTTP session is done with the connection.
using UpgradeHandler = std::function<void(boost::beast::tcp_stream stream, HttpRequest request, RequestContext ctx)>;
// The same for a connection that speaks TLS (the listener was given a certificate): the TLS stream,
// its handshake done, is handed over.
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using TlsUpgradeHandler = std::function<void(TlsStream stream, HttpRequest request, RequestContext ctx)>;

// A JSON answer with the given status. Every answer of the services is JSON.
HttpResponse JsonResponse(http::status status, const nlohmann::json& body, unsigned version = 11);

// {"error": code, "message": message}: `code` is a stable word a client can switch on, the message
// is for people.
HttpResponse ErrorResponse(http::status status, std::string_view code, std::string_view message, unsigned version = 11);

}  // namespace zindle::server
