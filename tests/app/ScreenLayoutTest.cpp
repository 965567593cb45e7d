// The menus and the table on the shapes players have: a small and a large portrait phone and a
// desktop window, and the menus in all six languages. What is checked is what the player reads:
// every text shown is drawn at a readable size, lies inside the window and inside its own
// rectangle, and no word is cut between its letters; on the table the local stock counter shows.
// The rectangles come from the UI tree and the text sizes from the text renderer's own
// measurements of what it drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppServices.h"
#include "app/HouseAdView.h"
#include "app/IntroFixture.h"
#include "core/Localization.h"
#include "engine/Text.h"
#include "engine/styles/TableLayoutGroupDuelLayout.h"
#include "engine/screens/UIWindow.h"
#include "table/GameSceneUIController.h"
#include "table/TableAccess.h"
#include "table/UIPlayer.h"
#include "table/UIZindleGame.h"

namespace zindle::testing {
namespace {

// Smallest on-screen glyph size (pixels of the font's em) a player can read on a phone.
constexpr float kReadablePx = 9.0f;

struct Shape {
  int width, height;
};
const Shape kShapes[] = {{450, 800}, {720, 1280}, {1280, 720}};

std::string Describe(const Text& t) {
  std::ostringstream out;
  out << t.Name();
  for (const Node* p = t.Parent(); p && p->Parent(); p = p->Parent()) out << " < " << p->Name();
  out << " \"" << t.GetText().substr(0, 40) << "\"";
  return out.str();
}

// Whether the player can see the text at all.
bool Shown(const Text& t) {
  if (!t.ActiveInHierarchy() || t.GetText().empty()) return false;
  if (t.WorldAlpha() * t.GetColor().a < 0.05f) return false;
  const Vec2 s = t.WorldScale();
  return std::fabs(s.x) > 0.01f && std::fabs(s.y) > 0.01f;
}

// The problems of every text on screen; empty when all is well.
std::vector<std::string> TextProblems(Engine& engine, const std::string& where) {
  engine.Render();  // the texts measure what they draw
  const Window& window = engine.GetWindow();
  const Vec2 design = window.DesignSize();
  std::vector<std::string> problems;
  auto report = [&](const Text& t, const std::string& what) {
    problems.push_back(where + ": " + Describe(t) + " " + what);
  };
  engine.Stage().ForEachDescendantOfType<Text>([&](Text& t) {
    if (!Shown(t)) return;
    const float px = static_cast<float>(t.DrawnFontSize()) * std::fabs(t.WorldScale().y) * window.Scale();
    if (px < kReadablePx - 0.01f) report(t, "is drawn at " + std::to_string(px) + " px");
    if (t.DrawnWordBroken()) report(t, "has a word cut between its letters");
    const Rect box = t.LocalRect();
    const Vec2 block = t.DrawnBlockSize();
    // A line's height counts the font's room above and below the letters; what passes the box
    // by less than a quarter of the size is that room, not ink.
    const float room = 0.25f * static_cast<float>(t.DrawnFontSize());
    if (block.x > box.w + 1.5f || block.y > box.h + room + 1.5f) {
      std::ostringstream s;
      s << "needs " << block.x << " x " << block.y << " in its box of " << box.w << " x " << box.h;
      report(t, s.str());
    }
    // Where the block lies, by the alignment, in window coordinates.
    const float fx = t.HorizontalAlignment() == HAlign::Left ? 0.0f : t.HorizontalAlignment() == HAlign::Center ? 0.5f : 1.0f;
    const float fy = t.VerticalAlignment() == VAlign::Bottom ? 0.0f : t.VerticalAlignment() == VAlign::Middle ? 0.5f : 1.0f;
    const Vec2 low{box.x + (box.w - block.x) * fx, box.y + (box.h - block.y) * fy};
    const Vec2 corners[] = {low, low + Vec2{block.x, 0}, low + Vec2{0, block.y}, low + block};
    for (Vec2 c : corners) {
      const Vec2 w = t.LocalToWorld(c);
      if (w.x < -1 || w.y < -1 || w.x > design.x + 1 || w.y > design.y + 1) {
        std::ostringstream s;
        s << "reaches out of the window at (" << w.x << ", " << w.y << ") of " << design.x << " x " << design.y;
        report(t, s.str());
        break;
      }
    }
  });
  return problems;
}

bool Near(Color a, Color b) {
  return std::fabs(a.r - b.r) < 0.03f && std::fabs(a.g - b.g) < 0.03f && std::fabs(a.b - b.b) < 0.03f;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A shape and a language; the table and the design area are checked in English.
struct Case {
  Shape shape;
  LanguageCode language = LanguageCode::en;
};

struct ScreenLayoutBase : IntroTest {
  void StartAt(const Case& c) {
    case_ = c;
    engineOptions.width = c.shape.width;
    engineOptions.height = c.shape.height;
    Start(GameMode::Offline);
  }
  std::string Where(const std::string& screen) const {
    return screen + " at " + std::to_string(case_.shape.width) + "x" + std::to_string(case_.shape.height) + " in " +
           std::string(LanguageCodeName(case_.language));
  }
  // Checks the texts of what shows now; with ZINDLE_LAYOUT_SHOTS set to a folder the screen is
  // also written there as a PNG for a person to look at.
  void Check(const std::string& screen) {
    WaitUntil([] { return !Game::tweeningUI; }, 2);
    Frames(0.6);  // buttons pop in
    const auto problems = TextProblems(*engine, Where(screen));
    EXPECT_TRUE(problems.empty()) << Join(problems);
    if (const char* folder = std::getenv("ZINDLE_LAYOUT_SHOTS")) {
      std::string name = Where(screen);
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '-';
      engine->SaveScreenshot(std::string(folder) + "/" + name + ".png");
    }
  }
  void FirstLaunch() {
    Frames(2.1);
    Check("language choice");
    Tap("Lang_" + std::string(LanguageCodeName(case_.language)));
    ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
    Check("guest login");
    Tap("GuestAvatar1");
    Type("NameField", "Robin");
    Tap("SubmitButton");
    ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
  }
  // From the main menu into a five-card offline game, until the table shows.
  void StartGame() {
    Tap("PlayButton");
    ASSERT_TRUE(DialogShowing());
    Answer(false);  // no tutorial
    ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow) && !Game::tweeningUI; }, 3));
    Tap("Cards5");
    ASSERT_TRUE(WaitUntil([&] { return engine->Scenes().IsLoaded(std::string(Game::GAMESCENENAME)); }, 3));
    ASSERT_TRUE(WaitUntil([&] {
      UIPlayer* seat = LocalSeat();
      return seat && seat->stockPileCountLabel()->ActiveInHierarchy() && !seat->stockPileCountLabel()->GetText().empty();
    }, 10));
  }
  // A part lies whole in the window.
  void ExpectInWindow(const Node& n, const std::string& where) {
    const Vec2 design = engine->GetWindow().DesignSize();
    const Rect b = n.WorldBounds();
    EXPECT_TRUE(b.x >= -1 && b.y >= -1 && b.x + b.w <= design.x + 1 && b.y + b.h <= design.y + 1)
        << where << ": " << n.Name() << " at (" << b.x << ", " << b.y << ") " << b.w << " x " << b.h << " leaves "
        << design.x << " x " << design.y;
  }
  Case case_;
};

bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w - 1 && b.x < a.x + a.w - 1 && a.y < b.y + b.h - 1 && b.y < a.y + a.h - 1;
}

// Whether a rectangle reaches into the disc drawn in `square`.
bool ReachesIntoDisc(const Rect& r, const Rect& square) {
  const Vec2 centre{square.x + square.w / 2, square.y + square.h / 2};
  const float nx = std::clamp(centre.x, r.x, r.x + r.w), ny = std::clamp(centre.y, r.y, r.y + r.h);
  return std::hypot(nx - centre.x, ny - centre.y) < square.w / 2 - 1;
}

struct ScreenLayout : ScreenLayoutBase, ::testing::WithParamInterface<Shape> {
  void SetUp() override { StartAt({GetParam()}); }
};

struct MenuLayout : ScreenLayoutBase, ::testing::WithParamInterface<std::tuple<Shape, LanguageCode>> {
  void SetUp() override { StartAt({std::get<0>(GetParam()), std::get<1>(GetParam())}); }
  // A table of buttons two a row (the settings' languages, the stock sizes), with the spacing of
  // the screen's shape, every button whole and apart from the others and from `others`.
  void CheckButtonTable(const std::string& screen, const std::string& tableName, const std::vector<std::string>& buttons,
                        std::initializer_list<const char*> others) {
    const std::string where = Where(screen);
    auto* table = dynamic_cast<TableLayoutGroupDuelLayout*>(Find(tableName));
    ASSERT_NE(table, nullptr) << tableName;
    const bool portrait = case_.shape.height > case_.shape.width;
    EXPECT_EQ(table->columnSpacing, (portrait ? table->portraitSetting : table->landscapeSetting).columnSpace) << where;
    std::vector<Rect> boxes;
    for (const std::string& name : buttons) {
      Node* b = Find(name);
      ASSERT_NE(b, nullptr) << name;
      ExpectInWindow(*b, where);
      boxes.push_back(b->WorldBounds());
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (i % 2 == 1) {
        EXPECT_NEAR(boxes[i].y, boxes[i - 1].y, 0.5f) << where << ": a row of two";
      }
      for (std::size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_FALSE(Overlap(boxes[i], boxes[j])) << where << ": " << buttons[i] << " and " << buttons[j] << " overlap";
      for (const char* other : others) {
        Node* n = Find(other);
        if (!n || !n->ActiveInHierarchy()) continue;
        EXPECT_FALSE(Overlap(boxes[i], n->WorldBounds())) << where << ": " << buttons[i] << " lies over " << other;
      }
    }
  }
  // The wheel is large on every shape and its buttons and countdown lie beside or below it,
  // never over it.
  void CheckWheel() {
    const std::string where = Where("wheel");
    Node* wheel = Find("FortuneWheel");
    ASSERT_NE(wheel, nullptr);
    Node* circle = wheel->FindChild("Circle");
    ASSERT_NE(circle, nullptr);
    const Vec2 design = engine->GetWindow().DesignSize();
    const Rect c = circle->WorldBounds();
    EXPECT_GE(c.w, 0.5f * std::min(design.x, design.y)) << where << ": the wheel is drawn " << c.w << " wide";
    ExpectInWindow(*circle, where);
    for (const char* part : {"FreeTurnButton", "PaidTurnButton", "NextTurnTimerWrapper", "CurrentCoins", "Title"}) {
      Node* n = wheel->FindChild(part);
      ASSERT_NE(n, nullptr) << part;
      if (!n->ActiveInHierarchy()) continue;
      ExpectInWindow(*n, where);
      EXPECT_FALSE(ReachesIntoDisc(n->WorldBounds(), c)) << where << ": " << part << " lies over the wheel";
    }
  }
};

// The window's design area takes its shape: no letterbox, portrait on a tall window.
TEST_P(ScreenLayout, TheDesignAreaFillsTheWindow) {
  const Window& w = engine->GetWindow();
  const Vec2 design = w.DesignSize();
  EXPECT_NEAR(design.x / design.y, static_cast<float>(GetParam().width) / static_cast<float>(GetParam().height), 0.01f);
  EXPECT_GE(std::min(design.x, design.y), 720.0f) << "panels are laid out in at least 720 design pixels";
  EXPECT_NEAR(w.Viewport().w, static_cast<float>(GetParam().width), 1.0f);
  EXPECT_NEAR(w.Viewport().h, static_cast<float>(GetParam().height), 1.0f);
}

TEST_P(MenuLayout, EveryMenuScreenReadsWhole) {
  FirstLaunch();
  Check("main menu");
  Tap("SettingsButton");
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::SettingsScreen && !Game::tweeningUI; }, 3));
  Check("settings");
  std::vector<std::string> languages;
  for (LanguageCode code : kAllLanguages) languages.push_back("SettingsLang_" + std::string(LanguageCodeName(code)));
  CheckButtonTable("settings", "Languages", languages,
                   {"MusicToggle", "SFXToggle", "HowToPlayButton", "GameRulesButton", "TermsButton", "FacebookPageButton",
                    "LogoutButton", "MicrophoneButton", "BackButton"});
  Back();
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));
  // Every window of the menus, the ones an online account opens included.
  for (UIWindows w : {UIWindows::GameRulesWindow, UIWindows::DailyRewardWindow, UIWindows::CardsCountSelectorWindow,
                      UIWindows::ProfileWindow, UIWindows::UpdateProfileWindow, UIWindows::LeaderboardWindow,
                      UIWindows::AchievementsWindow, UIWindows::TitleNewsWindow, UIWindows::SharePrivateRoomCodeWindow,
                      UIWindows::EnterPrivateRoomCodeWindow}) {
    Intro()->ShowWindow(w);
    ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(w) && !Game::tweeningUI; }, 3));
    Check(std::string(EnumName(w)));
    if (w == UIWindows::DailyRewardWindow) CheckWheel();
    if (w == UIWindows::CardsCountSelectorWindow)
      CheckButtonTable("stock sizes", "CardsTable", {"Cards5", "Cards10", "Cards15", "Cards20", "Cards25", "Cards30"},
                       {"UseMPTimerPanel", "PlayersCountPanel"});
    Intro()->HideAllWindows(true);
    Frames(0.5);
  }
  // A dialog over the menu.
  Back();
  ASSERT_TRUE(DialogShowing());
  Check("quit question");
  Answer(false);

  // The windows of the game's HUD.
  StartGame();
  GameSceneUIController* hud = GameSceneUIController::instance;
  ASSERT_NE(hud, nullptr);
  for (UIWindows w : {UIWindows::GameRulesWindow, UIWindows::HowToPlayWindow}) {
    hud->ShowWindow(w);
    ASSERT_TRUE(WaitUntil([&] { return hud->GetWindow(w)->ActiveSelf() && !Game::tweeningUI; }, 3));
    Check("game " + std::string(EnumName(w)));
    if (Node* panel = hud->GetWindow(w)->FindChild("Panel")) ExpectInWindow(*panel, Where("game " + std::string(EnumName(w))));
    hud->HideAllWindows(true);
    Frames(0.5);
  }
}

