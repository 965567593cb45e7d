#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstring>
#include <utility>
#include <filesystem>

#include "engine/DrawnArt.h"
#include "engine/Image.h"
#include "engine/Text.h"
#include "engine/EngineTestSupport.h"

namespace zindle {
namespace {

using testing::EngineTest;
using testing::Near;

class CardFaceRender : public EngineTest {
 protected:
  // A card view built the way the table builds one: face, big rank and corner ranks as layers.
  Node* MakeCard(int colorCode, int rank, Vec2 center, float scale) {
    Node* card = Stage().AddChild<Node>("Card");
    card->Place({0.5f, 0.5f}, center - Stage().Size() * 0.5f, DrawnArt::kCardSize);
    card->SetScale(scale);
    for (ArtPtr art : {DrawnArt::CardFace(colorCode), DrawnArt::RankBig(rank), DrawnArt::RankSmall(rank)}) {
      auto* img = card->AddChild<Image>();
      img->Stretch();
      img->SetArt(art);
    }
    return card;
  }
  // World position of a point given as fractions of the card, y-down from its top-left.
  static Vec2 OnCard(Node* card, float fx, float fy) {
    const Rect r = card->LocalRect();
    return card->LocalToWorld({r.x + r.w * fx, r.y + r.h * (1 - fy)});
  }
};

TEST_F(CardFaceRender, BandShowsTheColourOfItsCodeAndTheRankIsDrawnOnIt) {
  struct Case {
    int code;
    int rank;
  };
  const Case cases[] = {{0, 3}, {1, 7}, {2, 12}};
  std::vector<Node*> cards;
  float x = 200;
  for (const Case& c : cases) {
    cards.push_back(MakeCard(c.code, c.rank, {x, 360}, 1.0f));
    x += 300;
  }
  Frame();
  const Rect band = DrawnArt::CardBandArea();
  const Rect rankArea = DrawnArt::CardRankArea();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(i);
    const Color expected = DrawnArt::CardColors()[cases[i].code];
    // Inside the band but left of the number: the band colour.
    EXPECT_TRUE(Near(engine->PixelAt(OnCard(cards[i], band.x + 0.03f, band.y + band.h / 2)), expected));
    // Above the band: the card's paper, not the band.
    EXPECT_FALSE(Near(engine->PixelAt(OnCard(cards[i], 0.5f, 0.2f)), expected));
    // The rank digits: white ink with a dark outline across the number's area.
    int white = 0, dark = 0, other = 0;
    for (int sy = 0; sy < 20; ++sy) {
      for (int sx = 0; sx < 30; ++sx) {
        const Color p = engine->PixelAt(
            OnCard(cards[i], rankArea.x + rankArea.w * (sx + 0.5f) / 30, rankArea.y + rankArea.h * (sy + 0.5f) / 20));
        if (Near(p, Color::White(), 0.1f)) {
          ++white;
        } else if (p.r < 0.25f && p.g < 0.25f && p.b < 0.25f) {
          ++dark;
        } else {
          ++other;
        }
      }
    }
    EXPECT_GT(white, 40) << "rank digits missing";
    EXPECT_GT(dark, 20) << "digit outline missing";
    EXPECT_GT(other, 60) << "band not visible around the digits";
    // Corner numbers: dark ink near the top-left corner.
    int cornerInk = 0;
    for (int sy = 0; sy < 10; ++sy) {
      for (int sx = 0; sx < 10; ++sx) {
        const Color p = engine->PixelAt(OnCard(cards[i], 0.08f + 0.14f * sx / 10, 0.06f + 0.13f * sy / 10));
        if (p.r < 0.3f && p.g < 0.3f && p.b < 0.3f) ++cornerInk;
      }
    }
    EXPECT_GT(cornerInk, 5) << "corner number missing";
  }
}

TEST_F(CardFaceRender, DifferentRanksDrawDifferentDigits) {
  Node* a = MakeCard(0, 1, {300, 360}, 1.0f);
  Node* b = MakeCard(0, 8, {700, 360}, 1.0f);
  Frame();
  const Rect r = DrawnArt::CardRankArea();
  int differ = 0;
  for (int sy = 0; sy < 16; ++sy) {
    for (int sx = 0; sx < 16; ++sx) {
      const float fx = r.x + r.w * (sx + 0.5f) / 16, fy = r.y + r.h * (sy + 0.5f) / 16;
      if (!Near(engine->PixelAt(OnCard(a, fx, fy)), engine->PixelAt(OnCard(b, fx, fy)), 0.1f)) ++differ;
    }
  }
  EXPECT_GT(differ, 20);
}

TEST_F(CardFaceRender, ScreenshotIsAPngOfTheFrame) {
  Node* card = MakeCard(1, 5, {640, 360}, 0.5f);
  const auto path = std::filesystem::temp_directory_path() / "zindle-engine-card.png";
  std::string error;
  ASSERT_TRUE(engine->SaveScreenshot(path.string(), &error)) << error;
  SDL_Surface* png = IMG_Load(path.string().c_str());
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->w, 1280);
  EXPECT_EQ(png->h, 720);
  SurfacePtr argb(SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_ARGB8888, 0));
  SDL_FreeSurface(png);
  const Rect band = DrawnArt::CardBandArea();
  const Vec2 out = engine->GetWindow().DesignToOutput(OnCard(card, band.x + 0.04f, band.y + band.h / 2));
  const Uint32 px = static_cast<Uint32*>(argb->pixels)[static_cast<int>(out.y) * argb->w + static_cast<int>(out.x)];
  const Color got = Color::RGBA8(int((px >> 16) & 255), int((px >> 8) & 255), int(px & 255));
  EXPECT_TRUE(Near(got, DrawnArt::CardColors()[1]));
  // Outside the card: the clear colour.
  EXPECT_TRUE(Near(engine->PixelAt({20, 20}), Color::Hex(0x102030)));
  std::filesystem::remove(path);
  EXPECT_FALSE(engine->SaveScreenshot("/nonexistent-dir/x.png", &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(EngineTest, LetterboxKeepsTheDesignAreaCentredWithBlackBars) {
  engine->GetWindow().SetOutputSize(1280, 1000);  // taller than 16:9: bars above and below
  auto* fill = Stage().AddChild<Image>();
  fill->Stretch();
  fill->SetColor(Color::Hex(0xFF0000));
  Frame();
  SurfacePtr frame = engine->CaptureFrame();
  ASSERT_NE(frame, nullptr);
  auto at = [&](int x, int y) {
    const Uint32 p = static_cast<Uint32*>(frame->pixels)[y * frame->w + x];
    return Color::RGBA8(int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255));
  };
  EXPECT_TRUE(Near(at(640, 20), Color::Black()));   // top bar
  EXPECT_TRUE(Near(at(640, 980), Color::Black()));  // bottom bar
  EXPECT_TRUE(Near(at(640, 500), Color::Hex(0xFF0000)));
  EXPECT_TRUE(Near(at(5, 500), Color::Hex(0xFF0000)));
  // Design coordinates map through the letterbox: the design's bottom-left is above the bar.
  const Vec2 o = engine->GetWindow().DesignToOutput({0, 0});
  EXPECT_NEAR(o.y, 500 + 360, 0.5f);
  EXPECT_NEAR(engine->GetWindow().OutputToDesign({640, 500}).y, 360, 0.5f);
}

TEST_F(EngineTest, TextIsDrawnWithTheFontAndTakesItsColour) {
  auto* text = Stage().AddChild<Text>("Label", "Hello ZINDLE", 48);
  text->SetSize({600, 80});
  text->SetColor(Color::Hex(0x00FF00));
  Frame();
  int green = 0;
  const Rect b = text->WorldBounds();
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      if (Near(engine->PixelAt({b.x + b.w * (x + 0.5f) / 120, b.y + b.h * (y + 0.5f) / 40}), Color::Hex(0x00FF00), 0.15f)) {
        ++green;
      }
    }
  }
  EXPECT_GT(green, 100);
  EXPECT_FALSE(engine->Fonts().FilePath(FontStyle::Bold).empty());
}

