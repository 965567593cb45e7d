// The write layer of room connections on a real loopback socket: its frames, read by an ordinary
// WebSocket client, arrive whole and in order with the WebSocket stream's own control frames,
// and a connection that breaks fails what waits instead of holding it. Frames handed over by
// other threads are written by those threads while the connection is idle and queued behind what
// waits while it is not, each thread's frames in its order.
#include "server/rooms/BatchedWriteStream.h"

#include <gtest/gtest.h>

#include "server/net/IoPool.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <atomic>
#include <chrono>
#include <map>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zindle::server {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct Side : std::enable_shared_from_this<Side> {
  explicit Side(tcp::socket socket) : ws(beast::tcp_stream(std::move(socket))) {}
  websocket::stream<BatchedWriteStream<beast::tcp_stream>> ws;
  std::size_t queued = 0;
  std::size_t written = 0;  // or dropped after a failure: every byte queued comes back once
  beast::error_code writeError;

  void Own() {
    ws.next_layer().SetOwner(weak_from_this(), [this](beast::error_code ec, std::size_t bytes) {
      written += bytes;
      if (ec) writeError = ec;
    });
  }
  void Queue(const std::string& message) {
    auto frame = std::make_shared<const std::string>(WireFrame(message));
    queued += frame->size();
    ws.next_layer().Queue(std::move(frame));
  }
};

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + n) % 26);
  return s;
}

class BatchedWriteStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    acceptor_.open(tcp::v4());
    acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    client_.connect(acceptor_.local_endpoint());
    server_ = std::make_shared<Side>(acceptor_.accept());
    server_->Own();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  void TearDown() override {
    work_.reset();
    ioc_.stop();
    thread_.join();
  }
  // Runs `f` on the server side's thread and waits for it.
  template <class F>
  void OnServer(F f) {
    std::promise<void> done;
    net::post(ioc_, [&] {
      f(*server_);
      done.set_value();
    });
    done.get_future().wait();
  }

  net::io_context ioc_;
  net::executor_work_guard<net::io_context::executor_type> work_ = net::make_work_guard(ioc_);
  tcp::acceptor acceptor_{ioc_};
  net::io_context clientContext_;
  tcp::socket client_{clientContext_};
  std::shared_ptr<Side> server_;
  std::thread thread_;
};

TEST_F(BatchedWriteStreamTest, FramesOfEveryLengthAndControlFramesArriveInTheOrderGiven) {
  std::promise<beast::error_code> accepted;
  net::post(ioc_, [&] { server_->ws.async_accept([&](beast::error_code ec) { accepted.set_value(ec); }); });
  websocket::stream<tcp::socket> client(std::move(client_));
  client.read_message_max(1 << 20);
  client.handshake("127.0.0.1", "/");
  ASSERT_FALSE(accepted.get_future().get());

  // Every length form of the header: 7 bits, 16 bits and 64 bits, at their edges.
  const std::vector<std::size_t> lengths{0, 1, 125, 126, 65535, 65536, 70000};
  std::size_t wireBytes = 0;
  OnServer([&](Side& s) {
    for (std::size_t n : lengths) {
      s.Queue(Pattern(n));
      wireBytes += WireFrame(Pattern(n)).size();
    }
    s.ws.async_ping("between", [](beast::error_code) {});
    s.Queue("after the ping");
    s.Queue("last");
    wireBytes += WireFrame("after the ping").size() + WireFrame("last").size();
    // Asked for while frames wait: the close frame still goes after them.
    s.ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
  });

  std::vector<std::string> seen;
  client.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::ping) seen.push_back("ping:" + std::string(payload));
  });
  beast::error_code ec;
  for (int i = 0; i < 20 && !ec; ++i) {
    beast::flat_buffer buffer;
    client.read(buffer, ec);
    if (!ec) seen.push_back(beast::buffers_to_string(buffer.data()));
  }
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(client.reason().code, websocket::close_code::normal);

  std::vector<std::string> expected;
  for (std::size_t n : lengths) expected.push_back(Pattern(n));
  expected.insert(expected.end(), {"ping:between", "after the ping", "last"});
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << "message " << i;
  OnServer([&](Side& s) { EXPECT_EQ(s.written, wireBytes); });
  EXPECT_EQ(WireMessage(WireFrame(Pattern(70000))), Pattern(70000));
}

