#pragma once
// The layer under a room connection's WebSocket that does all of its writing. The session hands
// it whole frames, already framed for the wire and shared between every receiver of one message;
// the WebSocket stream above writes its own control frames (the handshake answer, pings, pongs,
// the close) through it as an ordinary next layer. Both go into one queue in the order they come.
// A write is started by a handler posted behind the work already queued, so that whatever
// arrives meanwhile, and whatever arrives while a write is in flight, goes out together: one
// gathered write for all the frames queued, not one system call per frame.
//
// Everything runs on the stream's executor (one thread, or a strand), except WriteFromAnyThread:
// on a plain connection, a frame handed over by another thread (a room's) is written by that
// thread at once when nothing of this connection is queued or being written, so a delivery needs
// no hand-over to the connection's own thread; else it is queued behind and written from there.
// The queue and the flags are under a lock for that. A write in flight keeps its owner (the
// session, whose member this layer is) alive through the weak pointer it was given.
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "server/net/IoPool.h"

namespace zindle::server {

// The bytes of one server-to-client WebSocket message: a binary, final, unmasked frame holding
// `message`.
std::string WireFrame(std::string_view message);
// The message inside a frame made by WireFrame.
std::string_view WireMessage(std::string_view frame);

template <class Next>
class BatchedWriteStream {
 public:
  using next_layer_type = Next;
  using executor_type = typename Next::executor_type;
  // Told after each write of the bytes of the session's own frames it took (not the WebSocket
  // stream's control frames), and of its error if it failed.
  using Written = std::function<void(boost::beast::error_code, std::size_t frameBytes)>;

  explicit BatchedWriteStream(Next&& next) : next_(std::move(next)) {}
  BatchedWriteStream(BatchedWriteStream&&) = default;

  Next& next_layer() { return next_; }
  const Next& next_layer() const { return next_; }
  executor_type get_executor() noexcept { return next_.get_executor(); }

  // Before any write: who a write in flight keeps alive, and whom it tells.
  void SetOwner(std::weak_ptr<void> owner, Written written) {
    owner_ = std::move(owner);
    written_ = std::move(written);
  }

  // Queues one frame of the session (made by WireFrame); it goes out with the next write, which
  // starts from a handler posted behind the work queued now.
  void Queue(std::shared_ptr<const std::string> frame) {
    std::unique_lock lock(*mutex_);
    queue_.push_back(Entry{std::move(frame), nullptr});
    if (!Schedule(lock)) Fail(boost::asio::error::operation_aborted);
  }
  // Queues a batch gathered already (by a handler that was itself posted) and starts the write
  // at once when none is in flight.
  template <class Frames>
  void QueueAndWrite(Frames& frames) {
    {
      std::lock_guard lock(*mutex_);
      for (auto& frame : frames) queue_.push_back(Entry{std::move(frame), nullptr});
    }
    Flush();
  }

  // From the owner's thread, on a plain connection: frames may be written from any thread
  // (`fd` is the socket's), until EndDirectWrites. `written` is told, on the writing thread, of
  // the bytes of frames written so.
  void AllowDirectWrites(int fd, std::function<void(std::size_t)> written) {
    std::lock_guard lock(*mutex_);
    if (error_) return;
    directFd_ = fd;
    writtenDirectly_ = std::move(written);
  }
  // From the owner's thread, before its socket may close: no other thread writes to it any more,
  // and what they left queued is written from here.
  void EndDirectWrites() {
    std::unique_lock lock(*mutex_);
    directFd_ = -1;
    if (!queue_.empty()) Schedule(lock);
  }
  // From any thread (the caller holds the owner): false when direct writes are not allowed (the
  // caller hands the frame over to the owner's thread itself). Else the frame is queued, and the
  // calling thread writes the queue once the work it has queued already is done (a thread of an
  // IoPool; any other writes at once) -- so every frame a busy room thread hands to this
  // connection meanwhile goes out in one write, and the owner's thread is never woken for it.
  // While the owner's thread has a write of its own on its way, the frame waits for that one.
  bool WriteFromAnyThread(const std::shared_ptr<const std::string>& frame) {
    std::unique_lock lock(*mutex_);
    if (directFd_ < 0) return false;
    queue_.push_back(Entry{frame, nullptr});
    if (writing_ || scheduled_ || directPosted_) return true;
    boost::asio::io_context* here = IoPool::ThisThreadContext();
    auto keep = owner_.lock();
    if (!here || !keep) {
      WriteDirectly(lock);
      return true;
    }
    directPosted_ = true;
    boost::asio::post(*here, [this, keep = std::move(keep)] {
      std::unique_lock relock(*mutex_);
      directPosted_ = false;
      WriteDirectly(relock);
    });
    return true;
  }

