// The client's log file: lines kept across runs, bounded by rotation into one older file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TempFolder.h"
#include "platform/LogFile.h"

namespace zindle::testing {
namespace {

// A file that cannot be opened reads as empty, so the test below asserts that the older file
// exists before searching it for missing text.
std::string Read(const std::filesystem::path& f) {
  std::ifstream in(f);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LogFileTest, AppendsAcrossOpensAndRotatesIntoOneOlderFileAtItsBound) {
  TempFolder dir;
  const auto file = dir / "zindle.log";
  {
    LogFile log;
    ASSERT_TRUE(log.Open(file, 100));
    log.Write("first run");
  }
  // The first LogFile is gone by now, as it would be between two runs.
  LogFile log;
  ASSERT_TRUE(log.Open(file, 100));
  log.Write("second run");
  EXPECT_EQ(Read(file), "first run\nsecond run\n") << "a new run appends";

  // A line takes 22 or 23 bytes with its newline, so four fit into 100. Forty lines therefore
  // rotate often enough to push the first run out of both files.
  for (int i = 0; i < 40; ++i) {
    log.Write("line " + std::to_string(i) + " of some length");
    EXPECT_LE(std::filesystem::file_size(file), 100u) << "after line " << i;
  }
  EXPECT_NE(Read(file).find("line 39 of some length\n"), std::string::npos) << "the newest line is in the file";
  const auto older = dir / "zindle.log.1";
  ASSERT_TRUE(std::filesystem::exists(older));
  EXPECT_LE(std::filesystem::file_size(older), 100u);
  EXPECT_EQ(Read(older).find("first run"), std::string::npos) << "only one older file is kept";
  // A line longer than the bound is cut to fit.
  log.Write(std::string(500, 'x'));
  EXPECT_LE(std::filesystem::file_size(file), 100u);
}

TEST(LogFileTest, AFileThatCannotBeOpenedIsGivenUpQuietly) {
  TempFolder dir;
  LogFile log;
  EXPECT_FALSE(log.Open(dir / "no" / "such" / "folder" / "zindle.log"));
  // Writing without an open file must do nothing rather than crash.
  log.Write("nowhere to go");
  EXPECT_FALSE(log.isOpen());
}

}  // namespace
}  // namespace zindle::testing
