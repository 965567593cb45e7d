/*
 * Tests a background writer that queues saves and removals by path, and the save store built on
 * it. The tests steer the writer through the static AtomicFile::beforeRenameHook: a hook that
 * waits on a shared future holds a write in place so that later calls pile up behind it, and a
 * hook that returns false makes the write fail. The hook has to be set before the first write, and
 * the promise fulfilled before a flush can finish. Files are read back after a flush or a waited
 * write, while queued state is read through the writer or the store.
 */
#include "platform/SaveWriter.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/AtomicFile.h"
#include "platform/SaveFileStore.h"
#include "platform/TempFolder.h"

namespace zindle {
namespace {

struct SaveWriterTest : ::testing::Test {
  testing::TempFolder tmp;
  std::filesystem::path file = tmp / "saves" / "game.save";
  // The hook is static and outlives the test that set it, so it is cleared here even when an
  // ASSERT has left the test early.
  void TearDown() override { AtomicFile::beforeRenameHook = {}; }
};

// Each row is a sequence of writes ("w:<bytes>") and removals ("d"), all queued before any ran.
TEST_F(SaveWriterTest, WritesAndRemovalsLandInTheOrderAsked) {
  struct Case {
    std::vector<std::string> ops;
    std::optional<std::string> expected;  // none: no file
  };
  const Case cases[] = {
      {{"w:1", "w:2", "d"}, std::nullopt},
      {{"w:1", "d", "w:2"}, "2"},
      {{"d", "w:1", "w:2"}, "2"},
      {{"w:1", "d", "w:2", "d"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ops));
    SaveWriter writer;
    // Hold the writer inside its first write so that everything else is queued behind it.
    std::promise<void> release;
    // The hook is stored as a copyable function, and a plain future cannot be copied, hence
    // share(). Once the value is set, later calls of the hook pass without waiting.
    auto released = release.get_future().share();
    AtomicFile::beforeRenameHook = [released](const std::filesystem::path&) {
      released.wait();
      return true;
    };
    // Models what readers should see. Queued nests two optionals: the outer one is empty when
    // nothing is queued, the inner one when a removal is. After "w:1", "d" it holds a value that
    // is itself nullopt.
    std::optional<std::string> last;
    for (const auto& op : c.ops) {
      if (op == "d") {
        writer.Remove(file);
        last.reset();
      } else {
        writer.Write(file, op.substr(2));
        last = op.substr(2);
      }
      ASSERT_TRUE(writer.Queued(file).has_value());
      EXPECT_EQ(*writer.Queued(file), last) << "readers see the newest state before it is written";
    }
    // This must come before Flush, which would otherwise wait for a write that is still waiting
    // for the hook.
    release.set_value();
    writer.Flush();
    AtomicFile::beforeRenameHook = {};
    EXPECT_FALSE(writer.Queued(file).has_value());
    EXPECT_EQ(AtomicFile::Read(file), c.expected);
    EXPECT_FALSE(writer.TakeFailure());
  }
}

TEST_F(SaveWriterTest, ANewerSaveReplacesOneStillWaiting) {
  SaveWriter writer;
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  bool first = true;
  AtomicFile::beforeRenameHook = [&, released](const std::filesystem::path&) {
    // exchange returns the old value, so the first write alone signals and waits; a second
    // set_value on the same promise would throw.
    if (std::exchange(first, false)) {
      entered.set_value();
      released.wait();
    }
    return true;
  };
  writer.Write(file, "turn 1");
  // Without this wait, turn 2 could replace turn 1 in the queue before its write began, and the
  // count below would be 2 instead of 3.
  entered.get_future().wait();  // turn 1 is being written
  for (int turn = 2; turn <= 5; ++turn) writer.Write(file, "turn " + std::to_string(turn));
  writer.Write(tmp / "saves" / "other.save", "x");
  release.set_value();
  writer.Flush();
  EXPECT_EQ(AtomicFile::Read(file), "turn 5");
  EXPECT_EQ(writer.done(), 3u) << "turn 1, turn 5 and the other file";
}

TEST_F(SaveWriterTest, FailuresAreKeptAndWaitedCallsReturnThem) {
  SaveWriter writer;
  AtomicFile::beforeRenameHook = [](const std::filesystem::path&) { return false; };
  writer.Write(file, "lost");
  // A true result means an error here; the same call gives false below, once the hook is cleared.
  EXPECT_TRUE(writer.WriteNow(file, "also lost"));
  AtomicFile::beforeRenameHook = {};
  auto failure = writer.TakeFailure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->file, file);
  EXPECT_FALSE(writer.TakeFailure()) << "told once";
  EXPECT_FALSE(writer.WriteNow(file, "kept"));
  EXPECT_EQ(AtomicFile::Read(file), "kept");
}

TEST_F(SaveWriterTest, StoreReadsTheQueuedStateAndFlushWaitsForTheDisk) {
  SaveFileStore store(tmp / "saves");
  std::promise<void> release;
  auto released = release.get_future().share();
  AtomicFile::beforeRenameHook = [released](const std::filesystem::path&) {
    released.wait();
    return true;
  };
  ASSERT_FALSE(store.SaveInBackground("game", "turn 7"));
  // The second store object shares nothing with the first but the folder, so the queue cannot
  // belong to one store object.
  EXPECT_EQ(SaveFileStore(tmp / "saves").Load("game"), "turn 7") << "another store of the folder sees it too";
  EXPECT_TRUE(store.Exists("game"));
  ASSERT_FALSE(store.DeleteInBackground("game"));
  EXPECT_FALSE(store.Exists("game"));
  ASSERT_FALSE(store.SaveInBackground("game", "turn 8"));
  EXPECT_EQ(store.Load("game"), "turn 8");
  auto flushed = std::async(std::launch::async, [] { SaveFileStore::FlushPending(); });
  EXPECT_EQ(flushed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "waits for the write";
  release.set_value();
  flushed.get();
  EXPECT_EQ(AtomicFile::Read(tmp / "saves" / "game.save"), "turn 8");
  EXPECT_EQ(store.SaveInBackground("", "x"), std::errc::invalid_argument);
}

}  // namespace
}  // namespace zindle
