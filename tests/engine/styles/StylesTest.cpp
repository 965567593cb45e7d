/*
 * Checks how styled UI elements take their look from the style library, and how root scaling,
 * visibility rows, table layout and the JSON parsing behind them choose their values. StylesTest
 * builds two skins in memory, turns them into a library with FromSkins and installs it with
 * SetCurrent; elements are then created from that library's styles. The current library and the
 * Game settings are static, so the fixture resets them when it is set up and torn down. ButtonTest
 * adds a live button on top and drives it with injected pointer events and stepped time, because
 * presses and the pop-in take effect only after a delay.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Game.h"
#include "core/GameData.h"
#include "engine/EngineTestSupport.h"
#include "engine/styles/CanvasScaler.h"
#include "engine/styles/PlatformSpecificVisibility.h"
#include "engine/styles/ServiceSpecificVisibility.h"
#include "engine/styles/TableLayoutGroupDuelLayout.h"
#include "engine/styles/UIButton.h"
#include "engine/styles/UIFlashAnimation.h"
#include "engine/styles/UIImage.h"
#include "engine/styles/UILayout.h"
#include "engine/styles/UIRootScaler.h"
#include "engine/styles/UIStyleLibrary.h"
#include "engine/styles/UIText.h"
#include "engine/styles/UITransform.h"

namespace zindle {
namespace {

using testing::EngineTest;

// ---------------------------------------------------------------- root scaling

void Configure(UIRootScaler& s, Orientation o) {
  s.orientation = o;
  // The five heights all differ, so an expected number tells which field was picked. 1600 is also
  // the answer expected for an aspect that is not listed.
  s.Eighteen_X_Nine = 1800;
  s.Sixteen_X_Nine = 1600;
  s.Sixteen_X_Ten = 1610;
  s.Four_X_Three = 1430;
  s.Three_X_Two = 1320;
}

// Two decimals are kept by cutting, not rounding: 16/9 is 1.777 and gives "1.77", and 2/3 gives
// "0.66" rather than "0.67". Trailing zeros and a bare point are then dropped, so 0.50 reads "0.5"
// and 2.00 reads "2".
TEST(UIRootScaler, AspectIsTruncatedAndWrittenInItsShortestForm) {
  EXPECT_EQ(UIRootScaler::AspectText(1080.0f / 2340.0f), "0.46");
  EXPECT_EQ(UIRootScaler::AspectText(1080.0f / 1920.0f), "0.56");
  EXPECT_EQ(UIRootScaler::AspectText(9.0f / 18.0f), "0.5");
  EXPECT_EQ(UIRootScaler::AspectText(16.0f / 9.0f), "1.77");
  EXPECT_EQ(UIRootScaler::AspectText(2.0f), "2");
  EXPECT_EQ(UIRootScaler::AspectText(2.0f / 3.0f), "0.66");
}

TEST(UIRootScaler, ChoosesTheReferenceHeightFromTheAspectTable) {
  struct Case {
    Orientation orientation;
    float w, h;
    int expected;
  };
  // The truncated aspect decides, together with the orientation. 10x16 is 0.625, cut to 0.62, and
  // 6x10 is 0.6, yet both stand for 16:10 and give 1610. The same shape must therefore be listed
  // under each of its texts, and a near miss such as 2340x1080 in landscape, 2.16, falls to the
  // default.
  const Case cases[] = {
      {Orientation::portrait, 1080, 2340, 1800},  // 0.46
      {Orientation::portrait, 1080, 1920, 1600},  // 0.56
      {Orientation::portrait, 9, 18, 1800},       // 0.5
      {Orientation::portrait, 9, 19.5f, 1800},    // 0.46
      {Orientation::portrait, 10, 16, 1610},      // 0.62
      {Orientation::portrait, 6, 10, 1610},       // 0.6
      {Orientation::portrait, 3, 4, 1430},        // 0.75
      {Orientation::portrait, 2, 3, 1320},        // 0.66
      {Orientation::portrait, 1, 1, 1600},        // anything else
      {Orientation::Landscape, 16, 9, 1600},      // 1.77: not listed, the default
      {Orientation::Landscape, 1.78f, 1, 1600},
      {Orientation::Landscape, 4, 3, 1430},
      {Orientation::Landscape, 0.81f, 1, 1320},
      {Orientation::Landscape, 18, 9, 1800},  // "2" found as "2.00"
      {Orientation::Landscape, 16, 10, 1610},  // "1.6" found as "1.60"
      {Orientation::Landscape, 2340, 1080, 1600},
  };
  for (const Case& c : cases) {
    // A new scaler for each row keeps one orientation's setup from reaching the next.
    UIRootScaler s;
    Configure(s, c.orientation);
    EXPECT_EQ(s.ChooseReferenceHeight(c.w / c.h), c.expected)
        << (c.orientation == Orientation::portrait ? "portrait " : "landscape ") << c.w << "x" << c.h;
  }
}

class ScalerOnWindow : public EngineTest {};

// The scaler does its work on becoming active, so each change of its fields is followed by
// switching it off and on again. Each expected size comes from one such activation.
TEST_F(ScalerOnWindow, SetsTheRootsReferenceHeightKeepingItsWidth) {
  CanvasScaler canvas(&engine->GetWindow());
  auto* scaler = Stage().AddChild<UIRootScaler>();
  // Off while the fields are filled in, so that the next SetActive(true) is a real change and the
  // scaler runs with all of them set.
  scaler->SetActive(false);
  scaler->orientation = Orientation::Landscape;
  scaler->Four_X_Three = 960;
  scaler->canvasScaler = &canvas;
  // 1024 / 768 is 1.33, the 4:3 case, so Four_X_Three and its 960 should be picked once a camera
  // is there.
  engine->GetWindow().SetOutputSize(1024, 768);
  // Without a camera nothing happens.
  scaler->SetActive(true);
  EXPECT_EQ(engine->GetWindow().DesignSize(), (Vec2{1280, 720}));
  scaler->SetActive(false);
  scaler->uiCam = UIRootScaler::WindowCamera(engine->GetWindow());
  scaler->SetActive(true);
  EXPECT_EQ(engine->GetWindow().DesignSize(), (Vec2{1280, 960}));
  scaler->SetActive(false);
  scaler->addSafeAreaMultiplier = true;
  scaler->SetActive(true);
  EXPECT_EQ(engine->GetWindow().DesignSize(), (Vec2{1280, 1160})) << "200 more for the safe area";
}

// ---------------------------------------------------------------- styles per skin

UIData Skin(Color button, float height, Color text, int fontSize, const std::string& title) {
  // Builds one skin's data. The arguments are what differs between skins and so what a test can
  // tell them apart by; the disabled and pressed colours, the pivot, the logo placement and the
  // flash clip are the same in each skin made here.
  UIData d;
  UIButtonStyleEntry b;
  b.normalColor = button;
  b.disabledColor = Color::Hex(0x808080);
  b.pressedColor = Color::Hex(0x101010);
  b.buttonHeight = height;
  b.verticalPivot = 0.25f;
  d.buttonStyles["Primary"] = b;
  UITextStyleEntry t;
  t.normalColor = text;
  t.fontSize = fontSize;
  t.fontStyle = FontStyle::Bold;
  d.textStyles["Title"] = t;
  d.textDataStyles["GameTitle"].text = title;
  // The panel shares the button's colour, so one expected colour in a test serves both elements.
  d.imageStyles["Panel"].normalColor = button;
  d.transformStyles["Logo"].transformJson = R"({"position": [10, 20], "rotation": 15, "scale": [2, 2]})";
  // Maps the name a flash element is created with to the sequence it plays: asking for "win" plays
  // "you_win".
  d.flashStyles["Result"].clip = {{"win", "you_win"}};
  return d;
}

// Base for the tests that need a current library. Styles must be fetched through Lib() after the
// Use() that should supply them, since each Use() installs a library built from skins at that
// moment.
class StylesTest : public EngineTest {
 protected:
  StylesTest() {
    Game::ResetState();
    skins = {Skin(Color::Hex(0xFF0000), 90, Color::Hex(0x00FF00), 40, "Classic"),
             Skin(Color::Hex(0x0000FF), 60, Color::Hex(0xFFFF00), 32, "Night")};
    // Present in skin 0 alone, which gives the tests a style name that has no entry once skin 1 is
    // in use. It must be added before Use(0), as later edits to skins do not count until the next
    // Use().
    skins[0].buttonStyles["OnlyFirst"] = skins[0].buttonStyles["Primary"];
    Use(0);
  }
  ~StylesTest() override {
    // The base class destructor runs after this one, so without this reset the engine and the
    // elements on its stage would still exist while the cache that supplied their styles is being
    // cleared.
    engine.reset();
    UIStyleLibrary::ClearCache();
    Game::ResetState();
  }
  // The library is dereferenced without a check, so skins must be data FromSkins accepts. Styles
  // obtained before the call came from the previous library; an element keeps its look until it is
  // given a new style or applies its own again.
  void Use(int skinIndex) { UIStyleLibrary::SetCurrent(*UIStyleLibrary::FromSkins(skins, skinIndex).library); }
  const UIStyleLibrary& Lib() { return UIStyleLibrary::Current(); }

  std::vector<UIData> skins;
};

// Runs a button, a text and an image through each skin choice. Index 7 with two skins ends up at
// index 1, and the cleaner flag wins over the chosen index.
TEST_F(StylesTest, EachSkinGetsItsOwnEntry) {
  struct Case {
    int skinIndex;
    bool cleaner;
    Color button;
    float height;
    Color text;
    int fontSize;
    const char* title;
  };
  const Case cases[] = {
      {0, false, Color::Hex(0xFF0000), 90, Color::Hex(0x00FF00), 40, "Classic"},
      {1, false, Color::Hex(0x0000FF), 60, Color::Hex(0xFFFF00), 32, "Night"},
      {7, false, Color::Hex(0x0000FF), 60, Color::Hex(0xFFFF00), 32, "Night"},  // clamped to the last skin
      {1, true, Color::Hex(0xFF0000), 90, Color::Hex(0x00FF00), 40, "Classic"},  // the cleaner forces skin 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "skin " << c.skinIndex << (c.cleaner ? " cleaner" : ""));
    Use(c.skinIndex);
    // Set after Use(), so the flag has to act when an entry is looked up: the library was built
    // with skin 1 selected and still has to give the entry of skin 0.
    Game::useGameSkinCleaner = c.cleaner;
    auto* button = Stage().AddChild<UIButton>("Play", Lib().Button("Primary"));
    button->SetSize({300, 10});
    // SetSize put the height at 10, so the style must be applied again to bring it to the entry's
    // 90 or 60. Only the height belongs to the style, which is why the width of 300 survives.
    button->UpdateGraphic();
    EXPECT_EQ(button->GetColor(), c.button);
    EXPECT_FLOAT_EQ(button->Size().y, c.height);
    EXPECT_FLOAT_EQ(button->Size().x, 300) << "the width is kept";
    // The style stores just the vertical pivot, 0.25; the horizontal one stays at 0.5.
    EXPECT_EQ(button->Pivot(), (Vec2{0.5f, 0.25f}));
    auto* title = Stage().AddChild<UIText>("Title", Lib().Text("Title"), "placeholder");
    title->overrideLocalization = true;
    title->SetTextData(Lib().TextData("GameTitle"));
    EXPECT_EQ(title->GetColor(), c.text);
    EXPECT_EQ(title->FontSize(), c.fontSize);
    EXPECT_EQ(title->Style(), FontStyle::Bold);
    EXPECT_EQ(title->GetText(), c.title);
    auto* panel = Stage().AddChild<UIImage>("Panel", Lib().Image("Panel"));
    EXPECT_EQ(panel->GetColor(), c.button);
    // The flag is static, and the next row calls Use() before setting it, so it is put back here.
    Game::useGameSkinCleaner = false;
  }
}

TEST_F(StylesTest, AnAssetWithoutTheSkinsEntryLeavesTheElementUnstyled) {
  Use(1);
  // The list ends at the last skin that has the name, here one entry for two skins. Looking up
  // skin 1 in it gives null; it is not clamped to the entry of skin 0, unlike a skin index that is
  // too large for the whole library.
  EXPECT_EQ(Lib().Button("OnlyFirst")->entries.size(), 1u);
  EXPECT_EQ(Lib().Button("OnlyFirst")->GetEntry(), nullptr);
  auto* button = Stage().AddChild<UIButton>("B", Lib().Button("OnlyFirst"));
  EXPECT_EQ(button->GetColor(), Color::White());
  // A name that no skin has can still be passed to an element. The text keeps the string it was
  // created with, because SetTextData finds no entry to replace it.
  auto* label = Stage().AddChild<UIText>("T", Lib().Text("NoSuchStyle"), "kept");
  label->overrideLocalization = true;
  label->SetTextData(Lib().TextData("NoSuchText"));
  EXPECT_EQ(label->GetText(), "kept");
  auto* logo = Stage().AddChild<UITransform>("Logo", Lib().Transform("NoSuchPlacement"));
  // ApplyStyle reports a missing entry through its return value, so a caller can tell that the
  // node was left where it was.
  EXPECT_FALSE(logo->ApplyStyle());
  EXPECT_EQ(UITransform::MissingEntryMessage("Logo"),
            "Logo asset does not have all the skin styles. Add more styles to the array");
}

TEST_F(StylesTest, TransformStylePlacesTheNode) {
  // No ApplyStyle call is needed: the placement is already in force once the node has been added.
  auto* logo = Stage().AddChild<UITransform>("Logo", Lib().Transform("Logo"));
  EXPECT_EQ(logo->AnchoredPosition(), (Vec2{10, 20}));
  EXPECT_FLOAT_EQ(logo->Rotation(), 15);
  EXPECT_EQ(logo->Scale(), (Vec2{2, 2}));
  // One bad value rejects the whole text. A position needs both coordinates, so [1] gives no
  // result instead of a half-filled one.
  EXPECT_FALSE(UITransform::ParseTransformJson("{\"position\": [1]}"));
  EXPECT_FALSE(UITransform::ParseTransformJson("not json"));
  // Rotation may be a single number or a list of three, from which the last is taken, so [0, 0,
  // 30] means 30. A key that is absent stays unset, which differs from a position of zero.
  auto values = UITransform::ParseTransformJson(R"({"rotation": [0, 0, 30]})");
  ASSERT_TRUE(values);
  EXPECT_FLOAT_EQ(*values->rotation, 30);
  EXPECT_FALSE(values->position);
}

// The third argument is looked up in the clip map of the current skin's entry, and a match starts
// playing at creation. "lose" is not a key of the map, so that element is created but stays idle.
TEST_F(StylesTest, FlashAnimationPlaysTheSkinsSequence) {
  auto* flash = Stage().AddChild<UIFlashAnimation>("Win", Lib().Flash("Result"), "win");
  EXPECT_EQ(flash->Clip(), "you_win");
  EXPECT_TRUE(flash->IsPlaying());
  auto* none = Stage().AddChild<UIFlashAnimation>("None", Lib().Flash("Result"), "lose");
  EXPECT_FALSE(none->IsPlaying()) << "a sequence the clip lacks plays nothing";
}

TEST_F(StylesTest, StylesReapplyWhilePlayingOnlyWhenAsked) {
  auto* panel = Stage().AddChild<UIImage>("Panel", Lib().Image("Panel"));
  // Lets the first frame pass before the colour is changed, so that start-up work cannot be
  // mistaken for a style being applied again.
  Frame();
  panel->SetColor(Color::Hex(0x123456));
  Frame();
  EXPECT_EQ(panel->GetColor(), Color::Hex(0x123456));
  // With the flag set, the next frame puts the style back over the hand-set 0x123456, giving skin
  // 0's 0xFF0000. Code that colours a styled element by hand can rely on the colour lasting only
  // while the flag is off.
  Game::modifyUIWhilePlaying = true;
  Frame();
  EXPECT_EQ(panel->GetColor(), Color::Hex(0xFF0000));
}

// ---------------------------------------------------------------- buttons

class ButtonTest : public StylesTest {
 protected:
  ButtonTest() {
    button = Stage().AddChild<UIButton>("Play", Lib().Button("Primary"));
    button->Place({0.5f, 0.5f}, {0, 0}, {300, 90});
    label = button->AddChild<Text>("Label", "Play");
    label->Stretch();
    icon = button->AddChild<Image>("Icon");
    badge = button->AddChild<Image>("Badge");
    // The tag exempts this child from the button's state changes. The icon is left untagged so the
    // two images can be compared when the button is disabled.
    button->TagNonButtonChild(badge);
    // The returned handle is not stored, so Release() lets the handler stay subscribed beyond this
    // statement. Both handlers write to the same list, which records their order as well as their
    // number.
    button->onButtonPress.Subscribe([this] { order.push_back("designer"); }).Release();
    button->onButtonPressAction.Subscribe([this] { order.push_back("code"); }).Release();
    // The pop-in starts from a height scale of 0, so it has to be over before a test reads the
    // scale or aims at the button.
    Step(0.6);  // popped in
  }
  // Worked out on each call, so it follows the button's present bounds.
  Vec2 Center() const { return button->WorldBounds().Center(); }
  UIButton* button = nullptr;
  Text* label = nullptr;
  Image* icon = nullptr;
  Image* badge = nullptr;
  std::vector<std::string> order;
};

TEST_F(ButtonTest, ClickFiresADurationAfterReleaseNotOnPress) {
  EXPECT_EQ(button->Scale(), (Vec2{1, 1}));
  Input().InjectPointerDown(Center());
  Step(0.1);
  EXPECT_LT(button->Scale().x, 1) << "pressed look";
  EXPECT_TRUE(order.empty());
  Input().InjectPointerUp(Center());
  Step(0.15);
  EXPECT_TRUE(order.empty());
  Step(0.1);
  EXPECT_EQ(order, (std::vector<std::string>{"designer", "code"}));
  // Long enough for the button to grow back to full size and drop the pressed colour 0x101010.
  Step(0.5);
  EXPECT_EQ(button->Scale(), (Vec2{1, 1}));
  EXPECT_EQ(button->GetColor(), Color::Hex(0xFF0000)) << "the style is applied again after the press";
}

TEST_F(ButtonTest, ReleasingOutsideFiresNothing) {
  Input().InjectPointerDown(Center());
  // The button is 300 wide and so reaches 150 from its centre; 400 to the side is well outside it.
  // The wait of 1 s is far longer than a valid click needs to fire.
  Input().InjectPointerUp(Center() + Vec2{400, 0});
  Step(1.0);
  EXPECT_TRUE(order.empty());
}

// The button itself takes the entry's disabled colour, while its text and images are faded to half
// alpha. Enabling must undo the fade and let clicks through again.
TEST_F(ButtonTest, DisabledButtonIgnoresPressesAndLooksDisabled) {
  button->ChangeButtonState(ButtonState::Disabled);
  EXPECT_EQ(button->GetColor(), Color::Hex(0x808080));
  EXPECT_FLOAT_EQ(label->GetColor().a, 0.5f);
  EXPECT_FLOAT_EQ(icon->GetColor().a, 0.5f) << "the second image of the button";
  EXPECT_FLOAT_EQ(badge->GetColor().a, 1.0f) << "a child tagged NonButtonChild keeps its look";
  Input().InjectClick(Center());
  Step(0.5);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(button->Scale(), (Vec2{1, 1}));
  button->ChangeButtonState(ButtonState::Enabled);
  EXPECT_FLOAT_EQ(label->GetColor().a, 1.0f);
  Input().InjectClick(Center());
  Step(0.5);
  // One click reaches two handlers, hence two entries.
  EXPECT_EQ(order.size(), 2u);
}

TEST_F(ButtonTest, SwappingTheStyleChangesTheLook) {
  // Skin 1's look is stored under a new name in skin 0, so the change seen later comes from the
  // swapped style and not from a change of skin. Use(0) has to follow, or the library would not
  // know "Selected".
  skins[0].buttonStyles["Selected"] = skins[1].buttonStyles["Primary"];
  Use(0);
  // The new colour and height are there at once, with no frame in between.
  button->SwapStyle(Lib().Button("Selected"));
  EXPECT_EQ(button->GetColor(), Color::Hex(0x0000FF));
  EXPECT_FLOAT_EQ(button->Size().y, 60);
}

// Becoming active restarts the animation from full width and no height. At 0.05 s it is still
// inside the 0.1 s delay, and at 0.65 s it has finished.
TEST_F(ButtonTest, PopsInEachTimeItIsEnabled) {
  button->SetActive(false);
  button->SetActive(true);
  EXPECT_EQ(button->Scale(), (Vec2{1, 0}));
  Step(0.05);
  EXPECT_EQ(button->Scale(), (Vec2{1, 0})) << "0.1 s before it grows";
  Step(0.6);
  EXPECT_EQ(button->Scale(), (Vec2{1, 1}));
}

// ---------------------------------------------------------------- style files

TEST(UIStyleFiles, ShippedSkinsLoad) {
  // Loads the settings file the game itself uses, so this fails when the shipped data and the
  // parser no longer agree. Entries are asked for by index 0 because no current library is
  // installed here.
  auto result = UIStyleLibrary::Load(GameData::DefaultSettingsFile());
  ASSERT_TRUE(result.library) << result.error;
  const UIStyleLibrary& lib = *result.library;
  EXPECT_GE(lib.skinCount(), 1);
  for (const char* name : {"Primary", "Secondary", "PlayerCountDefault", "PlayerCountSelected"})
    EXPECT_NE(lib.Button(name)->GetEntry(0), nullptr) << name;
  EXPECT_NE(lib.Text("Title")->GetEntry(0), nullptr);
  EXPECT_EQ(lib.TextData("GameTitle")->GetEntry(0)->text, "ZINDLE");
}

TEST(UIStyleFiles, ABadEntryIsReportedByFileAndName) {
  struct Case {
    const char* json;
    // A piece of the error text that must point to the faulty entry or key.
    const char* mentions;
  };
  const Case cases[] = {
      {R"({"buttonStyles": {"Primary": {"normalColor": "red"}}})", "buttonStyles.Primary: \"normalColor\""},
      {R"({"buttonStyles": {"Primary": {"buttonTapAudioClip": "Boom"}}})", "buttonTapAudioClip"},
      {R"({"textStyles": {"Title": {"fontSize": 12.5}}})", "textStyles.Title: \"fontSize\""},
      {R"({"textStyles": {"Title": {"fontStyle": "Heavy"}}})", "fontStyle"},
      {R"({"imageStyles": []})", "\"imageStyles\" must map"},
      {R"([1, 2])", "not a JSON object"},
      {R"({"flashStyles": {"Win": {"clip": {"once": 3}}}})", "clip"},
      {"{", "not valid JSON"},
      {R"({"layoutSnapShots": {"Wheel": {"verticalLayout": [0, 1]}}})", "layoutSnapShots.Wheel: \"verticalLayout\""},
      {R"({"platformVisibility": {"Art": {"isVisible": 1}}})", "platformVisibility.Art: \"isVisible\""},
      {R"({"platformVisibility": {"Art": {"platforms": [{"platform": "LINUX", "isVisible": true}]}}})", "\"platform\" of IOS"},
      {R"({"platformVisibility": {"Art": {"platforms": [{"platform": "IOS"}]}}})", "\"isVisible\" true or false"},
  };
  for (const Case& c : cases) {
    std::string error;
    // Parsing returns nothing on failure and fills error, which must name the file as well as the
    // fault, since several skins may be loaded together.
    EXPECT_FALSE(UIStyleLibrary::ParseUIData(c.json, "skin.json", error)) << c.json;
    EXPECT_NE(error.find("skin.json"), std::string::npos) << error;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
  std::string error;
  auto ok = UIStyleLibrary::ParseUIData(
      R"({"buttonStyles": {"P": {"normalColor": "#10203040", "pressedColor": [1, 0, 0], "buttonTapAudioClip": "coinSlide"}}})",
      "skin.json", error);
  ASSERT_TRUE(ok) << error;
  // The text form is red, green, blue, alpha in hex pairs, so 40 at the end is the alpha. The list
  // form uses values from 0 to 1, and with only three of them alpha becomes 1.
  EXPECT_EQ(ok->buttonStyles.at("P").normalColor, Color::RGBA8(0x10, 0x20, 0x30, 0x40));
  EXPECT_EQ(ok->buttonStyles.at("P").pressedColor, Color(1, 0, 0, 1));
  EXPECT_EQ(ok->buttonStyles.at("P").buttonTapAudioClip, AudioClips::coinSlide);

  // Layouts and visibility rows, gathered by skin like the styles.
  auto second = UIStyleLibrary::ParseUIData(
      R"j({"layoutSnapShots": {"Wheel": {"verticalLayout": "(0, 40)", "HorizontalLayout": "(-200, -10)"}},
          "platformVisibility": {"Art": {"isVisible": true, "platforms": [{"platform": "IOS", "isVisible": false}]}}})j",
      "skin2.json", error);
  ASSERT_TRUE(second) << error;
  auto lib = UIStyleLibrary::FromSkins({*ok, *second}, 1).library;
  ASSERT_TRUE(lib);
  // "Wheel" exists only in the second skin, so index 0 holds a gap and index 1 the entry:
  // positions always match skin numbers. The vector is kept as text here, which is why a JSON list
  // is refused for it.
  EXPECT_EQ(lib->LayoutSnapShot("Wheel")->GetEntry(0), nullptr);
  EXPECT_EQ(lib->LayoutSnapShot("Wheel")->GetEntry(1)->verticalLayout, "(0, 40)");
  const auto rows = lib->PlatformVisibility("Art");
  // Unlike layouts, a skin without a visibility row gets a filled-in row that shows the picture,
  // so both skins have one.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0]._isVisible && rows[0]._platformData.empty()) << "a skin without a row shows the art";
  ASSERT_EQ(rows[1]._platformData.size(), 1u);
  EXPECT_EQ(rows[1]._platformData[0]._platform, Platform::IOS);
  EXPECT_FALSE(rows[1]._platformData[0]._isVisible);
}

// ---------------------------------------------------------------- visibility, layout

class VisibilityTest : public StylesTest {};

// The expected values hold for ANDROID as the running platform. With no platform list the row's
// own flag decides; with a list only the entry of the running platform counts, as in the last
// case, where the flag is true but the image stays hidden.
TEST_F(VisibilityTest, PlatformRowsDecideByRunningPlatform) {
  struct Case {
    SkinVisibilityData row;
    bool startActive;
    bool expected;
  };
  const Case cases[] = {
      {{false, {}}, true, false},
      {{true, {}}, false, true},
      {{true, {{Platform::IOS, false}, {Platform::ANDROID, true}}}, false, true},
      {{true, {{Platform::ANDROID, false}}}, true, false},
      {{true, {{Platform::IOS, false}}}, true, true},   // no row of the platform: left as it is
      {{true, {{Platform::IOS, true}}}, false, false},
  };
  for (const Case& c : cases) {
    auto* image = Stage().AddChild<Image>();
    image->SetActive(c.startActive);
    // The constructor applies the row at once, so the state can be read straight after it. The
    // list holds one row because skin 0 is in use.
    PlatformSpecificVisibility v(image, {c.row});
    EXPECT_EQ(image->ActiveSelf(), c.expected);
  }
  // The skin's own row counts; a skin without a row leaves the picture alone.
  Use(1);
  auto* image = Stage().AddChild<Image>();
  // Row 1 hides the image although row 0 would show it, so the row is chosen by the current skin's
  // index.
  PlatformSpecificVisibility v(image, {{true, {}}, {false, {}}});
  EXPECT_FALSE(image->ActiveSelf());
  auto* other = Stage().AddChild<Image>();
  // Skin 1 has no row here. Row 0 says hidden, so falling back to it would switch the node off; it
  // must stay on.
  PlatformSpecificVisibility w(other, {{false, {}}});
  EXPECT_TRUE(other->ActiveSelf());
}

// Both conditions are needed: the service must be BACKEND or ROOMSERVICE, and the visible flag
// must be true. FACEBOOK is hidden in spite of its flag.
TEST_F(VisibilityTest, OnlyObjectsOfOurServicesStay) {
  struct Case {
    Service service;
    bool visible;
    bool expected;
  };
  for (Case c : {Case{Service::FACEBOOK, true, false}, Case{Service::BACKEND, true, true},
                 Case{Service::ROOMSERVICE, true, true}, Case{Service::BACKEND, false, false}}) {
    auto* node = Stage().AddChild<Node>();
    ServiceSpecificVisibility v(node, c.service, c.visible);
    EXPECT_EQ(node->ActiveSelf(), c.expected);
  }
}

TEST_F(VisibilityTest, TableLayoutTakesTheSettingOfTheOrientation) {
  // An aspect below 1 selects the portrait setting, and 1.5 further down selects the landscape
  // one.
  Game::mainCameraAspectProbe = [] { return std::optional<float>(0.5f); };
  auto* table = Stage().AddChild<TableLayoutGroupDuelLayout>();
  table->SetActive(false);
  // In order: column widths, gap between columns, gap between rows, row height. The second row
  // then starts at -(40 + 5) = -45 and the second column at 100 + 10 = 110, and the second cell
  // measures 200x40.
  table->portraitSetting = {{100, 200}, 10, 5, 40};
  table->landscapeSetting = {{300, 300}, 20, 8, 60};
  for (int r = 0; r < 2; ++r) {
    Node* row = table->AddChild<Node>();
    row->SetSize({10, 10});
    row->AddChild<Node>();
    row->AddChild<Node>();
  }
  table->SetActive(true);
  Frame();
  EXPECT_EQ(table->columnWidths, (std::vector<int>{100, 200}));
  Node* second = table->Child(1);
  EXPECT_EQ(second->AnchoredPosition(), (Vec2{0, -45}));
  EXPECT_EQ(second->Child(1)->AnchoredPosition(), (Vec2{110, 0}));
  EXPECT_EQ(second->Child(1)->Size(), (Vec2{200, 40}));
  Game::mainCameraAspectProbe = [] { return std::optional<float>(1.5f); };
  // Switched off and on so that the table reads the new aspect and takes the other setting; the
  // second row moves to -(60 + 8) = -68.
  table->SetActive(false);
  table->SetActive(true);
  Frame();
  EXPECT_EQ(table->Child(1)->AnchoredPosition(), (Vec2{0, -68}));
}

// Two or three numbers are accepted and a missing third becomes 0. Brackets are optional but must
// be closed, and spaces are ignored. Empty text counts as a valid zero vector, whereas malformed
// text gives no value, so callers can tell the two apart.
TEST(UILayout, ParsesStoredVectors) {
  struct Case {
    const char* text;
    std::optional<Vec3f> expected;
  };
  const Case cases[] = {
      {"", Vec3f{}},
      {"(1, 2)", Vec3f{1, 2, 0}},
      {"(1.5,-2,3)", Vec3f{1.5f, -2, 3}},
      {"4, 5", Vec3f{4, 5, 0}},
      {" ( 7 , 8 ) ", Vec3f{7, 8, 0}},
      {"(1)", std::nullopt},
      {"(1, 2", std::nullopt},
      {"a, b", std::nullopt},
      {"1, 2, 3, 4", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(UILayout::ParseVector(c.text), c.expected) << "'" << c.text << "'";
}

}  // namespace
}  // namespace zindle