TEST_F(EngineTest, TextWrapsAtWordsInsideItsWidth) {
  auto* text = Stage().AddChild<Text>("Label", "one two three four five six seven", 30);
  text->SetSize({200, 300});
  const auto lines = text->Lines();
  ASSERT_GT(lines.size(), 1u);
  std::string joined;
  for (auto& l : lines) {
    EXPECT_LE(text->PreferredSize(200).x, 200.5f);
    joined += (joined.empty() ? "" : " ") + l;
  }
  EXPECT_EQ(joined, "one two three four five six seven");
  text->SetWrap(false);
  EXPECT_EQ(text->Lines().size(), 1u);
  text->SetText("a\nb\r\nc");
  EXPECT_EQ(text->Lines().size(), 3u);
}

// Shrink-to-fit makes a wrapped text smaller until each word is whole on its line, and the lines
// it draws are no wider than the box (a line judged by the sum of its words' widths could be).
TEST_F(EngineTest, ShrinkToFitKeepsWordsWholeAndLinesInsideTheBox) {
  struct Case {
    const char* text;
    Vec2 box;
  };
  const Case cases[] = {{"Nutzungsbedingungen", {200, 60}},
                        {"Abgeschlossen", {140, 70}},
                        {"Videz votre pioche personnelle en premier pour gagner. Les piles montent jusqu'\xC3\xA0 12 ; "
                         "une pile compl\xC3\xA8te retourne dans le paquet.",
                         {400, 150}}};
  for (const Case& c : cases) {
    auto* text = Stage().AddChild<Text>("Label", c.text, 30);
    text->SetSize(c.box);
    text->SetBestFit(true, 6);
    Frame();
    EXPECT_FALSE(text->DrawnWordBroken()) << c.text;
    EXPECT_LE(text->DrawnBlockSize().x, c.box.x + 0.5f) << c.text;
    EXPECT_LT(text->DrawnFontSize(), 30) << c.text << ": the case needs shrinking";
    text->Destroy();
    Frame();
  }
  // Without shrink-to-fit a word too long for the box still breaks, and says so.
  auto* text = Stage().AddChild<Text>("Label", "Nutzungsbedingungen", 30);
  text->SetSize({120, 200});
  Frame();
  EXPECT_TRUE(text->DrawnWordBroken());
}

