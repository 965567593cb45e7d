#include "table/TableApp.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ExtensionUtils.h"
#include "core/Game.h"
#include "core/PlayerPreference.h"
#include "engine/RenderContext.h"
#include "engine/styles/UISpriteRenderer.h"
#include "engine/styles/UISprites.h"
#include "engine/styles/UIStyleLibrary.h"
#include "game/ZindleGameManager.h"
#include "platform/SaveFileStore.h"
#include "table/GameScene.h"
#include "table/UIGameOverPanel.h"

namespace zindle {

namespace {
// Laying out any glyph does a size's first work (hinting and shaping set up for the face); the
// digits, which every count and card shows, are loaded too. Other glyphs cost little later.
constexpr const char* kFontSample = "0123456789";
}  // namespace

TableApp::TableApp(Engine& engine, TableOptions options) : engine_(engine), options_(options) {
  TableSceneSettings::autoplay = options_.autoplay;
  // The first text drawn at a size would open that size and shape its glyphs on the frame; the
  // table's sizes are opened in the background while the splash and the menus show.
  engine_.Fonts().Prepare(TableFontSizes(engine_.GetWindow().Scale()), kFontSample);
  PaintFeltAhead(engine_);
  if (options_.untilGameOver) {
    standingsShown_ = UIGameOverPanel::onStandingsShownEvent.Subscribe(
        [this](const std::vector<PlayerPtr>& winners, const PlayerPtr&) { OnStandings(winners); });
  }
}

TableApp::~TableApp() {
  pending_.Cancel();
  TableSceneSettings::autoplay = false;
}

std::vector<std::pair<FontStyle, int>> TableApp::TableFontSizes(float windowScale) {
  std::vector<std::pair<FontStyle, int>> sizes;
  const auto add = [&](int designSize) {
    const int px = std::max(1, static_cast<int>(std::lround(static_cast<float>(designSize) * windowScale)));
    for (FontStyle style : {FontStyle::Bold, FontStyle::Normal}) {
      const std::pair<FontStyle, int> size{style, px};
      if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
    }
  };
  // The common sizes first: the first frames may come before the last sizes are ready.
  for (int designSize = 14; designSize <= 48; ++designSize) add(designSize);
  for (int designSize = 10; designSize < 14; ++designSize) add(designSize);
  add(64);
  return sizes;
}

void TableApp::PaintFeltAhead(Engine& engine) {
  // The game scene's own felt, built the same way under a stand-in for the scene's root, and
  // drawn once through a clip that lets nothing reach the screen: drawing paints what is not
  // cached yet.
  Node* root = engine.Stage().AddChild<Node>("FeltAhead");
  root->Stretch();
  auto* felt = root->AddChild<UISpriteRenderer>("Felt");
  felt->Stretch();
  felt->SetArt(UISprites::Find("Felt"));
  felt->SetStyle(UIStyleLibrary::Current().SpriteRenderer("TableBackground"));
  {
    RenderContext ctx(engine.GetWindow(), engine.Art(), engine.Fonts(), engine.Time());
    ctx.PushClip(Rect{-10, -10, 0, 0});
    root->DrawTree(ctx, DrawState{engine.Stage().WorldTransform(), 1});
    ctx.PopClip();
  }
  SDL_RenderSetClipRect(engine.GetWindow().Renderer(), nullptr);
  Node::Destroy(root);
  engine.FlushDestroyed();
}

std::string TableApp::CheckStock(int stock) {
  if (stock == 0 || (stock >= MINSTOCK && stock <= MAXSTOCK)) return {};
  return "the stock pile holds 5 to 30 cards, not " + std::to_string(stock);
}

void TableApp::RegisterScenes() { RegisterTableScenes(engine_.Scenes()); }

void TableApp::OpenGameAfterIntro(double splashSeconds) {
  openAfterIntro_ = true;
  splashSeconds_ = splashSeconds;
  sceneLoaded_ = engine_.Scenes().onSceneLoadedEvent.Subscribe([this](Scene& scene) { OnSceneLoaded(scene); });
}

void TableApp::OnSceneLoaded(Scene& scene) {
  if (scene.Name() != Game::INTROSCENENAME) return;
  ++introLoads_;
  if (introLoads_ == 1) {
    engine_.GetScheduler().After(splashSeconds_, [this] { OpenGame(); }, pending_.Token());
  } else {
    // Back from a game with no menu to show: the game is saved, the program ends.
    RequestQuit();
  }
}

void TableApp::OpenGame() {
  if (options_.stock != 0 && CheckStock(options_.stock).empty()) Game::stockPileCardsCount = options_.stock;
  // Until the menus offer the guided first game, starting a game counts as declining it.
  if (!PlayerPreference::didShowTutorial()) PlayerPreference::didShowTutorial(true);
  Game::showingTutorial = false;
  Game::SetGameMode(PlayModes::Offline);
  Game::useMultiplayerTimer = false;
  Game::isNewGame = true;
  Game::saveLoadedGame = false;
  if (options_.resume) {
    SaveFileStore saves(SaveFileStore::DefaultFolder());
    std::string error;
    if (ZindleGameManager::ReadSavedGame(saves, &error)) {
      Game::saveLoadedGame = true;
      std::printf("zindle: resuming the saved game\n");
      std::fflush(stdout);
    } else {
      std::fprintf(stderr, "zindle: no saved game to resume%s%s; starting a new game\n", error.empty() ? "" : ": ",
                   error.c_str());
    }
  }
  opened_ = true;
  LoadGameScenes(engine_.Scenes());
}

std::string TableApp::FormatStandings(const std::vector<PlayerPtr>& winners) {
  std::string line = "standings:";
  bool first = true;
  for (const PlayerPtr& p : winners) {
    if (!p) continue;
    line += first ? " " : ", ";
    first = false;
    line += ExtensionUtils::Ordinal(p->winnerStanding() + 1) + " " + p->playerProfile().playerName() + " (" +
            std::to_string(std::max(p->stockPileCardsCount(), 0)) + " left)";
  }
  return line;
}

void TableApp::OnStandings(const std::vector<PlayerPtr>& winners) {
  if (finished_) return;
  standings_ = FormatStandings(winners);
  std::printf("%s\n", standings_.c_str());
  std::fflush(stdout);
  // Let the standings come onto the screen before the last frame is taken.
  engine_.GetScheduler().After(
      1.5, [this] {
        finished_ = true;
        RequestQuit();
      },
      pending_.Token());
}

void TableApp::RequestQuit() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

}  // namespace zindle
