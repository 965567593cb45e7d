#pragma once
// The saves' writer: one background thread that writes and removes save files in the order they
// were asked for, so the game's frame never waits for a disk sync. Each write is an AtomicFile
// write (temporary file, sync, rename, folder sync). A write of a file whose previous write is
// still waiting takes that write's place (only the newest content is worth the disk time); a
// removal always goes after every write of the file asked for before it, so a removed save never
// comes back. What is queued counts as the file's content for readers (`Queued`), and `Flush`
// waits until everything asked for so far is on disk; the process flushes at exit as well.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace zindle {

class SaveWriter {
 public:
  SaveWriter();
  // Finishes what is queued, then stops the thread.
  ~SaveWriter();
  SaveWriter(const SaveWriter&) = delete;
  SaveWriter& operator=(const SaveWriter&) = delete;

  // The process's writer (never destroyed; flushed at exit).
  static SaveWriter& Shared();

  // Queues a write of `bytes` to `file`, creating the file's folder first. Failures are kept for
  // TakeFailure.
  void Write(std::filesystem::path file, std::string bytes);
  // Queues the removal of `file` (an absent file is not an error).
  void Remove(std::filesystem::path file);
  // The same, in order after everything queued, waiting for the result.
  std::error_code WriteNow(std::filesystem::path file, std::string bytes);
  std::error_code RemoveNow(std::filesystem::path file);

  // What `file` will hold once the queue is done: its bytes, or none when it is to be removed.
  // Nothing (the outer optional empty) when no write or removal of it is queued.
  std::optional<std::optional<std::string>> Queued(const std::filesystem::path& file) const;

  // Waits until everything queued before the call is done.
  void Flush();

  // The first failure of a queued write or removal since the last call, with its file.
  struct Failure {
    std::filesystem::path file;
    std::error_code error;
  };
  std::optional<Failure> TakeFailure();

  // How many writes and removals reached the disk (for tests).
  std::uint64_t done() const;

 private:
  struct Op {
    std::filesystem::path file;
    std::shared_ptr<const std::string> bytes;  // none: remove
    std::uint64_t seq = 0;
    bool started = false;
    std::shared_ptr<std::error_code> result;  // set for the ...Now calls
  };
  std::uint64_t Enqueue(std::filesystem::path file, std::shared_ptr<const std::string> bytes,
                        std::shared_ptr<std::error_code> result);
  std::error_code WaitFor(std::uint64_t seq, const std::shared_ptr<std::error_code>& result);
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Op> queue_;
  std::uint64_t nextSeq_ = 1;
  std::uint64_t completedSeq_ = 0;  // ops finish in queue order
  std::uint64_t done_count_ = 0;
  std::optional<Failure> failure_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zindle