// A drawing scaled to a size it was not painted at (a panel shrunk to fit, a button popping in) is
// copied in strips; the strips meet without a line of background between them.
TEST_F(EngineTest, ScaledArtHasNoSeams) {
  auto* back = Stage().AddChild<Image>("Back");
  back->Stretch();
  back->SetColor(Color::Hex(0xFF00FF));
  auto* panel = Stage().AddChild<Image>("Panel");
  panel->SetArt(DrawnArt::RoundedRect(14));
  panel->SetColor(Color::Hex(0x20C040));
  panel->Place({0.5f, 0.5f}, {0, 0}, {460, 64});
  Frame();
  for (float scale : {0.93f, 0.87f, 0.6251f, 1.13f}) {
    panel->SetScale(scale);
    Frame();
    const Rect b = panel->WorldBounds();
    int seams = 0;
    for (float y = b.y + 16; y < b.y + b.h - 16; y += 0.5f)
      seams += Near(engine->PixelAt({b.x + b.w / 2, y}), Color::Hex(0xFF00FF), 0.2f) ? 1 : 0;
    EXPECT_EQ(seams, 0) << "at scale " << scale;
  }
}

TEST(DrawnArtTest, EveryArtPaintsSomethingAtAnySize) {
  FontCache fonts;
  std::vector<ArtPtr> arts = {DrawnArt::CardBack(), DrawnArt::CardOutline(), DrawnArt::Card(3, 0),
                              DrawnArt::Panel({}), DrawnArt::Monogram("émile", 2), DrawnArt::Coin(),
                              DrawnArt::Checkmark(), DrawnArt::Star(), DrawnArt::SoftDot(), DrawnArt::Ring()};
  for (int i = 0; i < DrawnArt::AvatarCount(); ++i) arts.push_back(DrawnArt::Avatar(i));
  for (int code = 0; code < 4; ++code) arts.push_back(DrawnArt::CardFace(code));
  for (int rank = 0; rank <= 12; ++rank) arts.push_back(DrawnArt::RankBig(rank));
  for (const auto& art : arts) {
    for (int size : {8, 64, 150}) {
      SurfacePtr s = ArtCache::PaintToSurface(*art, size, size, &fonts);
      ASSERT_NE(s, nullptr);
      int opaque = 0;
      for (int i = 0; i < s->w * s->h; ++i) opaque += (static_cast<Uint32*>(s->pixels)[i] >> 24) > 0 ? 1 : 0;
      EXPECT_GT(opaque, 0) << art->Key() << " at " << size;
    }
  }
  // Avatars are distinct drawings.
  FontCache f2;
  SurfacePtr a0 = ArtCache::PaintToSurface(*DrawnArt::Avatar(0), 64, 64, &f2);
  SurfacePtr a1 = ArtCache::PaintToSurface(*DrawnArt::Avatar(1), 64, 64, &f2);
  EXPECT_NE(std::memcmp(a0->pixels, a1->pixels, static_cast<std::size_t>(a0->pitch) * a0->h), 0);
  EXPECT_EQ(DrawnArt::Avatar(DrawnArt::AvatarCount())->Key(), DrawnArt::Avatar(0)->Key());
}

