/*
 * Checks that a write either replaces the whole target or leaves the old content in place, using
 * real files in a temporary folder. A result from Write that tests true means failure, hence
 * ASSERT_FALSE around the writes that must succeed. A static hook, called with the temporary's
 * path just before the rename, lets a test stop a write halfway.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/TempFolder.h"

namespace zindle {
namespace {

std::size_t FilesIn(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

struct AtomicFileTest : ::testing::Test {
  testing::TempFolder tmp;
  // The hook is static and outlives the test that set it. Left in place, it would stop writes in
  // later tests before their rename.
  void TearDown() override { AtomicFile::beforeRenameHook = {}; }
};

TEST_F(AtomicFileTest, WritesReadsAndReplacesBinaryContent) {
  const auto file = tmp / "data.bin";
  // The explicit length of 5 keeps the embedded NUL; built from the bare literal, the string would
  // end after 'a'.
  const std::string bytes("a\0b\xff\n", 5);
  ASSERT_FALSE(AtomicFile::Write(file, bytes));
  EXPECT_EQ(AtomicFile::Read(file), bytes);
  ASSERT_FALSE(AtomicFile::Write(file, "second"));
  EXPECT_EQ(AtomicFile::Read(file), "second");
  ASSERT_FALSE(AtomicFile::Write(file, ""));
  EXPECT_EQ(AtomicFile::Read(file), "");
  EXPECT_EQ(FilesIn(tmp.path()), 1u);  // no temporary left behind
}

TEST_F(AtomicFileTest, LargeContentRoundTrips) {
  std::string big(3 << 20, '\0');
  // 251 is prime, so the pattern is out of step with power-of-two blocks: a 4096-byte block put
  // one place off would not match.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  ASSERT_FALSE(AtomicFile::Write(tmp / "big", big));
  EXPECT_EQ(AtomicFile::Read(tmp / "big"), big);
}

TEST_F(AtomicFileTest, InterruptedBeforeRenameLeavesTheOldFile) {
  const auto file = tmp / "prefs.json";
  ASSERT_FALSE(AtomicFile::Write(file, "old"));
  std::filesystem::path leftover;
  // Returning false makes Write give up before the rename and report an error, with the temporary
  // still on disk.
  AtomicFile::beforeRenameHook = [&](const std::filesystem::path& temporary) {
    leftover = temporary;
    return false;  // "crash" here
  };
  EXPECT_TRUE(AtomicFile::Write(file, "new content that never lands"));
  EXPECT_EQ(AtomicFile::Read(file), "old");
  // The temporary is complete, in the same folder, and is not the target.
  EXPECT_EQ(leftover.parent_path(), tmp.path());
  EXPECT_EQ(AtomicFile::Read(leftover), "new content that never lands");

  AtomicFile::beforeRenameHook = {};
  ASSERT_FALSE(AtomicFile::Write(file, "newer"));
  EXPECT_EQ(AtomicFile::Read(file), "newer");
}

TEST_F(AtomicFileTest, FailedWriteKeepsOldContentAndLeavesNoTemporary) {
  const auto file = tmp / "target";
  std::filesystem::create_directory(file);  // rename over a directory fails
  EXPECT_TRUE(AtomicFile::Write(file, "x"));
  EXPECT_TRUE(std::filesystem::is_directory(file));
  // The one entry is the directory itself, so the temporary is gone after the failed rename.
  EXPECT_EQ(FilesIn(tmp.path()), 1u);

  EXPECT_TRUE(AtomicFile::Write(tmp / "missing-folder" / "f", "x"));
}

TEST_F(AtomicFileTest, ReadReportsWhy) {
  std::error_code ec;
  EXPECT_FALSE(AtomicFile::Read(tmp / "nope", &ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(AtomicFile::Read(tmp.path(), &ec));  // a folder is not a file
  EXPECT_TRUE(ec);
}

TEST_F(AtomicFileTest, NewFilesAreReadableByTheUserOnly) {
  ASSERT_FALSE(AtomicFile::Write(tmp / "secret", "x"));
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "secret").c_str(), &st), 0);
  // The mask drops the file type bits; 0600 is read and write for the owner and nothing for
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace zindle
