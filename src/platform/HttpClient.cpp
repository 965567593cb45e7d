/*
 * Sends HTTP and HTTPS requests without blocking the main loop. Send checks a request, wraps it in
 * a Session and posts that to the single network thread, where it resolves, connects, shakes hands
 * if TLS is used, writes and reads. Whatever ends a session goes through Complete, which posts the
 * result to the main loop; there the bookkeeping is undone before the callback runs. The alive
 * flag and the cancellation state have no lock, so Send, cancelling and destruction belong on the
 * main loop's thread.
 */
#include "platform/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "platform/MainLoop.h"

namespace zindle {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// ---------------------------------------------------------------------------------------------
// Url

namespace {

// The casts matter: std::tolower is undefined for a negative char other than EOF.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// Header names are tokens; values may not hold line breaks or NUL (they would split the request).
bool IsHeaderSafe(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == ':') return false;
  }
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

}  // namespace

// Cuts the text into scheme, authority and tail. With scheme "https", authority "game:8443" and
// tail "/a?b#c" the result is tls, host "game", port 8443 and target "/a?b". Spaces, control
// characters and non-ASCII bytes are refused first, since host and target are copied into the
// request head.
std::optional<Url> Url::Parse(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return std::nullopt;
  }
  Url url;
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const auto scheme = text.substr(0, sep);
  if (IEquals(scheme, "http")) {
    url.tls = false;
  } else if (IEquals(scheme, "https")) {
    url.tls = true;
  } else {
    return std::nullopt;
  }
  auto rest = text.substr(sep + 3);
  const auto authorityEnd = rest.find_first_of("/?#");
  const auto authority = rest.substr(0, authorityEnd);
  auto tail = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
  // Everything before the first '/', '?' or '#' is the authority; user names and passwords in it
  // are not supported.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view portText;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // Stored without the brackets, as the resolver wants it; HostHeader puts them back.
    url.host = std::string(authority.substr(1, close - 1));
    boost::system::error_code ec;
    asio::ip::make_address_v6(url.host, ec);
    if (ec) return std::nullopt;
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
      if (portText.empty()) return std::nullopt;
    }
  } else {
    // The first colon splits. A second one ends up in portText, where the number check refuses it.
    const auto colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return std::nullopt;
    }
    if (url.host.empty() || !std::all_of(url.host.begin(), url.host.end(), IsHostChar)) return std::nullopt;
  }
  if (portText.empty()) {
    url.port = url.tls ? 443 : 80;
  } else {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    // from_chars stops at the first character that is no digit, so the end must be compared too:
    // "80a" parses as 80 but is refused, as are "0" and "65536".
    if (ec != std::errc{} || end != portText.data() + portText.size() || value == 0 || value > 65535) {
      return std::nullopt;
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  // The fragment is for the client alone and is not sent. A tail of only "#x" therefore becomes
  // empty and gives the target "/".
  if (const auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (tail.empty()) {
    url.target = "/";
  } else if (tail.front() == '?') {
    url.target = "/" + std::string(tail);
  } else {
    url.target = std::string(tail);
  }
  return url;
}

std::string Url::HostHeader() const {
  // A colon can only come from a bracketed IPv6 literal, because IsHostChar refuses it in names.
  const bool v6 = host.find(':') != std::string::npos;
  std::string h = v6 ? "[" + host + "]" : host;
  if (port != (tls ? 443 : 80)) h += ":" + std::to_string(port);
  return h;
}

std::string_view ToString(HttpError error) {
  switch (error) {
    case HttpError::None: return "none";
    case HttpError::InvalidRequest: return "invalid request";
    case HttpError::Resolve: return "host not found";
    case HttpError::Connect: return "connection failed";
    case HttpError::Tls: return "secure connection failed";
    case HttpError::Timeout: return "timed out";
    case HttpError::TooLarge: return "answer too large";
    case HttpError::Protocol: return "bad answer";
    case HttpError::Cancelled: return "cancelled";
  }
  return "unknown";
}

// The first match wins, ignoring case. A missing header and an empty one both give an empty
// string.
std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& h : headers) {
    if (IEquals(h.name, name)) return h.value;
  }
  return {};
}