// The table: nothing of it outside the window, texts readable, and the local player's stock
// counter in full view (not under the banner, not cut by the window's edge).
TEST_P(ScreenLayout, TheTableFitsTheWindowAndShowsTheStockCounter) {
  FirstLaunch();
  StartGame();
  Frames(3);
  const auto problems = TextProblems(*engine, Where("table"));
  EXPECT_TRUE(problems.empty()) << Join(problems);

  UIZindleGame* table = CurrentTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->portrait(), GetParam().height > GetParam().width);
  const Vec2 design = engine->GetWindow().DesignSize();
  const Rect bounds = table->WorldBounds();
  EXPECT_GE(bounds.x, -1);
  EXPECT_GE(bounds.y, -1);
  EXPECT_LE(bounds.x + bounds.w, design.x + 1);
  EXPECT_LE(bounds.y + bounds.h, design.y + 1);
  // The table takes the window's width or height, not a third of it.
  EXPECT_GT(std::max(bounds.w / design.x, bounds.h / design.y), 0.9f);

  Text* counter = LocalSeat()->stockPileCountLabel();
  const Rect c = counter->WorldBounds();
  EXPECT_GE(c.y, UIServices::kBannerHeight) << "the counter sits under the banner's strip";
  EXPECT_GE(c.x, 0);
  EXPECT_LE(c.x + c.w, design.x);
  EXPECT_LE(c.y + c.h, design.y);
  EXPECT_GE(static_cast<float>(counter->DrawnFontSize()) * counter->WorldScale().y * engine->GetWindow().Scale(), 14.0f)
      << "the number a player watches most is large";
}

