// Which picture a list row shows for a player, before any download: the kept one, a numbered guest
// avatar, a random guest avatar, or nothing yet (the spinner stays).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/PlayerPicture.h"
#include "backend/BackendManager.h"
#include "core/GameData.h"

namespace zindle::testing {
namespace {

class PlayerPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameData d;
    d.guestAvatars = {"Avatars/Guest0", "Avatars/Guest1", "Avatars/Guest2", "Avatars/Guest3"};
    GameData::SetCurrent(d);
    backend_ = BackendManager::instance;
    BackendManager::instance = nullptr;
    image_ = row_.AddChild<Image>("Picture");
    loader_ = row_.AddChild<Node>("Loader");
    picture_ = PlayerPicture(image_, loader_);
  }
  void TearDown() override {
    BackendManager::instance = backend_;
    GameData::ClearCache();
  }
  std::string Shown() const { return image_->GetArt() ? image_->GetArt()->Key() : ""; }

  BackendManager* backend_ = nullptr;
  Node row_{"Row"};
  Image* image_ = nullptr;
  Node* loader_ = nullptr;
  PlayerPicture picture_;
};

TEST_F(PlayerPictureTest, ShowsTheKeptPictureOrTheNumberedAvatarAndHidesTheSpinner) {
  struct Case {
    std::string url;
    Picture kept;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"https://pictures.example/a.png", Picture{"Avatars/Guest1", {}, {}}, "avatar:1"},  // kept wins over a download
      {"2", {}, "avatar:2"},
      {"0", {}, "avatar:0"},
  };
  for (const Case& c : cases) {
    image_->SetArt(nullptr);
    loader_->SetActive(true);
    bool downloaded = false;
    picture_.Load(row_, "B1", c.url, c.kept, 4, [&](const Picture&) { downloaded = true; });
    EXPECT_EQ(Shown(), c.shown) << c.url;
    EXPECT_FALSE(loader_->ActiveSelf()) << c.url;
    EXPECT_FALSE(downloaded) << c.url;
  }
}

TEST_F(PlayerPictureTest, WithoutAPictureOfItsOwnARandomGuestAvatarOfTheList) {
  for (const std::string url : {"", "-1", "12abc", "not a url"}) {
    image_->SetArt(nullptr);
    picture_.Load(row_, "B1", url, {}, 3, nullptr);
    const std::string shown = Shown();
    EXPECT_TRUE(shown == "avatar:0" || shown == "avatar:1" || shown == "avatar:2") << url << " showed " << shown;
  }
  picture_.Load(row_, "B1", "", {}, 1, nullptr);  // a list of one: its first avatar
  EXPECT_EQ(Shown(), "avatar:0");
}

TEST_F(PlayerPictureTest, APictureThatCannotBeShownLeavesTheSpinner) {
  // An address to download with no backend to ask, and kept bytes that are no image.
  picture_.Load(row_, "B1", "https://pictures.example/a.png", {}, 4, nullptr);
  picture_.Load(row_, "B1", "3", Picture{{}, {}, {1, 2, 3, 4}}, 4, nullptr);
  EXPECT_EQ(Shown(), "");
  EXPECT_TRUE(loader_->ActiveSelf());
}

}  // namespace
}  // namespace zindle::testing