// With exceptions off, a parse error comes back as a discarded value; an empty body is such an
// error.
std::optional<nlohmann::json> HttpResponse::Json() const {
  auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// ---------------------------------------------------------------------------------------------
// Sessions: one request on one connection, run entirely on the network thread.

namespace {

using Deliver = std::function<void(HttpResponse)>;

// Lets Send and the cancel callback handle plain and TLS sessions alike. Start and Abort must run
// on the network thread.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  virtual ~SessionBase() = default;
  virtual void Start() = 0;
  virtual void Abort(HttpError why, std::string message) = 0;
};

struct SessionSettings {
  Url url;
  http::request<http::string_body> request;
  std::chrono::steady_clock::duration timeout;
  std::size_t maxBody;
  std::size_t maxHeader;
};

// Every pending operation holds a shared_ptr to the session, which lives until the last handler
// has run. An operation that was cancelled still calls its handler, so each handler looks at
// finished_ before doing anything else.
template <class Stream>
class Session final : public SessionBase {
 public:
  template <class... StreamArgs>
  Session(asio::io_context& ioc, SessionSettings settings, Deliver deliver, StreamArgs&&... streamArgs)
      : resolver_(ioc),
        stream_(ioc, std::forward<StreamArgs>(streamArgs)...),
        timer_(ioc),
        settings_(std::move(settings)),
        deliver_(std::move(deliver)) {}

  void Start() override {
    // One timer covers the whole exchange, from the name lookup to the last byte of the body; it
    // is not restarted between steps.
    timer_.expires_after(settings_.timeout);
    timer_.async_wait([self = Self()](boost::system::error_code ec) {
      // Cancelling the timer in Complete also calls this, but with an error code; only a real
      // expiry has none.
      if (!ec) self->Abort(HttpError::Timeout, "no answer within the time limit");
    });
    resolver_.async_resolve(settings_.url.host, std::to_string(settings_.url.port),
                            [self = Self()](boost::system::error_code ec, tcp::resolver::results_type results) {
                              self->OnResolve(ec, std::move(results));
                            });
  }

  void Abort(HttpError why, std::string message) override {
    if (finished_) return;
    Finish(why, std::move(message));
  }

 private:
  std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }

  void OnResolve(boost::system::error_code ec, tcp::resolver::results_type results) {
    if (finished_) return;
    if (ec) return Finish(HttpError::Resolve, ec.message());
    // Given the whole result list, the connect tries the addresses in turn and fails only when
    // none answers.
    beast::get_lowest_layer(stream_).async_connect(
        results, [self = Self()](boost::system::error_code e, const tcp::endpoint&) { self->OnConnect(e); });
  }

  void OnConnect(boost::system::error_code ec) {
    if (finished_) return;
    if (ec) return Finish(HttpError::Connect, ec.message());
    beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), ec);
    // Has to be decided at compile time: the plain stream has no TLS handle or handshake to call.
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      const auto& host = settings_.url.host;
      boost::system::error_code addrEc;
      asio::ip::make_address(host, addrEc);
      // Server name indication is for names only, never for address literals.
      if (addrEc && !SSL_set_tlsext_host_name(stream_.native_handle(), host.c_str())) {
        return Finish(HttpError::Tls, "could not set the server name");
      }
      stream_.set_verify_mode(ssl::verify_peer);
      // verify_peer alone checks the certificate chain; this also ties the certificate to the
      // requested host. Both must be set before the handshake starts.
      stream_.set_verify_callback(ssl::host_name_verification(host));
      stream_.async_handshake(ssl::stream_base::client, [self = Self()](boost::system::error_code e) {
        if (self->finished_) return;
        if (e) return self->Finish(HttpError::Tls, e.message());
        self->Write();
      });
    } else {
      Write();
    }
  }

  void Write() {
    // The write refers to the request without copying it, so it stays in settings_ until the
    // handler runs.
    http::async_write(stream_, settings_.request, [self = Self()](boost::system::error_code ec, std::size_t) {
      if (self->finished_) return;
      if (ec) return self->Finish(HttpError::Protocol, "sending failed: " + ec.message());
      self->Read();
    });
  }

  void Read() {
    // A parser reads one message only, and its limits must be set before the first byte is parsed.
    parser_.emplace();
    parser_->body_limit(settings_.maxBody);
    parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(settings_.maxHeader, UINT32_MAX)));
    // The header first: the parser does not always hold a declared length against the body
    // limit when header and body arrive together, so the declared length is checked here.
    http::async_read_header(stream_, buffer_, *parser_, [self = Self()](boost::system::error_code ec, std::size_t) {
      if (self->finished_) return;
      if (ec) return self->ReadFailed(ec);
      // With a limit of 1000, a declared 1000 passes and 1001 is refused before the body is read.
      // A chunked answer declares no length; body_limit stops that one during the read.
      if (const auto length = self->parser_->content_length(); length && *length > self->settings_.maxBody) {
        return self->Finish(HttpError::TooLarge, "declared body of " + std::to_string(*length) + " bytes");
      }
      // Must use the same buffer_ as the header read, which may already have taken in the start of
      // the body.
      http::async_read(self->stream_, self->buffer_, *self->parser_,
                       [self](boost::system::error_code e, std::size_t) {
                         if (self->finished_) return;
                         if (e) return self->ReadFailed(e);
                         self->Succeed();
                       });
    });
  }

  void ReadFailed(boost::system::error_code ec) {
    if (ec == http::error::body_limit || ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      return Finish(HttpError::TooLarge, ec.message());
    }
    Finish(HttpError::Protocol, ec.message());
  }

  // Any complete answer counts as success here, 404 and 500 included; callers tell them apart by
  // status.
  void Succeed() {
    auto message = parser_->release();
    HttpResponse response;
    response.status = static_cast<int>(message.result_int());
    for (const auto& field : message) {
      response.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    response.body = std::move(message.body());
    Complete(std::move(response));
  }

  void Finish(HttpError why, std::string message) {
    HttpResponse response;
    response.error = why;
    response.errorMessage = std::move(message);
    Complete(std::move(response));
  }

  // finished_ is set first, so the handlers woken by the cancels and the close find it and return.
  // Socket errors are ignored because the socket may never have been opened.
  void Complete(HttpResponse response) {
    finished_ = true;
    timer_.cancel();
    resolver_.cancel();
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).socket().close(ignored);
    // Emptying deliver_ lets the result go out once at most and drops what it captured, even while
    // late handlers still hold the session.
    if (auto deliver = std::exchange(deliver_, {})) deliver(std::move(response));
  }

  tcp::resolver resolver_;
  Stream stream_;
  asio::steady_timer timer_;
  SessionSettings settings_;
  Deliver deliver_;
  beast::flat_buffer buffer_;
  std::optional<http::response_parser<http::string_body>> parser_;
  bool finished_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// HttpClient