TEST_F(BatchedWriteStreamTest, ABrokenConnectionDropsWhatIsQueuedAndFailsTheWaitingWrite) {
  std::promise<beast::error_code> accepted;
  net::post(ioc_, [&] { server_->ws.async_accept([&](beast::error_code ec) { accepted.set_value(ec); }); });
  websocket::stream<tcp::socket> client(std::move(client_));
  client.handshake("127.0.0.1", "/");
  ASSERT_FALSE(accepted.get_future().get());
  // The peer goes away at once (a reset), without reading.
  client.next_layer().set_option(net::socket_base::linger(true, 0));
  client.next_layer().close();

  const std::string big = Pattern(60000);
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {  // until a write fails (the reset arrives within a few)
    OnServer([&](Side& s) {
      for (int k = 0; k < 10; ++k) s.Queue(big);
      failed = static_cast<bool>(s.writeError);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(failed);
  std::promise<beast::error_code> ping;
  OnServer([&](Side& s) { s.ws.async_ping("", [&](beast::error_code ec) { ping.set_value(ec); }); });
  auto result = ping.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(result.get());
  // What was queued after the failure and never written is handed back too: nothing stays counted.
  OnServer([&](Side& s) { s.Queue(big); });
  bool idle = false;
  for (int i = 0; i < 200 && !idle; ++i) {
    OnServer([&](Side& s) { idle = s.ws.next_layer().Idle(); });
    if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(idle);
  OnServer([&](Side& s) { EXPECT_EQ(s.written, s.queued); });
}

TEST_F(BatchedWriteStreamTest, FramesFromOtherThreadsGoOutAtOnceOrBehindWhatWaitsInEachThreadsOrder) {
  std::promise<beast::error_code> accepted;
  net::post(ioc_, [&] { server_->ws.async_accept([&](beast::error_code ec) { accepted.set_value(ec); }); });
  websocket::stream<tcp::socket> client(std::move(client_));
  client.read_message_max(1 << 20);
  client.handshake("127.0.0.1", "/");
  ASSERT_FALSE(accepted.get_future().get());
  std::atomic<std::size_t> handed{0}, atOnce{0};
  OnServer([&](Side& s) {
    s.ws.next_layer().AllowDirectWrites(s.ws.next_layer().next_layer().socket().native_handle(),
                                        [&](std::size_t bytes) { atOnce += bytes; });
  });

  // Three threads hand over numbered frames while the connection's own thread queues its own;
  // every 40th frame is large, so that the socket's buffer fills (the client reads only once all
  // are handed over) and later frames must wait in the queue.
  constexpr int kThreads = 3, kFrames = 600;
  auto text = [](int source, int i) {
    std::string t = std::to_string(source) + ":" + std::to_string(i) + ":";
    return t + (i % 40 == 0 ? Pattern(60000) : Pattern(static_cast<std::size_t>(i % 50)));
  };
  // Idle: a frame from another thread (this one, not a pool's) is written at once, by that thread.
  const auto first = std::make_shared<const std::string>(WireFrame(text(9, 0)));
  EXPECT_TRUE(server_->ws.next_layer().WriteFromAnyThread(first));
  EXPECT_EQ(atOnce.load(), first->size());
  handed += first->size();
  // A pool thread hands over three in one handler: they go out after it, together, in order.
  IoPool pool(1);
  pool.Start();
  std::promise<std::size_t> pooled;
  net::post(pool.Next(), [&, keep = server_] {
    for (int i = 1; i <= 3; ++i) {
      auto frame = std::make_shared<const std::string>(WireFrame(text(9, i)));
      handed += frame->size();
      keep->ws.next_layer().WriteFromAnyThread(frame);
    }
    pooled.set_value(atOnce.load());  // nothing written yet: the write waits behind this handler
  });
  EXPECT_EQ(pooled.get_future().get(), first->size());
  std::vector<std::thread> threads;
  for (int t = 1; t <= kThreads; ++t) {
    threads.emplace_back([&, t, keep = server_] {
      for (int i = 0; i < kFrames; ++i) {
        auto frame = std::make_shared<const std::string>(WireFrame(text(t, i)));
        handed += frame->size();
        ASSERT_TRUE(keep->ws.next_layer().WriteFromAnyThread(frame));
      }
    });
  }
  for (int i = 0; i < kFrames; ++i) OnServer([&](Side& s) { s.Queue(text(0, i)); });
  for (auto& t : threads) t.join();

  std::map<int, int> next;  // source -> the number its next frame must have
  for (int n = 0; n < (kThreads + 1) * kFrames + 4; ++n) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    client.read(buffer, ec);
    ASSERT_FALSE(ec) << "frame " << n << ": " << ec.message();
    const std::string got = beast::buffers_to_string(buffer.data());
    const int source = std::stoi(got);
    const int i = std::stoi(got.substr(got.find(':') + 1));
    ASSERT_EQ(i, next[source]) << "source " << source;
    ASSERT_EQ(got, text(source, i));
    ++next[source];
  }
  // Every byte is written once, at once or from the queue.
  bool idle = false;
  for (int i = 0; i < 200 && !idle; ++i) {
    OnServer([&](Side& s) { idle = s.ws.next_layer().Idle(); });
    if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(idle);
  OnServer([&](Side& s) {
    // Whoever writes a queued frame (this thread or another) counts it, once.
    EXPECT_EQ(s.written + atOnce.load(), s.queued + handed.load());
    // Once ended, nothing is written from another thread any more.
    s.ws.next_layer().EndDirectWrites();
  });
  EXPECT_FALSE(server_->ws.next_layer().WriteFromAnyThread(std::make_shared<const std::string>(WireFrame("x"))));
}

}  // namespace
}  // namespace zindle::server
