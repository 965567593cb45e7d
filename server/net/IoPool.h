#pragma once
// Threads that each run an io_context of their own. Whatever is started on one of them (a
// connection's reads, writes and handlers) stays on that one thread: it needs no strand, and a
// completion never has to wake another thread. A handler that throws is logged and its thread
// goes back to serving (the work of the handler that threw is dropped with it).
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace zindle::server {

// An io_context whose queued work can be dropped before it is destroyed (asio keeps that step,
// the first half of its destructor, protected). Objects that hold timers or sockets of the
// context may then still be destroyed before the context itself.
class IoContext : public boost::asio::io_context {
 public:
  explicit IoContext(int concurrencyHint) : boost::asio::io_context(concurrencyHint) {}
  void Shutdown() { shutdown(); }
};

class IoPool {
 public:
  explicit IoPool(unsigned threads);
  ~IoPool();  // stops, joins and shuts the contexts down
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  void Start();
  // Asks every context to stop; the threads return from their loops. Any thread may call it.
  void Stop();
  void Join();
  // Drops the work still queued on the contexts (after Join), while whatever that work holds can
  // still be destroyed: call it before the objects its handlers refer to go.
  void Shutdown();

  // The contexts in turn, for spreading connections over the threads.
  boost::asio::io_context& Next();
  // The context of the pool thread that calls, or null on any other thread.
  static boost::asio::io_context* ThisThreadContext();
  std::size_t Size() const { return contexts_.size(); }

 private:
  std::vector<std::unique_ptr<IoContext>> contexts_;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
  bool shutDown_ = false;
};

// How many CPUs this process may run on (its affinity mask, as taskset or a container sets it),
// at least 1.
unsigned UsableCpus();

// Runs `ioc` until it stops. A handler that throws is logged with `what` and the context is run
// again, so one faulty connection does not end the thread or the process.
void RunCatchingFaults(boost::asio::io_context& ioc, std::string_view what);

}  // namespace zindle::server
