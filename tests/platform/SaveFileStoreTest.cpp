#include "platform/SaveFileStore.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/AtomicFile.h"
#include "platform/TempFolder.h"

namespace zindle {
namespace {

struct SaveFileStoreTest : ::testing::Test {
  testing::TempFolder tmp;
  SaveFileStore store{tmp / "saves"};
  void TearDown() override { AtomicFile::beforeRenameHook = {}; }
};

TEST_F(SaveFileStoreTest, SaveLoadExistsDelete) {
  EXPECT_FALSE(store.Exists("offlinesavedgame"));
  EXPECT_FALSE(store.Load("offlinesavedgame"));
  const std::string bytes("{\"deck\":[]}\0\x01", 13);
  ASSERT_FALSE(store.Save("offlinesavedgame", bytes));
  EXPECT_TRUE(store.Exists("offlinesavedgame"));
  EXPECT_EQ(store.Load("offlinesavedgame"), bytes);
  EXPECT_TRUE(std::filesystem::exists(tmp / "saves" / "offlinesavedgame.save"));
  ASSERT_FALSE(store.Save("offlinesavedgame", "v2"));
  EXPECT_EQ(SaveFileStore(tmp / "saves").Load("offlinesavedgame"), "v2");
  EXPECT_FALSE(store.Delete("offlinesavedgame"));
  EXPECT_FALSE(store.Exists("offlinesavedgame"));
  EXPECT_FALSE(store.Delete("offlinesavedgame"));  // deleting twice is fine
}

TEST_F(SaveFileStoreTest, InterruptedWriteLeavesThePreviousSave) {
  ASSERT_FALSE(store.Save("game", "turn 3"));
  AtomicFile::beforeRenameHook = [](const std::filesystem::path&) { return false; };
  EXPECT_TRUE(store.Save("game", "turn 4"));
  AtomicFile::beforeRenameHook = {};
  EXPECT_EQ(store.Load("game"), "turn 3");
  // The leftover temporary is not a value, and DeleteAll clears it too.
  ASSERT_FALSE(store.DeleteAll());
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "saves"));
}

TEST_F(SaveFileStoreTest, KeysCannotLeaveTheFolder) {
  const std::string hostile[] = {"..", "../escape", "/etc/passwd", "a/b", "..\\x", std::string("nul\0x", 5),
                                 ".hidden", "~", "%2e%2e"};
  for (const auto& key : hostile) {
    SCOPED_TRACE(key);
    auto name = SaveFileStore::FileNameForKey(key);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->find('/'), std::string::npos);
    EXPECT_EQ(name->find('\0'), std::string::npos);
    EXPECT_NE(name->front(), '.');
    ASSERT_FALSE(store.Save(key, "v-" + key));
    EXPECT_EQ(store.Load(key), "v-" + key);
  }
  // Everything landed inside the folder, one file per key.
  std::size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(tmp / "saves")) {
    EXPECT_EQ(e.path().parent_path(), tmp / "saves");
    ++files;
  }
  EXPECT_EQ(files, std::size(hostile));
  EXPECT_FALSE(std::filesystem::exists(tmp / "escape.save"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "escape"));
}

TEST_F(SaveFileStoreTest, DistinctKeysNeverShareAFile) {
  // "%41" and "A" would collide under a naive escape; the '%' itself is escaped.
  EXPECT_NE(SaveFileStore::FileNameForKey("A"), SaveFileStore::FileNameForKey("%41"));
  ASSERT_FALSE(store.Save("A", "upper"));
  ASSERT_FALSE(store.Save("%41", "escaped"));
  EXPECT_EQ(store.Load("A"), "upper");
  EXPECT_EQ(store.Load("%41"), "escaped");
}

TEST_F(SaveFileStoreTest, RefusedKeys) {
  EXPECT_FALSE(SaveFileStore::FileNameForKey(""));
  EXPECT_FALSE(SaveFileStore::FileNameForKey(std::string(SaveFileStore::kMaxKeyBytes + 1, 'k')));
  EXPECT_TRUE(SaveFileStore::FileNameForKey(std::string(SaveFileStore::kMaxKeyBytes, '/')));  // 240 + suffix fits
  EXPECT_EQ(store.Save("", "x"), std::errc::invalid_argument);
  EXPECT_FALSE(store.Load(""));
  EXPECT_FALSE(store.Exists(""));
}

TEST_F(SaveFileStoreTest, DamagedOrForeignFilesAreHandled) {
  ASSERT_FALSE(store.Save("game", "ok"));
  // A directory where a value should be reads as no value.
  std::filesystem::create_directories(tmp / "saves" / "dir.save");
  EXPECT_FALSE(store.Load("dir"));
  EXPECT_FALSE(store.Exists("dir"));
  // DeleteAll leaves files the store did not write.
  std::ofstream(tmp / "saves" / "notes.txt") << "keep me";
  std::filesystem::remove(tmp / "saves" / "dir.save");
  ASSERT_FALSE(store.DeleteAll());
  EXPECT_FALSE(store.Exists("game"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "saves" / "notes.txt"));
  // A store whose folder does not exist yet has nothing, and deleting is fine.
  SaveFileStore empty(tmp / "none");
  EXPECT_FALSE(empty.Load("game"));
  EXPECT_FALSE(empty.DeleteAll());
}

}  // namespace
}  // namespace zindle