// Fonts opened ahead on the cache's thread are the ones Get hands out, and draw as any other.
TEST(DrawnArtTest, PreparedFontsAreTakenAndDrawTheSame) {
  FontCache fresh;
  FontCache fonts;
  fonts.Prepare({{FontStyle::Bold, 30}, {FontStyle::Normal, 30}, {FontStyle::Bold, 30}}, "0123 Player");
  fonts.Prepare({}, "");  // waits for the first call's thread
  ASSERT_NE(fonts.Get(30, FontStyle::Bold), nullptr);
  ASSERT_NE(fonts.Get(30, FontStyle::Normal), nullptr);
  ASSERT_NE(fonts.Get(30, FontStyle::Bold), nullptr);
  EXPECT_EQ(fonts.PreparedTaken(), 2) << "each size once";
  EXPECT_NE(fonts.Get(24, FontStyle::Bold), nullptr) << "a size not prepared opens as before";
  EXPECT_EQ(fonts.PreparedTaken(), 2);
  for (FontCache* cache : {&fresh, &fonts}) cache->Get(30, FontStyle::Bold);
  const auto draw = [](FontCache& cache) {
    SurfacePtr s = MakeSurface(120, 50);
    Canvas canvas(s.get(), &cache);
    EXPECT_TRUE(canvas.DrawTextCentered("2:30", 60, 25, 30, Color::White(), true, 2, Color::Black()));
    return s;
  };
  SurfacePtr a = draw(fresh), b = draw(fonts);
  EXPECT_EQ(std::memcmp(a->pixels, b->pixels, static_cast<std::size_t>(a->pitch) * a->h), 0);
  // Closed with sizes prepared and never taken, and while still preparing.
  FontCache unused;
  unused.Prepare({{FontStyle::Bold, 12}, {FontStyle::Bold, 13}, {FontStyle::Normal, 14}}, "0123");
}

}  // namespace
}  // namespace zindle

namespace zindle {
namespace {

TEST_F(EngineTest, FilledImagesDrawOnlyTheirShareAndRotatedImagesStayInPlace) {
  auto* bar = Stage().AddChild<Image>("Bar");
  bar->Place({0.5f, 0.5f}, {0, 100}, {400, 40});
  bar->SetColor(Color::Hex(0xFF0000));
  bar->SetFill(FillMethod::Horizontal, 0.25f);
  auto* timer = Stage().AddChild<Image>("Timer");
  timer->Place({0.5f, 0.5f}, {0, -150}, {200, 200});
  timer->SetArt(DrawnArt::Circle());
  timer->SetColor(Color::Hex(0x00FF00));
  timer->SetFill(FillMethod::Radial360, 0.5f);  // clockwise from the top: the right half
  auto* tilted = Stage().AddChild<Image>("Tilted");
  tilted->Place({0.5f, 0.5f}, {400, 0}, {100, 100});
  tilted->SetColor(Color::Hex(0x0000FF));
  tilted->SetRotation(45);
  Frame();
  using testing::Near;
  EXPECT_TRUE(Near(engine->PixelAt({640 - 180, 460}), Color::Hex(0xFF0000)));
  EXPECT_FALSE(Near(engine->PixelAt({640 + 100, 460}), Color::Hex(0xFF0000)));
  EXPECT_TRUE(Near(engine->PixelAt({640 + 50, 210}), Color::Hex(0x00FF00)));
  EXPECT_FALSE(Near(engine->PixelAt({640 - 50, 210}), Color::Hex(0x00FF00)));
  // A square turned by 45 degrees covers its centre and the points straight above it, not its
  // old corners.
  EXPECT_TRUE(Near(engine->PixelAt({1040, 360}), Color::Hex(0x0000FF)));
  EXPECT_TRUE(Near(engine->PixelAt({1040, 360 + 65}), Color::Hex(0x0000FF)));
  EXPECT_FALSE(Near(engine->PixelAt({1040 + 47, 360 + 47}), Color::Hex(0x0000FF)));
}

}  // namespace
}  // namespace zindle