// A window resized during a game, as a desktop player drags its corner: the design area and the
// table follow at once, and F11 switches fullscreen and remembers it.
struct WindowChanges : ScreenLayoutBase {
  void SetUp() override { StartAt({{1280, 720}}); }
};

TEST_F(WindowChanges, AResizeLaysTheTableOutAgainAndF11SwitchesFullscreen) {
  FirstLaunch();
  Tap("PlayButton");
  Answer(false);
  ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow) && !Game::tweeningUI; }, 3));
  Tap("Cards5");
  ASSERT_TRUE(WaitUntil([&] { return CurrentTable() && LocalSeat() && !LocalSeat()->stockPileCountLabel()->GetText().empty(); }, 10));
  ASSERT_FALSE(CurrentTable()->portrait());

  engine->GetWindow().SetOutputSize(450, 800);
  Frames(0.2);
  EXPECT_TRUE(CurrentTable()->portrait());
  EXPECT_LT(engine->GetWindow().DesignSize().x, engine->GetWindow().DesignSize().y);
  Frames(1);
  auto problems = TextProblems(*engine, "table after a resize to 450x800");
  EXPECT_TRUE(problems.empty()) << Join(problems);

  engine->GetWindow().SetOutputSize(1600, 900);
  Frames(0.2);
  EXPECT_FALSE(CurrentTable()->portrait());
  EXPECT_NEAR(engine->GetWindow().DesignSize().x / engine->GetWindow().DesignSize().y, 16.0f / 9.0f, 0.01f);

  EXPECT_FALSE(services->fullscreen());
  engine->Input().InjectKeyDown(SDLK_F11);
  engine->Input().InjectKeyUp(SDLK_F11);
  Frame();
  EXPECT_TRUE(services->fullscreen());
  EXPECT_TRUE(PlayerPreference::fullscreen()) << "the choice is kept for the next start";
  engine->Input().InjectKeyDown(SDLK_F11);
  engine->Input().InjectKeyUp(SDLK_F11);
  Frame();
  EXPECT_FALSE(services->fullscreen());
  EXPECT_FALSE(PlayerPreference::fullscreen());
}

