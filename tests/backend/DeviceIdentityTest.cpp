/*
 * Checks the device id's life on disk: creation, reuse on the next start, cutting to the length
 * used at login, and what happens to a file that holds nonsense or cannot be read. Each test works
 * in a folder that SetUp removes and does not recreate, so the first LoadOrCreate also has to make
 * the folder.
 */
#include "backend/DeviceIdentity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/AtomicFile.h"

namespace zindle {
namespace {

struct DeviceIdentityTest : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zindle-devid-" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::remove_all(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(DeviceIdentityTest, MadeOnceAndKeptBetweenStarts) {
  auto first = DeviceIdentity::LoadOrCreate(dir);
  // An error code converts to true on failure, so false here means it worked; the Write checks
  // further down read the same way.
  ASSERT_FALSE(first.error) << first.error.message();
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.deviceId.size(), 32u);  // 128 bits in hex
  EXPECT_EQ(first.deviceId.find_first_not_of("0123456789abcdef"), std::string::npos);
  const auto perms = std::filesystem::status(dir / "device-id").permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none);

  auto second = DeviceIdentity::LoadOrCreate(dir);
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.deviceId, first.deviceId);

  std::set<std::string> ids;
  // The set drops duplicates, so a single repeated id would leave fewer than 100.
  for (int i = 0; i < 100; ++i) ids.insert(DeviceIdentity::NewDeviceId());
  EXPECT_EQ(ids.size(), 100u);
}

TEST_F(DeviceIdentityTest, CustomIdIsCutToThirtyCharacters) {
  const std::string forty(40, 'a');
  EXPECT_EQ(DeviceIdentity::CustomIdFrom(forty), std::string(30, 'a'));
  EXPECT_EQ(DeviceIdentity::CustomIdFrom(std::string(30, 'b')), std::string(30, 'b'));
  EXPECT_EQ(DeviceIdentity::CustomIdFrom("short"), "short");
  // A new id has 32 digits, so the id sent at login is always two shorter than the stored one.
  EXPECT_EQ(DeviceIdentity::CustomIdFrom(DeviceIdentity::NewDeviceId()).size(), 30u);
}

TEST_F(DeviceIdentityTest, DamagedFileIsSetAsideAndUnreadableFileIsNeverReplaced) {
  std::filesystem::create_directories(dir);
  ASSERT_FALSE(AtomicFile::Write(dir / "device-id", "not an id!\n"));
  auto fresh = DeviceIdentity::LoadOrCreate(dir);
  EXPECT_TRUE(fresh.created);
  EXPECT_TRUE(DeviceIdentity::IsUsable(fresh.deviceId));
  // The damaged text is kept under another name, byte for byte, while a new id takes its place.
  EXPECT_EQ(*AtomicFile::Read(dir / "device-id.bad"), "not an id!\n");

  // A stored id from elsewhere in the accepted form is used as it is.
  ASSERT_FALSE(AtomicFile::Write(dir / "device-id", "Legacy-Device_ID-0123456789-abcdef-XYZ\n"));
  // The id has 38 characters and comes back whole without its newline: loading does not cut,
  // CustomIdFrom does.
  EXPECT_EQ(DeviceIdentity::LoadOrCreate(dir).deviceId, "Legacy-Device_ID-0123456789-abcdef-XYZ");

  // Something that cannot be read (here a folder in its place) gives no id and stays as it is.
  std::filesystem::remove(dir / "device-id");
  // The inner folder makes the outer one non-empty, so its survival shows that nothing was cleared
  // away to make room for a new id.
  std::filesystem::create_directories(dir / "device-id" / "keep");
  auto broken = DeviceIdentity::LoadOrCreate(dir);
  EXPECT_TRUE(broken.deviceId.empty());
  EXPECT_TRUE(broken.error);
  EXPECT_TRUE(std::filesystem::exists(dir / "device-id" / "keep"));
}

}  // namespace
}  // namespace zindle
