// zindle-server with --tls-cert/--tls-key: the backend answers HTTPS and the room service speaks
// wss on the same port, with a certificate the test makes with openssl.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <fstream>

#include "online/protocol/RoomProtocol.h"
#include "server/backend/SessionTicket.h"
#include "tests/server/RoomTestClient.h"
#include "tests/server/TestSupport.h"

namespace zindle::server::test {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Runs one asynchronous step to its end, at most `timeout`; throws on failure or timeout.
template <class Start>
void Bounded(net::io_context& ioc, Start start, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  // These two locals outlive the handler's run because the loop below waits for it. The handler's
  // size argument has a default, so one handler serves reads and writes, which report a byte
  // count, and steps that report only an error.
  bool done = false;
  beast::error_code error;
  start([&](beast::error_code ec, std::size_t = 0) {
    done = true;
    error = ec;
  });
  // An io_context that ran out of work in an earlier step stays stopped, and run_one_for would
  // then return at once without running the handler.
  ioc.restart();
  // One deadline covers the whole step, however many handlers it runs inside: a TLS handshake with
  // several round trips still gets 10 seconds in all.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done && std::chrono::steady_clock::now() < deadline) ioc.run_one_for(deadline - std::chrono::steady_clock::now());
  if (!done) throw std::runtime_error("timed out");
  if (error) throw beast::system_error(error);
}

class TlsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cert_ = (dir_.Path() / "cert.pem").string();
    key_ = (dir_.Path() / "key.pem").string();
    // The certificate is self-signed and its key is left without a passphrase (-nodes), so the
    // server can load it unattended. The name localhost in it is the one Connect() checks.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
                                " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
                                key_ + " -out " + cert_ + " 2>/dev/null";
    // A failure here leaves SetUp before server_ is made, which is why TearDown tests the pointer.
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
    const auto secret = dir_.Path() / "secret";
    // The test signs its own ticket with the same 64 characters, so the two must stay equal. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // server starts.
    std::ofstream(secret) << std::string(64, 'c');
    ::chmod(secret.c_str(), 0600);
    server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
        "--data", (dir_.Path() / "data").string(), "--secret-file", secret.string(), "--tls-cert", cert_, "--tls-key", key_});
    server_->Start();
    // Being self-signed, the certificate is its own issuer: loading it as a trusted one lets
    // verify_peer accept this server.
    client_.load_verify_file(cert_);
    client_.set_verify_mode(ssl::verify_peer);
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  // A TLS connection to the server that checks the certificate and its name.
  std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> Connect() {
    auto stream = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(ioc_, client_);
    // The connection goes to an address, so the name has to be given twice before the handshake:
    // here for the server to see, and in the callback below to be matched against the certificate.
    SSL_set_tlsext_host_name(stream->native_handle(), "localhost");
    stream->set_verify_callback(ssl::host_name_verification("localhost"));
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), server_->Port());
    // `done` is captured by copy because the outer lambda returns before the connection completes.
    Bounded(ioc_, [&](auto done) { beast::get_lowest_layer(*stream).async_connect(endpoint, [done](beast::error_code ec) { done(ec); }); });
    Bounded(ioc_, [&](auto done) { stream->async_handshake(ssl::stream_base::client, [done](beast::error_code ec) { done(ec); }); });
    return stream;
  }

  TempDir dir_;
  std::string cert_, key_;
  std::unique_ptr<ServerProcess> server_;
  net::io_context ioc_;
  ssl::context client_{ssl::context::tls_client};
};

TEST_F(TlsServerTest, BackendAnswersHttpsAndRoomsSpeakWss) {
  {
    auto stream = Connect();
    http::request<http::empty_body> req(http::verb::get, "/health", 11);
    req.set(http::field::host, "localhost");
    Bounded(ioc_, [&](auto done) { http::async_write(*stream, req, done); });
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    Bounded(ioc_, [&](auto done) { http::async_read(*stream, buffer, res, done); });
    EXPECT_EQ(res.result(), http::status::ok);
  }

  // A second connection to the same port. Its TLS handshake is already done inside Connect(), so
  // the moved stream only needs the WebSocket handshake.
  beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(std::move(*Connect()));
  ws.binary(true);
  Bounded(ioc_, [&](auto done) { ws.async_handshake("localhost", online::kRoomServicePath, [done](beast::error_code ec) { done(ec); }); });
  const std::string ticket =
      TicketSigner(std::string(64, 'c')).Issue(TicketClaims{"00000000000000AB", "T1", std::time(nullptr) + 600});
  const std::string hello = online::EncodeFrame({1, online::Hello{ticket, "12"}}).bytes;
  Bounded(ioc_, [&](auto done) { ws.async_write(net::buffer(hello), done); });
  beast::flat_buffer buffer;
  Bounded(ioc_, [&](auto done) { ws.async_read(buffer, done); });
  // A flat_buffer keeps its bytes in one contiguous piece, so a single string_view covers the
  // whole message.
  const auto data = buffer.cdata();
  online::DecodedFrame answer = online::DecodeFrame(std::string_view(static_cast<const char*>(data.data()), data.size()));
  ASSERT_TRUE(answer.Ok()) << answer.error;
  auto* welcome = std::get_if<online::Welcome>(&answer.frame->message);
  ASSERT_NE(welcome, nullptr);
  // The hello carried no account beside the ticket, so this value shows that the server read it
  // out of the ticket.
  EXPECT_EQ(welcome->accountId, "00000000000000AB");

  // Plain WebSocket on the TLS port gets nowhere.
  EXPECT_ANY_THROW(RoomTestClient plain(server_->Port()));
}

}  // namespace
}  // namespace zindle::server::test