namespace zindle::testing {
namespace {

// The columns of the frame holding ink of `ink` colour inside `box` (design units, 1:1 here).
std::pair<int, int> InkColumns(Engine& engine, const Rect& box, Color ink) {
  int first = -1, last = -1;
  for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.w); ++x)
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.h); ++y)
      if (Near(engine.PixelAt({x + 0.5f, y + 0.5f}), ink, 0.35f)) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

// The ink width of the string as the font itself renders it in one piece.
int FontInkWidth(TTF_Font* font, const std::string& s, int outline) {
  TTF_SetFontOutline(font, outline);
  SDL_Surface* raw = TTF_RenderUTF8_Blended(font, s.c_str(), SDL_Color{255, 255, 255, 255});
  TTF_SetFontOutline(font, 0);
  if (!raw) return -1;
  SDL_Surface* g = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(raw);
  int first = -1, last = -1;
  for (int x = 0; x < g->w; ++x)
    for (int y = 0; y < g->h; ++y) {
      const Uint32 p = reinterpret_cast<const Uint32*>(static_cast<Uint8*>(g->pixels) + y * g->pitch)[x];
      if (((p >> 24) & 255) > 90) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  SDL_FreeSurface(g);
  return first < 0 ? 0 : last - first + 1;
}

// The last glyph of a text is drawn whole. A label that popped in (its panel grew from a little
// smaller to full size) comes to rest drawn exactly as one shown at full size from the start:
// the same ink columns and the same pixels in its last glyph, with and without an outline,
// shrunk to fit or not.
TEST_F(EngineTest, TheLastGlyphOfATextIsNotClipped) {
  struct Case {
    const char* text;
    int size;
    float outline;
    bool shrink;
  };
  const Case cases[] = {{"Do you want to quit?", 36, 0, false}, {"Start a new game?", 30, 2, false},
                        {"Roue de la chance", 18, 0, true},   {"Play on the build piles.", 28, 2, true},
                        {"cartes", 44, 3, false}};
  const Color ink = Color::Hex(0xFFFFFF);
  for (const Case& c : cases) {
    Node* popped = Stage().AddChild<Node>("Popped");
    popped->Place({0.5f, 0.5f}, {0, 120}, {1280, 200});
    Node* steady = Stage().AddChild<Node>("Steady");
    steady->Place({0.5f, 0.5f}, {0, -120}, {1280, 200});
    Text* texts[2] = {};
    for (int i = 0; i < 2; ++i) {
      auto* text = (i == 0 ? popped : steady)->AddChild<Text>("Label", c.text, c.size);
      text->Place({0.5f, 0.5f}, {0, 0}, {c.shrink ? 190.0f : 1100.0f, 80});
      text->SetWrap(false);
      text->SetColor(ink);
      if (c.outline > 0) text->SetOutline(c.outline, ink);
      if (c.shrink) text->SetBestFit(true, 8);
      texts[i] = text;
    }
    for (float scale : {0.42f, 0.69f, 0.84f, 0.93f, 1.0f, 1.0f}) {
      popped->SetScale(scale);
      Frame();
    }
    // A little wider than the boxes, to see any ink that leaves them.
    Rect boxA = texts[0]->WorldBounds(), boxB = texts[1]->WorldBounds();
    for (Rect* r : {&boxA, &boxB}) *r = Rect{r->x - 12, r->y, r->w + 24, r->h};
    const auto [firstA, lastA] = InkColumns(*engine, boxA, ink);
    const auto [firstB, lastB] = InkColumns(*engine, boxB, ink);
    ASSERT_GE(firstB, 0) << c.text;
    TTF_Font* font = engine->Fonts().Get(texts[1]->DrawnFontSize());
    EXPECT_GE(lastB - firstB + 1, FontInkWidth(font, c.text, static_cast<int>(c.outline)) - 2) << c.text;
    EXPECT_EQ(firstA, firstB) << c.text;
    EXPECT_EQ(lastA, lastB) << c.text << ": the right end differs";
    if (c.shrink) {
      EXPECT_LE(lastB - firstB + 1, texts[1]->WorldBounds().w + 1) << c.text << ": leaves its box";
    }
    // The last glyph, pixel by pixel.
    int differ = 0;
    const float dy = boxB.y - boxA.y;
    for (int x = lastB - 14; x <= lastB; ++x)
      for (int y = static_cast<int>(boxA.y); y < static_cast<int>(boxA.y + boxA.h); ++y)
        if (!Near(engine->PixelAt({x + 0.5f, y + 0.5f}), engine->PixelAt({x + 0.5f, y + dy + 0.5f}), 0.1f)) ++differ;
    EXPECT_EQ(differ, 0) << c.text << ": its last glyph is not drawn as it should be";
    popped->Destroy();
    steady->Destroy();
    engine->FlushDestroyed();
  }
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// A drawing made of pieces (the strips of a panel, the fills and quarter discs of a solid
// rounded shape such as a slider's knob) shows one even colour across its inside: at any scale
// (a button pulsing, a window of another size) and faded (a disabled button at half alpha, a
// screen fading in), with no line of background between pieces and none drawn twice.
TEST_F(EngineTest, PiecesOfAScaledOrFadedDrawingMeetExactly) {
  auto* back = Stage().AddChild<Image>("Back");
  back->Stretch();
  back->SetColor(Color::Hex(0x101830));
  auto* button = Stage().AddChild<Image>("Button");
  button->SetArt(DrawnArt::RoundedRect(18));
  button->SetColor(Color::Hex(0x20C040));
  button->Place({0.5f, 0.5f}, {13.3f, 7.1f}, {170, 64});
  auto* knob = Stage().AddChild<Image>("Knob");
  knob->SetCornerRadius(18);
  knob->SetColor(Color::White());
  knob->Place({0.5f, 0.5f}, {-200.4f, 3.3f}, {36, 36});
  auto* bar = Stage().AddChild<Image>("Bar");
  bar->SetCornerRadius(8);
  bar->SetColor(Color::Hex(0x5AC070));
  bar->Place({0.5f, 0.5f}, {-100.2f, -150.6f}, {300, 22});
  Frame();
  std::string seams;
  // The scales of a window of another size (0.625 for 450 pixels across) and of a pulse.
  for (float alpha : {1.0f, 0.5f}) {
    for (Image* img : {button, knob, bar}) img->SetAlpha(alpha);
    for (float scale = 0.6f; scale <= 1.3f; scale += 0.0173f) {
      for (Image* img : {button, knob, bar}) img->SetScale(scale);
      Frame();
      for (Image* img : {button, knob, bar}) {
        const Rect b = img->WorldBounds();
        const Color inside = engine->PixelAt(b.Center() + Vec2{2.5f, 2.5f});
        const float inset = std::min(b.w, b.h) * 0.3f;
        bool across = false, down = false;
        for (float x = b.x + inset; x < b.x + b.w - inset; x += 0.5f)
          across = across || !Near(engine->PixelAt({x, b.y + b.h / 2}), inside, 0.05f);
        for (float y = b.y + inset; y < b.y + b.h - inset; y += 0.5f)
          down = down || !Near(engine->PixelAt({b.x + b.w / 2, y}), inside, 0.05f);
        if (across || down)
          seams += " " + img->Name() + (across ? " across" : "") + (down ? " down" : "") + " at scale " +
                   std::to_string(scale) + " alpha " + std::to_string(alpha) + ";";
      }
    }
  }
  EXPECT_TRUE(seams.empty()) << seams;
}

}  // namespace
}  // namespace zindle::testing