struct HttpClient::Impl {
  // Declared first so that it outlives the sessions still held by the io_context.
  ssl::context tls{ssl::context::tls_client};
  asio::io_context ioc{1};
  // Keeps run() from returning while no request is under way.
  asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(ioc)};
  std::thread thread;
};

HttpClient::HttpClient(MainLoop& loop) : HttpClient(loop, Options{}) {}

HttpClient::HttpClient(MainLoop& loop, Options options)
    : loop_(loop), options_(std::move(options)), alive_(std::make_shared<bool>(true)), impl_(std::make_unique<Impl>()) {
  // Leaves TLS 1.2 and newer.
  impl_->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  impl_->tls.set_verify_mode(ssl::verify_peer);
  boost::system::error_code ec;
  if (options_.useSystemCaStore) impl_->tls.set_default_verify_paths(ec);
  if (!options_.extraCaPem.empty()) impl_->tls.add_certificate_authority(asio::buffer(options_.extraCaPem), ec);
  // Started last, when the TLS context is set up. The raw pointer holds because the destructor
  // joins the thread before impl_ goes.
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

// Clearing the flag first turns results already queued on the main loop into no-ops. Stopping
// drops running requests, whose callbacks are never called, and the join must come before impl_ is
// destroyed.
HttpClient::~HttpClient() {
  *alive_ = false;
  impl_->work.reset();
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

namespace {
// Shared between Send and the deliver function, because the registration id is known only after
// deliver has moved into the session.
struct Pending {
  HttpClient::Callback done;
  CancellationToken token;
  std::uint64_t registration = 0;
};
}  // namespace

void HttpClient::Send(HttpRequest request, Callback done, CancellationToken token) {
  if (token.IsCancelled()) return;
  auto pending = std::make_shared<Pending>(Pending{std::move(done), token, 0});
  ++inFlight_;

  // The answer always comes back through the main loop, also for requests that never left.
  Deliver deliver = [loop = &loop_, alive = alive_, pending, client = this](HttpResponse response) {
    loop->Post([alive, pending, client, response = std::move(response)]() mutable {
      // Must come before any use of `client`, which may be gone by now.
      if (!*alive) return;
      --client->inFlight_;
      pending->token.Unregister(pending->registration);
      // The token is asked again, since it may have been cancelled after the answer was queued.
      if (pending->token.IsCancelled() || response.error == HttpError::Cancelled) return;
      auto cb = std::move(pending->done);
      if (cb) cb(std::move(response));
    });
  };
  // Uses `deliver` by reference, so it may be called only until that is moved into a session.
  auto fail = [&](std::string why) {
    HttpResponse response;
    response.error = HttpError::InvalidRequest;
    response.errorMessage = std::move(why);
    deliver(std::move(response));
  };

  auto url = Url::Parse(request.url);
  if (!url) return fail("not an absolute http(s) address");
  const auto verb = http::string_to_verb(request.method);
  if (verb == http::verb::unknown) return fail("unknown method");
  for (const auto& h : request.headers) {
    if (!IsHeaderSafe(h.name, h.value)) return fail("header with a line break or a bad name");
  }

  SessionSettings settings;
  settings.url = *url;
  settings.request.method(verb);
  settings.request.target(url->target);
  settings.request.version(11);
  settings.request.set(http::field::host, url->HostHeader());
  settings.request.set(http::field::user_agent, options_.userAgent);
  settings.request.set(http::field::connection, "close");
  // set() replaces, so a caller's header overrides the defaults above, and of two with the same
  // name the last stays.
  for (const auto& h : request.headers) settings.request.set(h.name, h.value);
  settings.request.body() = std::move(request.body);
  // Needs the final body, from which it works out Content-Length.
  settings.request.prepare_payload();
  const double seconds = request.timeoutSeconds > 0 ? request.timeoutSeconds : options_.defaultTimeoutSeconds;
  settings.timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  settings.maxBody = request.maxResponseBytes > 0 ? request.maxResponseBytes : options_.maxResponseBytes;
  settings.maxHeader = options_.maxHeaderBytes;

  std::shared_ptr<SessionBase> session;
  if (url->tls) {
    session = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(impl_->ioc, std::move(settings),
                                                                              std::move(deliver), impl_->tls);
  } else {
    session = std::make_shared<Session<beast::tcp_stream>>(impl_->ioc, std::move(settings), std::move(deliver));
  }

  if (token.CanBeCancelled()) {
    // Weak, so that a long-lived token does not keep a finished session in memory. The callback
    // runs wherever Cancel is called and therefore posts the abort to the network thread.
    std::weak_ptr<SessionBase> weakSession = session;
    pending->registration = token.Register([weakSession, alive = alive_, impl = impl_.get()] {
      if (!*alive) return;
      asio::post(impl->ioc, [weakSession] {
        if (auto s = weakSession.lock()) s->Abort(HttpError::Cancelled, "cancelled");
      });
    });
  }
  // Queued before Send returns, so a cancel that follows on the same thread places its Abort
  // behind Start.
  asio::post(impl_->ioc, [session] { session->Start(); });
}

void HttpClient::SendJson(std::string method, std::string url, const nlohmann::json& body,
                          std::vector<HttpHeader> headers, Callback done, CancellationToken token) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  // Added after the caller's headers, so these values win when Send sets them in order.
  request.headers.push_back({"Accept", "application/json"});
  // A null body means no body at all, not the text "null".
  if (!body.is_null()) {
    request.headers.push_back({"Content-Type", "application/json"});
    // Invalid UTF-8 is replaced; the default handler would throw.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  Send(std::move(request), std::move(done), std::move(token));
}

}  // namespace zindle
