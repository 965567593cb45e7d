/*
 * Checks where the data folder lies and how it is created. DefaultPath works from the values
 * passed in, so its rules can be tested without changing the environment. The other tests move the
 * folder to a temporary place through a static override, which they must clear at the end so that
 * it does not reach later tests.
 */
#include "platform/DataFolder.h"

#include <gtest/gtest.h>

#include "platform/TempFolder.h"

namespace zindle {
namespace {

TEST(DataFolder, DefaultFollowsXdgThenHome) {
  EXPECT_EQ(DataFolder::DefaultPath("/xdg/data", "/home/ann"), "/xdg/data/zindle");
  EXPECT_EQ(DataFolder::DefaultPath(nullptr, "/home/ann"), "/home/ann/.local/share/zindle");
  EXPECT_EQ(DataFolder::DefaultPath("", "/home/ann"), "/home/ann/.local/share/zindle");
  // A relative XDG_DATA_HOME is not to be used.
  EXPECT_EQ(DataFolder::DefaultPath("rel/data", "/home/ann"), "/home/ann/.local/share/zindle");
  // Without HOME the user database still gives a home folder.
  EXPECT_TRUE(DataFolder::DefaultPath(nullptr, nullptr).is_absolute());
}

TEST(DataFolder, OverrideIsCreatedOnDemandAndPrivate) {
  testing::TempFolder tmp;
  DataFolder::SetOverride(tmp / "a" / "b");
  EXPECT_EQ(DataFolder::Path(), tmp / "a" / "b");
  // Path only names the folder; it appears on disk when Ensure is called.
  EXPECT_FALSE(std::filesystem::exists(DataFolder::Path()));
  ASSERT_FALSE(DataFolder::Ensure());
  EXPECT_TRUE(std::filesystem::is_directory(DataFolder::Path()));
  EXPECT_EQ(std::filesystem::status(DataFolder::Path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  std::filesystem::path saves;
  ASSERT_FALSE(DataFolder::EnsureSubfolder("saves", saves));
  EXPECT_EQ(saves, tmp / "a" / "b" / "saves");
  EXPECT_TRUE(std::filesystem::is_directory(saves));

  DataFolder::SetOverride({});
  EXPECT_NE(DataFolder::Path(), tmp / "a" / "b");
}

TEST(DataFolder, EnsureReportsAFolderThatCannotBeMade) {
  testing::TempFolder tmp;
  { std::FILE* f = std::fopen((tmp / "file").c_str(), "w"); std::fclose(f); }
  // A plain file stands where a parent folder is needed, so the creation fails whatever the user's
  // rights are.
  DataFolder::SetOverride(tmp / "file" / "sub");
  EXPECT_TRUE(DataFolder::Ensure());
  DataFolder::SetOverride({});
}

}  // namespace
}  // namespace zindle