  // Nothing queued and nothing in flight.
  bool Idle() const {
    std::lock_guard lock(*mutex_);
    return !writing_ && !scheduled_ && queue_.empty();
  }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return next_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  // The WebSocket stream's own writes: copied into the queue, done once they are on the wire.
  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::beast::error_code, std::size_t)>(
        [this](auto&& h, const ConstBuffers& b) {
          using H = std::decay_t<decltype(h)>;
          auto bytes = std::make_shared<const std::string>(boost::beast::buffers_to_string(b));
          std::unique_lock lock(*mutex_);
          if (error_) {
            auto ex = boost::asio::get_associated_executor(h, get_executor());
            boost::asio::post(ex, [h = std::move(h), ec = error_]() mutable { h(ec, 0); });
            return;
          }
          queue_.push_back(Entry{std::move(bytes), std::make_unique<Done<H>>(std::move(h))});
          if (!Schedule(lock)) Fail(boost::asio::error::operation_aborted);
        },
        handler, buffers);
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void Complete(boost::beast::error_code ec, std::size_t bytes) = 0;
  };
  template <class H>
  struct Done final : Waiter {
    explicit Done(H&& h) : handler(std::move(h)) {}
    // Called from a completion on this stream's executor (the handler's own), never from an
    // initiating function.
    void Complete(boost::beast::error_code ec, std::size_t bytes) override { handler(ec, bytes); }
    H handler;
  };
  struct Entry {
    std::shared_ptr<const std::string> bytes;
    std::unique_ptr<Waiter> waiter;  // set for the WebSocket stream's own writes
  };

  // With the lock held: has a handler posted that starts the write, unless one is on its way or
  // a write is in flight. False when the owner is gone (the caller, once unlocked, fails what
  // waits).
  bool Schedule(std::unique_lock<std::mutex>& lock) {
    if (writing_ || scheduled_) return true;
    auto keep = owner_.lock();
    if (!keep) {
      lock.unlock();
      return false;
    }
    scheduled_ = true;
    boost::asio::post(next_.get_executor(), [this, keep = std::move(keep)] {
      {
        std::lock_guard relock(*mutex_);
        scheduled_ = false;
      }
      Flush();
    });
    return true;
  }

  void Flush() {
    std::unique_lock lock(*mutex_);
    if (writing_ || queue_.empty()) return;
    if (error_) {
      lock.unlock();
      return Fail(error_);
    }
    auto keep = owner_.lock();
    if (!keep) {
      lock.unlock();
      return Fail(boost::asio::error::operation_aborted);
    }
    writing_ = true;
    flight_.swap(queue_);
    lock.unlock();
    buffers_.clear();
    for (const Entry& e : flight_) buffers_.push_back(boost::asio::buffer(*e.bytes));
    auto onWritten =
        boost::asio::bind_executor(next_.get_executor(), [this, keep = std::move(keep)](boost::beast::error_code ec,
                                                                                          std::size_t) {
          std::vector<Entry> done;
          {
            std::lock_guard relock(*mutex_);
            writing_ = false;
            if (ec && !error_) {
              error_ = ec;
              directFd_ = -1;
            }
          }
          done.swap(flight_);
          std::size_t ownBytes = 0;
          for (Entry& e : done) {
            if (e.waiter) {
              e.waiter->Complete(ec, ec ? 0 : e.bytes->size());
            } else {
              ownBytes += e.bytes->size();
            }
          }
          done.clear();
          // Keep the buffers for the next write, unless a burst made them large.
          if (done.capacity() <= kKeptEntries && flight_.capacity() < done.capacity()) flight_.swap(done);
          if (buffers_.capacity() > kKeptEntries) std::vector<boost::asio::const_buffer>().swap(buffers_);
          if (written_) written_(ec, ownBytes);
          if (Failed()) return Fail(Failed());
          Flush();
        });
    // A plain connection is written on its socket: the WebSocket stream above keeps its own time
    // limits, so the TCP stream's (one timer for each operation) would only cost.
    if constexpr (std::is_same_v<Next, boost::beast::tcp_stream>) {
      boost::asio::async_write(next_.socket(), buffers_, std::move(onWritten));
    } else {
      boost::asio::async_write(next_, buffers_, std::move(onWritten));
    }
  }

  // The stream failed: everything queued is dropped, the waiting writes fail.
  void Fail(boost::beast::error_code ec) {
    std::vector<Entry> dropped;
    {
      std::lock_guard lock(*mutex_);
      if (!error_) error_ = ec;
      directFd_ = -1;
      dropped.swap(queue_);
    }
    std::size_t ownBytes = 0;
    for (Entry& e : dropped) {
      if (e.waiter) {
        auto waiter = std::move(e.waiter);
        boost::asio::post(next_.get_executor(), [w = std::move(waiter), ec]() mutable { w->Complete(ec, 0); });
      } else {
        ownBytes += e.bytes->size();
      }
    }
    if (ownBytes > 0 && written_) written_(ec, ownBytes);
  }

  // With the lock held, on a thread other than the owner's: writes what is queued with one
  // system call that never waits. What does not fit (or a write that fails) is left to the owner's
  // thread, which waits for the socket or finds the error.
  void WriteDirectly(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty() || writing_ || scheduled_) return;
    if (directFd_ < 0) {
      Schedule(lock);
      return;
    }
    std::array<iovec, kDirectBuffers> parts{};
    std::size_t count = 0;
    for (; count < queue_.size() && count < parts.size() && !queue_[count].waiter; ++count) {
      parts[count].iov_base = const_cast<char*>(queue_[count].bytes->data());
      parts[count].iov_len = queue_[count].bytes->size();
    }
    ssize_t n = -1;
    if (count > 0) {
      msghdr message{};
      message.msg_iov = parts.data();
      message.msg_iovlen = count;
      n = ::sendmsg(directFd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    std::size_t left = n > 0 ? static_cast<std::size_t>(n) : 0;
    const std::size_t written = left;
    std::size_t whole = 0;
    while (whole < count && left >= queue_[whole].bytes->size()) left -= queue_[whole++].bytes->size();
    if (whole < count && left > 0) {
      queue_[whole].bytes = std::make_shared<const std::string>(queue_[whole].bytes->substr(left));
    }
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(whole));
    if (written > 0 && writtenDirectly_) writtenDirectly_(written);
    if (!queue_.empty()) Schedule(lock);  // full, failed, or more than one call takes
  }

  boost::beast::error_code Failed() const {
    std::lock_guard lock(*mutex_);
    return error_;
  }

  static constexpr std::size_t kKeptEntries = 256;
  static constexpr std::size_t kDirectBuffers = 64;

  Next next_;
  std::weak_ptr<void> owner_;
  Written written_;
  // Under the lock: the queue, the flags, the error and the socket direct writes go to.
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  std::vector<Entry> queue_;   // waiting for the next write
  bool writing_ = false;
  bool scheduled_ = false;
  boost::beast::error_code error_;
  int directFd_ = -1;
  bool directPosted_ = false;  // a thread other than the owner's will write the queue
  std::function<void(std::size_t)> writtenDirectly_;
  // The owner's thread alone:
  std::vector<Entry> flight_;  // in the write in flight
  std::vector<boost::asio::const_buffer> buffers_;
};

// The WebSocket stream ends the connection through its next layer: this one has nothing of its
// own to end (the WebSocket stream's close frame was written before it asks).
template <class Next>
void teardown(boost::beast::role_type role, BatchedWriteStream<Next>& stream, boost::beast::error_code& ec) {
  using boost::beast::websocket::teardown;
  stream.EndDirectWrites();  // the socket closes at the end
  teardown(role, stream.next_layer(), ec);
}

template <class Next, class Handler>
void async_teardown(boost::beast::role_type role, BatchedWriteStream<Next>& stream, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  stream.EndDirectWrites();  // the socket closes at the end
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

}  // namespace zindle::server
