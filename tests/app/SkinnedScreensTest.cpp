// What a skin's UI data decides in the running app: where the splash title sits and whether the
// splash shows its fan of cards (on this platform), and the table's cloth. Each case runs the
// real intro scene (and a game) with the shipped skin file changed the way a designer would.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/IntroFixture.h"
#include "engine/Image.h"
#include "engine/styles/UISpriteRenderer.h"
#include "engine/styles/UIStyleLibrary.h"
#include "engine/styles/UITransform.h"
#include "table/TableAccess.h"
#include "table/UIPlayer.h"
#include "table/UIZindleGame.h"

namespace zindle::testing {
namespace {

UIData ShippedSkin() {
  const auto file = GameData::DefaultSettingsFile().parent_path() / "classic" / "UIData.json";
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  auto data = UIStyleLibrary::ParseUIData(text.str(), file.string(), error);
  EXPECT_TRUE(data) << error;
  return data.value_or(UIData{});
}

struct SkinnedScreens : IntroTest {
  // Runs the app on the shipped skin as `change` leaves it.
  void StartWithSkin(const std::function<void(UIData&)>& change) {
    UIData skin = ShippedSkin();
    if (change) change(skin);
    auto lib = UIStyleLibrary::FromSkins({skin}, 0);
    ASSERT_TRUE(lib.library) << lib.error;
    UIStyleLibrary::SetCurrent(std::move(*lib.library));
    Start(GameMode::Offline);
  }
  void TearDown() override {
    IntroTest::TearDown();
    UIStyleLibrary::ClearCache();
  }
  int CardsShownOnTheSplash() const {
    int shown = 0;
    Node* art = Find("SplashArt");
    if (!art) return -1;
    for (Node* n : art->Children()) shown += n->Name() == "Card" && n->ActiveInHierarchy();
    return shown;
  }
};

TEST_F(SkinnedScreens, TheShippedSkinPlacesTheSplashTitleAndShowsTheCards) {
  StartWithSkin({});
  auto* title = FindAs<UITransform>("SplashTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->AnchoredPosition(), (Vec2{0, -110}));
  EXPECT_TRUE(title->FindChild("Title")->ActiveInHierarchy());
  EXPECT_EQ(CardsShownOnTheSplash(), 3);
}

TEST_F(SkinnedScreens, ASkinMovesTheSplashTitleAndDropsTheCardsOnThisPlatform) {
  StartWithSkin([](UIData& skin) {
    skin.transformStyles["SplashTitle"].transformJson = R"({"position": [0, 60], "scale": [0.8, 0.8]})";
    skin.platformVisibility["SplashCards"] = {true, {{Platform::IOS, true}, {Platform::ANDROID, false}}};
  });
  auto* title = FindAs<UITransform>("SplashTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->AnchoredPosition(), (Vec2{0, 60}));
  EXPECT_EQ(title->Scale(), (Vec2{0.8f, 0.8f}));
  EXPECT_EQ(CardsShownOnTheSplash(), 0);
}

TEST_F(SkinnedScreens, ASkinWithoutTheCardsHidesThemEverywhere) {
  StartWithSkin([](UIData& skin) { skin.platformVisibility["SplashCards"] = {false, {}}; });
  EXPECT_EQ(CardsShownOnTheSplash(), 0);
}

// The cloth around and under the table is the skin's table background: the shipped green, or
// the colour another skin gives it.
struct TableCloth : SkinnedScreens, ::testing::WithParamInterface<bool> {};

TEST_P(TableCloth, IsTheSkins) {
  const bool shipped = GetParam();
  const Color tint = shipped ? Color::White() : Color::RGBA8(200, 40, 40);
  StartWithSkin([&](UIData& skin) { skin.spriteRendererStyles["TableBackground"].normalColor = tint; });
  Frames(2.1);
  Tap("Lang_en");
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
  Tap("GuestAvatar1");
  Type("NameField", "Robin");
  Tap("SubmitButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
  Tap("PlayButton");
  Answer(false);  // no tutorial
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow) && !Game::tweeningUI; }, 3));
  Tap("Cards5");
  ASSERT_TRUE(WaitUntil([&] { return LocalSeat() && !LocalSeat()->stockPileCountLabel()->GetText().empty(); }, 15));
  Frames(1);
  for (Node* node : {Find("Felt"), static_cast<Node*>(CurrentTable())->FindChild("Background")}) {
    auto* cloth = dynamic_cast<UISpriteRenderer*>(node);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->GetColor(), tint) << cloth->Name();
  }
  engine->Render();
  // The top left corner (the banner's strip runs along the bottom).
  const Color corner = engine->PixelAt({3, engine->GetWindow().DesignSize().y - 3});
  EXPECT_EQ(corner.g > corner.r, shipped) << corner.r << " " << corner.g << " " << corner.b;
}

INSTANTIATE_TEST_SUITE_P(ShippedAndRed, TableCloth, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Shipped" : "Red"; });

}  // namespace
}  // namespace zindle::testing
