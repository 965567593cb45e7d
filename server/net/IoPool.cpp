/*
 * Gives each pool thread an io_context of its own and hands the contexts out in rotation. Start
 * launches the threads, and each notes its context in a thread-local before it enters the run
 * loop. The destructor goes through Stop, Join and Shutdown in that order, because queued handlers
 * may be dropped only once no thread can still be running them.
 */
#include "server/net/IoPool.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <iostream>

namespace zindle::server {

namespace {
thread_local boost::asio::io_context* t_context = nullptr;
}  // namespace

boost::asio::io_context* IoPool::ThisThreadContext() { return t_context; }

IoPool::IoPool(unsigned threads) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    contexts_.push_back(std::make_unique<IoContext>(1));
    // Without a guard, run() would return as soon as its context had no work, ending the thread
    // before a first connection arrived.
    guards_.push_back(boost::asio::make_work_guard(*contexts_.back()));
  }
}

IoPool::~IoPool() {
  Stop();
  Join();
  Shutdown();
}

void IoPool::Start() {
  for (auto& c : contexts_) {
    threads_.emplace_back([ctx = c.get()] {
      t_context = ctx;
      RunCatchingFaults(*ctx, "a connection failed");
    });
  }
}

void IoPool::Stop() {
  for (auto& g : guards_) g.reset();
  for (auto& c : contexts_) c->stop();
}

void IoPool::Join() {
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void IoPool::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  for (auto& c : contexts_) c->Shutdown();
}

boost::asio::io_context& IoPool::Next() {
  // Relaxed order is enough for spreading; with 3 contexts, counts 0, 1, 2, 3 pick 0, 1, 2, 0.
  return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

unsigned UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void RunCatchingFaults(boost::asio::io_context& ioc, std::string_view what) {
  for (;;) {
    try {
      // An exception leaves run() without stopping the context, so it can be entered again without
      // restart().
      ioc.run();
      return;
    } catch (const std::exception& e) {
      std::cerr << "zindle-server: " << what << ": " << e.what() << "\n";
    } catch (...) {
      std::cerr << "zindle-server: " << what << "\n";
    }
  }
}

}  // namespace zindle::server