// A rewarded video fills the screen: the bottom banner showing before it is covered, and the
// video's own texts fit a portrait screen.
TEST_F(WindowChanges, AVideoCoversTheBannerAndFitsAPortraitScreen) {
  engine->GetWindow().SetOutputSize(720, 1280);
  FirstLaunch();
  HouseAdView* view = services->adView();
  ASSERT_NE(view, nullptr);
  view->SetBannerVisible(true, BannerPosition::BottomCenter);
  Frames(0.2);
  engine->Render();
  const Color strip = engine->PixelAt({5, 5});
  view->PresentVideo(HouseAdShow{"test", true, 5, 0}, [](AdShowCompletion) {});
  Frames(0.5);
  engine->Render();
  EXPECT_TRUE(view->bannerShowing());
  EXPECT_FALSE(Near(engine->PixelAt({5, 5}), strip)) << "the banner is drawn over the video";
  const auto problems = TextProblems(*engine, "rewarded video at 720x1280");
  EXPECT_TRUE(problems.empty()) << Join(problems);
}

INSTANTIATE_TEST_SUITE_P(
    ShapesAndLanguages, MenuLayout, ::testing::Combine(::testing::ValuesIn(kShapes), ::testing::ValuesIn(kAllLanguages)),
    [](const ::testing::TestParamInfo<std::tuple<Shape, LanguageCode>>& p) {
      return std::to_string(std::get<0>(p.param).width) + "x" + std::to_string(std::get<0>(p.param).height) + "_" +
             std::string(LanguageCodeName(std::get<1>(p.param)));
    });

INSTANTIATE_TEST_SUITE_P(Shapes, ScreenLayout, ::testing::ValuesIn(kShapes), [](const ::testing::TestParamInfo<Shape>& p) {
  return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
});

}  // namespace
}  // namespace zindle::testing
