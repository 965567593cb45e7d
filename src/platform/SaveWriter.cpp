/*
 * Save requests go into one queue under a mutex, and a single worker thread carries them out from
 * the front. Each operation has a rising sequence number; the worker publishes the number of the
 * last one finished, and callers that must wait sleep until it reaches theirs. Those callers get
 * their error through a shared result, while other failures are kept for a later pickup. Disk work
 * runs with the mutex released, so queueing does not wait for it.
 */
#include "platform/SaveWriter.h"

#include <cstdlib>

#include "platform/AtomicFile.h"

namespace zindle {

// The thread may use the mutex and the queue at once; thread_ is declared last, so the other
// members are already built.
SaveWriter::SaveWriter() : thread_([this] { Run(); }) {}

SaveWriter::~SaveWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  thread_.join();
}

SaveWriter& SaveWriter::Shared() {
  // Never destroyed, so nothing that saves while the process ends finds it gone; what is
  // queued still reaches the disk when the process exits normally.
  static SaveWriter* writer = [] {
    auto* w = new SaveWriter();
    std::atexit([] { Shared().Flush(); });
    return w;
  }();
  return *writer;
}

// Returns the number to wait for. Writes of a, b and a again leave two operations: seq 1 for a
// with the newer content and seq 2 for b. If the first write of a had started, the second would be
// queued as seq 3.
std::uint64_t SaveWriter::Enqueue(std::filesystem::path file, std::shared_ptr<const std::string> bytes,
                                  std::shared_ptr<std::error_code> result) {
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(mutex_);
    if (bytes && !result) {
      // The newest content replaces a write of the same file that has not begun, unless a
      // removal or a waited-for call of that file comes after it.
      for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
        if (it->file != file) continue;
        if (it->bytes && !it->started && !it->result) {
          it->bytes = std::move(bytes);
          return it->seq;
        }
        break;
      }
    }
    seq = nextSeq_++;
    queue_.push_back(Op{std::move(file), std::move(bytes), seq, false, std::move(result)});
  }
  work_.notify_one();
  return seq;
}

void SaveWriter::Write(std::filesystem::path file, std::string bytes) {
  Enqueue(std::move(file), std::make_shared<const std::string>(std::move(bytes)), nullptr);
}

void SaveWriter::Remove(std::filesystem::path file) { Enqueue(std::move(file), nullptr, nullptr); }

std::error_code SaveWriter::WriteNow(std::filesystem::path file, std::string bytes) {
  auto result = std::make_shared<std::error_code>();
  return WaitFor(Enqueue(std::move(file), std::make_shared<const std::string>(std::move(bytes)), result), result);
}

std::error_code SaveWriter::RemoveNow(std::filesystem::path file) {
  auto result = std::make_shared<std::error_code>();
  return WaitFor(Enqueue(std::move(file), nullptr, result), result);
}

std::error_code SaveWriter::WaitFor(std::uint64_t seq, const std::shared_ptr<std::error_code>& result) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return completedSeq_ >= seq; });
  return result ? *result : std::error_code{};
}

// Searches from the newest end, since the last request for a file decides its content. The
// operation being carried out still counts, as it leaves the queue only when finished.
std::optional<std::optional<std::string>> SaveWriter::Queued(const std::filesystem::path& file) const {
  std::lock_guard lock(mutex_);
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
    if (it->file != file) continue;
    if (!it->bytes) return std::optional<std::string>{};
    return std::optional<std::string>{*it->bytes};
  }
  return std::nullopt;
}

void SaveWriter::Flush() {
  std::unique_lock lock(mutex_);
  // Numbers start at 1, so if nothing was ever queued this is 0 and the wait ends at once.
  const std::uint64_t last = nextSeq_ - 1;
  done_.wait(lock, [&] { return completedSeq_ >= last; });
}

std::optional<SaveWriter::Failure> SaveWriter::TakeFailure() {
  std::lock_guard lock(mutex_);
  auto taken = std::move(failure_);
  // Moving from an optional leaves it engaged, and Run keeps a new failure only when none is held.
  failure_.reset();
  return taken;
}

std::uint64_t SaveWriter::done() const {
  std::lock_guard lock(mutex_);
  return done_count_;
}

void SaveWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping with nothing left
    Op& op = queue_.front();
    op.started = true;
    const std::filesystem::path file = op.file;
    const std::shared_ptr<const std::string> bytes = op.bytes;
    lock.unlock();

    std::error_code ec;
    if (bytes) {
      if (!file.parent_path().empty()) std::filesystem::create_directories(file.parent_path(), ec);
      if (!ec) ec = AtomicFile::Write(file, *bytes);
    } else {
      std::filesystem::remove(file, ec);
    }

    lock.lock();
    // Still the same operation: only this thread pops, and others append at the back.
    Op& finished = queue_.front();
    if (finished.result) {
      *finished.result = ec;
    } else if (ec && !failure_) {
      failure_ = Failure{file, ec};
    }
    completedSeq_ = finished.seq;
    ++done_count_;
    queue_.pop_front();
    done_.notify_all();
  }
}

}  // namespace zindle
