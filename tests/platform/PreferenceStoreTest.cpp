/*
 * Checks a typed key-value store kept in one JSON file, mostly by changing values in one store and
 * reading them through a fresh one on the same path, which stands for a new run. Setters write to
 * disk at once through AtomicFile, so its hook can make them fail, and Save then retries. Getters
 * return the caller's default when a key is missing or holds another type.
 */
#include "platform/PreferenceStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/AtomicFile.h"
#include "platform/TempFolder.h"

namespace zindle {
namespace {

struct PreferenceStoreTest : ::testing::Test {
  testing::TempFolder tmp;
  // Built from tmp, so it must be declared after it. The prefs folder does not exist yet; the
  // store has to create it.
  std::filesystem::path file = tmp / "prefs" / "preferences.json";
  void TearDown() override { AtomicFile::beforeRenameHook = {}; }
  void WriteRaw(const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
};

TEST_F(PreferenceStoreTest, ValuesKeepTheirTypesAcrossRuns) {
  {
    PreferenceStore store(file);
    store.SetInt("coins", -7);
    store.SetInt("big", 2147483647);
    store.SetFloat("volume", 0.1f);
    // A whole number must still come back as a float, so the file has to tell 2.0 from 2.
    store.SetFloat("whole", 2.0f);
    store.SetString("playerName", "Zoë \"the\" 🂡");
    store.SetString("empty", "");
    // no Save(): every change is already on disk
  }
  PreferenceStore again(file);
  EXPECT_EQ(again.GetInt("coins"), -7);
  EXPECT_EQ(again.GetInt("big"), 2147483647);
  // Compared exactly: the text in the file must give back the very same float.
  EXPECT_EQ(again.GetFloat("volume"), 0.1f);
  EXPECT_EQ(again.GetFloat("whole"), 2.0f);
  EXPECT_EQ(again.GetString("playerName"), "Zoë \"the\" 🂡");
  EXPECT_TRUE(again.HasKey("empty"));
  EXPECT_EQ(again.GetString("empty", "dflt"), "");
  // A float stored as 2.0 is not an integer, and the other way round.
  EXPECT_EQ(again.GetInt("whole", 42), 42);
  EXPECT_EQ(again.GetFloat("coins", 0.5f), 0.5f);
  EXPECT_EQ(again.GetString("coins", "x"), "x");
}

TEST_F(PreferenceStoreTest, DefaultsDeleteAndDeleteAll) {
  PreferenceStore store(file);
  EXPECT_FALSE(store.HasKey("a"));
  EXPECT_EQ(store.GetInt("a", 5), 5);
  EXPECT_EQ(store.GetString("a", "d"), "d");
  store.SetInt("a", 1);
  store.SetInt("b", 2);
  store.DeleteKey("a");
  store.DeleteKey("never-there");
  EXPECT_FALSE(store.HasKey("a"));
  EXPECT_TRUE(PreferenceStore(file).HasKey("b"));
  store.DeleteAll();
  EXPECT_FALSE(PreferenceStore(file).HasKey("b"));
}

TEST_F(PreferenceStoreTest, NonFiniteFloatIsStoredAsZero) {
  PreferenceStore store(file);
  // JSON has no notation for NaN or infinity. The default of 9 below tells a stored zero from a
  // missing key.
  store.SetFloat("f", std::nanf(""));
  store.SetFloat("g", INFINITY);
  PreferenceStore again(file);
  EXPECT_EQ(again.GetFloat("f", 9.0f), 0.0f);
  EXPECT_EQ(again.GetFloat("g", 9.0f), 0.0f);
}

TEST_F(PreferenceStoreTest, InvalidUtf8TextDoesNotBreakTheFile) {
  PreferenceStore store(file);
  // The literal is split because "\xfeb" would be read as one longer hex escape.
  store.SetString("name", std::string("a\xff\xfe" "b"));
  store.SetInt("coins", 3);
  EXPECT_FALSE(store.LastWriteError());
  EXPECT_EQ(PreferenceStore(file).GetInt("coins"), 3);
}

TEST_F(PreferenceStoreTest, DamagedFilesReadAsEmptyAndAreKeptAside) {
  // An array and null are valid JSON, but count as damaged because the top level must be an
  // object.
  const char* damaged[] = {"{\"coins\": 12", "", "[1,2,3]", "\x01\x02garbage", "null"};
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    // Ensures that the copy compared below comes from this round.
    std::filesystem::remove(file.string() + ".bad");
    WriteRaw(text);
    PreferenceStore store(file);
    EXPECT_TRUE(store.RecoveredFromDamagedFile());
    EXPECT_FALSE(store.HasKey("coins"));
    EXPECT_EQ(AtomicFile::Read(file.string() + ".bad"), std::string(text));
    store.SetInt("coins", 1);
    EXPECT_EQ(PreferenceStore(file).GetInt("coins"), 1);
  }
}

TEST_F(PreferenceStoreTest, EntriesOfUnknownKindsAreDroppedOthersKept) {
  WriteRaw(R"({"coins": 4, "flag": true, "list": [1], "huge": 99999999999, "name": "x"})");
  PreferenceStore store(file);
  EXPECT_FALSE(store.RecoveredFromDamagedFile());
  EXPECT_EQ(store.GetInt("coins"), 4);
  EXPECT_EQ(store.GetString("name"), "x");
  EXPECT_FALSE(store.HasKey("flag"));
  // 99999999999 does not fit a 32-bit int, so the entry is dropped and not cut down.
  EXPECT_FALSE(store.HasKey("huge"));
}

TEST_F(PreferenceStoreTest, AFailedWriteKeepsTheValueAndSaveRetries) {
  PreferenceStore store(file);
  store.SetInt("coins", 1);
  // Stops the write before its rename, so memory moves on to 2 while the disk keeps 1.
  AtomicFile::beforeRenameHook = [](const std::filesystem::path&) { return false; };
  store.SetInt("coins", 2);
  EXPECT_TRUE(store.LastWriteError());
  EXPECT_EQ(store.GetInt("coins"), 2);
  EXPECT_EQ(PreferenceStore(file).GetInt("coins"), 1);  // the old file is intact
  AtomicFile::beforeRenameHook = {};
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(PreferenceStore(file).GetInt("coins"), 2);
}

TEST_F(PreferenceStoreTest, MemoryStoreNeverTouchesDisk) {
  PreferenceStore store;
  store.SetInt("a", 1);
  EXPECT_FALSE(store.IsPersistent());
  EXPECT_FALSE(store.Save());
  EXPECT_EQ(store.GetInt("a"), 1);
}

}  // namespace
}  // namespace zindle
