#pragma once
// The real game scene and HUD in a headless engine on a manual clock, with the application
// state at its start values, preferences in memory, the data folder in a fresh temporary
// folder, a signed-in backend that records what it is asked, a sound output that records what
// plays, and a seeded generator. Helpers play cards the way a person does (pointer drags and
// clicks on the card views) and check that every pile on screen shows the model's cards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/AudioOutput.h"
#include "core/BackendLink.h"
#include "core/Game.h"
#include "core/GameData.h"
#include "core/PlayerPreference.h"
#include "core/PlayerProfile.h"
#include "core/SoundManager.h"
#include "engine/Engine.h"
#include "game/ZindleGameManager.h"
#include "platform/Clock.h"
#include "platform/DataFolder.h"
#include "platform/PreferenceStore.h"
#include "platform/SaveFileStore.h"
#include "platform/Random.h"
#include "platform/Scheduler.h"
#include "table/GameScene.h"
#include "table/GameSceneUIController.h"
#include "table/TableAccess.h"
#include "table/UICard.h"
#include "table/UIDropCell.h"
#include "table/UIPlayer.h"
#include "table/UIZindleGame.h"

namespace zindle::testing {

struct TableBackend : BackendLink {
  bool loggedIn = true;
  std::vector<std::string> achievements;
  std::vector<std::string> games;  // the game events told to the backend
  bool loggedInToCurrentSession() const override { return loggedIn; }
  void ReportGameStart(int stockSize, bool restored, bool online) override {
    games.push_back("start " + std::to_string(stockSize) + (restored ? " restored" : "") + (online ? " online" : ""));
  }
  void ReportGameEnd(bool won) override { games.push_back(won ? "won" : "lost"); }
  std::string profileURL() const override { return {}; }
  void UpdateUserData(std::string_view, std::string_view, bool) override {}
  void SubmitStatistic(std::string_view, int) override {}
  void AdvanceAchievement(std::string_view id, int steps) override {
    achievements.push_back(std::string(id) + "+" + std::to_string(steps));
  }
  void GetProfileImage(std::string_view, std::string_view, std::function<void(Picture)> callback) override {
    callback(Picture{});
  }
};

// Remembers the clips played, by resource name.
struct TableAudio : AudioOutput {
  std::vector<std::string> resources;
  std::vector<std::string> played;
  std::optional<AudioClipHandle> LoadClip(std::string_view resource) override {
    resources.emplace_back(resource);
    return AudioClipHandle{static_cast<std::uint32_t>(resources.size())};
  }
  void SetEffectsVolume(float) override {}
  void PlayOneShot(AudioClipHandle c, float) override {
    if (c.id >= 1 && c.id <= resources.size()) played.push_back(resources[c.id - 1]);
  }
  void PlayOnEffectsSource(AudioClipHandle c) override { PlayOneShot(c, 1); }
  void StopEffects() override {}
  void SetMusicVolume(float) override {}
  void SetMusicClip(AudioClipHandle) override {}
  void PlayMusic() override {}
  void PauseMusic() override {}
  void ResumeMusic() override {}
  void StopMusic() override {}
  void SetMusicMuted(bool) override {}
  bool IsMusicPlaying() const override { return false; }
  int Count(const std::string& clip) const {
    int n = 0;
    for (const auto& p : played) n += p == "FX/" + clip;
    return n;
  }
};

class TableTest : public ::testing::Test {
 protected:
  static constexpr double kFrame = 1.0 / 30.0;

  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static int counter = 0;
    dataDir = std::filesystem::temp_directory_path() /
              ("zindle-table-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dataDir);
    DataFolder::SetOverride(dataDir);
    Game::ResetState();
    PlayerProfile::Reset();
    GameData data;
    data.gameMode = GameMode::Offline;
    GameData::SetCurrent(data);
    prefs.emplace(store);
    PlayerPreference::didShowTutorial(true);
    PlayerPreference::playerName("Robin Test");
    SetBackendLink(&backend);
    Random::Instance().Seed(seed);
    engine = std::make_unique<Engine>(scheduler, Options());
    sound = std::make_unique<SoundManager>(&audio, SoundSettings{}, &scheduler);
    RegisterTableScenes(engine->Scenes());
    engine->Scenes().Register(std::string(Game::INTROSCENENAME), [this](Scene&) { ++introLoads; });
  }

  void TearDown() override {
    engine.reset();
    sound.reset();
    SetBackendLink(nullptr);
    prefs.reset();
    PlayerProfile::Reset();
    GameData::ClearCache();
    Game::ResetState();
    DataFolder::SetOverride({});
    SaveFileStore::FlushPending();  // the last turn's save may still be on its way
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }

  static EngineOptions Options() {
    EngineOptions o;
    o.headless = true;
    return o;
  }

  // A new offline game (or the saved one) as the menu would start it; returns once the first
  // turn has begun.
  void OpenGame(int stock = 5, bool resume = false) {
    Game::stockPileCardsCount = stock;
    Game::SetGameMode(PlayModes::Offline);
    Game::useMultiplayerTimer = false;
    Game::isNewGame = true;
    Game::saveLoadedGame = resume;
    LoadGameScenes(engine->Scenes());
    Step(kFrame);
    ASSERT_NE(Manager(), nullptr);
    ASSERT_TRUE(StepUntil([&] { return Manager()->currentPlayer() != nullptr; }, 5.0));
  }

  void Step(double seconds) { engine->Step(seconds); }
  // Steps frame by frame until `done` holds; false when `seconds` of game time ran out.
  bool StepUntil(const std::function<bool()>& done, double seconds) {
    const double end = scheduler.Now() + seconds;
    while (!done()) {
      if (scheduler.Now() >= end) return false;
      engine->Step(kFrame);
    }
    return true;
  }

  ZindleGameManager* Manager() const { return ZindleGameManager::instance; }
  UIZindleGame* Table() const { return CurrentTable(); }
  UIPlayer* Seat(int i) const { return Table() ? Table()->seat(i) : nullptr; }
  GameSceneUIController* Hud() const { return GameSceneUIController::instance; }
  PlayerPtr Local() const { return LocalModelPlayer(); }
  InputSystem& Input() const { return engine->Input(); }

  // The device player's turn has begun and the table has come to rest (a completed build pile
  // has gone and the piles take drops again).
  bool ReadyForLocalMove() const {
    for (int i = 0; i < 4; ++i)
      if (!Table()->buildPileCell(i)->isInteractive()) return false;
    const PlayerPtr local = Local();
    return local && local->isMyTurn() && local->playerTurnStarted() && !local->playedCurrentTurn() &&
           Table()->IsSettled() && !Table()->blackoutShown() && Game::uiScreen == UIScreens::GameplayScreen &&
           !Game::tweeningUI;
  }

  // The node a press at `p` reaches lies at or under `node`.
  bool PressReaches(Vec2 p, const Node* node) const {
    for (Node* n = engine->Stage().HitTest(p); n; n = n->Parent()) {
      if (n == node) return true;
    }
    return false;
  }

  // Presses on the card, moves across the table over several frames and lets go on `target`.
  void DragCardTo(UICard* card, Node* target, int frames = 8) {
    ASSERT_NE(card, nullptr);
    ASSERT_NE(target, nullptr);
    const Vec2 from = card->WorldPosition();
    const Vec2 to = target->WorldPosition();
    ASSERT_TRUE(PressReaches(from, card)) << "the card " << card->Name() << " cannot be touched";
    Input().InjectPointerDown(from);
    Step(kFrame);
    for (int i = 1; i <= frames; ++i) {
      Input().InjectPointerMove(Lerp(from, to, static_cast<float>(i) / frames));
      Step(kFrame);
    }
    Input().InjectPointerUp(to);
    Step(kFrame);
  }

  // Plays the device player's turns by discarding its first hand card until, at a moment it may
  // move, `wanted` holds; false when that never happens in `seconds` of game time.
  bool ReachLocalTurnWhere(const std::function<bool()>& wanted, double seconds = 900) {
    const double end = scheduler.Now() + seconds;
    while (scheduler.Now() < end && Game::uiScreen != UIScreens::GameOverScreen) {
      if (!StepUntil([&] { return ReadyForLocalMove() || Game::uiScreen == UIScreens::GameOverScreen; },
                     end - scheduler.Now()))
        return false;
      if (Game::uiScreen == UIScreens::GameOverScreen) return false;
      if (wanted()) return true;
      DiscardFirstHandCard(0);
      StepUntil([&] { return !Local()->isMyTurn(); }, 5);
    }
    return false;
  }

  void DiscardFirstHandCard(int pile) {
    UIPlayer* seat = Seat(0);
    ASSERT_FALSE(seat->handCards().empty());
    DragCardTo(seat->handCards().front(), seat->discardPileCell(pile));
  }

  // The first hand view whose card fits build pile `pile` (or none), and the first pile a card fits.
  static bool FitsPile(const Card& c, const CardPtr& top) {
    return top ? c.IsValidIncrementalCard(*top) : (c.isZindleCard() || c.rank() == 1);
  }
  int PileFor(const Card& c) const {
    for (int i = 0; i < 4; ++i)
      if (FitsPile(c, Manager()->GetTopCardFromTheBuildPile(i))) return i;
    return -1;
  }
  UICard* HandViewThatFits(bool wildAllowed = false) const {
    for (UICard* v : Seat(0)->handCards()) {
      if (!wildAllowed && v->card()->isZindleCard()) continue;
      if (PileFor(*v->card()) >= 0) return v;
    }
    return nullptr;
  }
  UICard* HandViewThatFitsNowhere() const {
    for (UICard* v : Seat(0)->handCards()) {
      if (PileFor(*v->card()) < 0) return v;
    }
    return nullptr;
  }

  void ClickAt(Vec2 p) {
    Input().InjectPointerDown(p);
    Step(kFrame);
    Input().InjectPointerUp(p);
    Step(kFrame);
  }
  void Click(const Node* node) { ClickAt(node->WorldPosition()); }

  static std::string Ids(const CardList& cards) {
    std::ostringstream s;
    for (const auto& c : cards) s << c->uniqueID() << ",";
    return s.str();
  }
  static std::string Ids(const std::vector<UICard*>& views) {
    std::ostringstream s;
    for (const UICard* v : views) s << (v->card() ? v->card()->uniqueID() : -1) << ",";
    return s.str();
  }
  static std::vector<UICard*> CardsUnder(Node* node) {
    std::vector<UICard*> out;
    for (Node* n : node->Children()) {
      if (auto* c = dynamic_cast<UICard*>(n); c && c->ActiveSelf()) out.push_back(c);
    }
    return out;
  }

  // What keeps the table from being at rest (for failure messages).
  std::string WhyNotSettled() const {
    std::ostringstream s;
    for (int i = 0; i < 4; ++i)
      if (Seat(i)->IsBusy()) s << "seat " << i << " runs a sequence; ";
    Table()->ForEachDescendantOfType<UICard>([&](UICard& c) {
      if (!c.ActiveInHierarchy()) return;
      if (c.tweeningCard || c.tweeningFlipCard || c.draggingCard || c.IsTweening())
        s << c.Name() << " under " << (c.Parent() ? c.Parent()->Name() : "-") << " move=" << c.tweeningCard
          << " flip=" << c.tweeningFlipCard << " drag=" << c.draggingCard << " tween=" << c.IsTweening() << "; ";
    });
    return s.str();
  }

  // A text of everything the model holds, to tell whether something changed.
  std::string ModelSignature() const { return Manager() ? Signature(Manager()->gameInstance()) : std::string(); }
  static std::string Signature(const ZindleGame* game) {
    std::ostringstream s;
    if (!game) return {};
    for (int i = 0; i < 4; ++i) s << Ids(*game->GetBuildPile(i)) << "|";
    for (const auto& p : game->players()) {
      s << p->id() << ":" << Ids(p->StockPile()) << "/" << Ids(p->Hand());
      for (int d = 0; d < 4; ++d) s << "/" << Ids(p->DiscardPile(d));
      s << ";";
    }
    return s.str();
  }

  // Every pile on screen shows the model's cards, in order, in its place and at its scale, and
  // no card view is out of the pool beyond those.
  void ExpectViewsMatchModel() {
    auto* game = Manager()->gameInstance();
    ASSERT_NE(game, nullptr);
    UIZindleGame* table = Table();
    std::size_t shown = 0;
    for (int i = 0; i < 4; ++i) shown += game->GetBuildPile(i)->size();
    for (const auto& p : game->players()) {
      for (int d = 0; d < 4; ++d) shown += p->DiscardPile(d).size();
      if (!p->StockPile().empty()) ++shown;
      if (p->playerType() == PlayerType::LocalPlayer) shown += p->Hand().size();
    }
    EXPECT_EQ(table->SpawnedCardCount(), shown) << "card views out of the pool: " << [&] {
      std::ostringstream out;
      table->ForEachDescendantOfType<UICard>([&](UICard& c) {
        if (c.ActiveSelf() && c.Parent() && c.Parent()->ActiveSelf())
          out << c.Name() << "@" << c.Parent()->Name() << "/" << (c.Parent()->Parent() ? c.Parent()->Parent()->Name() : "")
              << " ";
      });
      return out.str();
    }();
    for (int i = 0; i < 4; ++i) {
      const CardList& pile = *game->GetBuildPile(i);
      const auto* list = table->GetBuildPile(i);
      EXPECT_EQ(Ids(*list), Ids(pile)) << "build pile " << i;
      EXPECT_EQ(Ids(CardsUnder(table->buildPileCell(i))), Ids(pile)) << "cards lying on build pile " << i;
      for (UICard* v : *list) {
        EXPECT_EQ(v->Parent(), table->buildPileCell(i));
        EXPECT_TRUE(NearlyEqual(v->Scale(), {0.5f, 0.5f})) << "build pile " << i;
        EXPECT_TRUE(NearlyEqual(v->AnchoredPosition(), {0, 0}));
        EXPECT_FALSE(v->isInteractive());
        EXPECT_EQ(v->shownBigRank(), v->card()->rank());
      }
    }
    for (int s = 0; s < 4; ++s) {
      UIPlayer* seat = Seat(s);
      const PlayerPtr& p = seat->player();
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(seat->stockPileCountLabel()->GetText(), std::to_string(p->StockPile().size())) << "seat " << s;
      for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(Ids(seat->CardsInDiscardPile(d)), Ids(p->DiscardPile(d))) << "seat " << s << " discard " << d;
      }
      const Vec2 stockScale = s == 0 ? Vec2{0.5f, 0.5f} : Vec2{0.3f, 0.3f};
      if (p->StockPile().empty()) {
        EXPECT_FALSE(seat->stockPileTopCardParent()->ActiveSelf() && seat->stockPileCard() &&
                     seat->stockPileCard()->isVisible() && seat->stockPileCard()->card())
            << "seat " << s << " shows a stock card it no longer has";
      } else {
        ASSERT_NE(seat->stockPileCard(), nullptr) << "seat " << s;
        EXPECT_TRUE(seat->stockPileTopCardParent()->ActiveInHierarchy());
        EXPECT_EQ(seat->stockPileCard()->card(), p->StockPile().back()) << "seat " << s;
        EXPECT_EQ(seat->stockPileCard()->Parent(), seat->stockPileTopCardParent());
        EXPECT_TRUE(NearlyEqual(seat->stockPileCard()->Scale(), stockScale)) << "seat " << s;
        EXPECT_FALSE(seat->stockPileCard()->cardFlipped) << "seat " << s;
      }
      if (s == 0) {
        EXPECT_EQ(Ids(seat->handCards()), Ids(p->Hand()));
        for (std::size_t i = 0; i < seat->handCards().size(); ++i) {
          UICard* v = seat->handCards()[i];
          EXPECT_EQ(v->Parent(), seat->handSlot(static_cast<int>(i)));
          EXPECT_TRUE(NearlyEqual(v->AnchoredPosition(), {0, 0}));
          EXPECT_TRUE(NearlyEqual(v->Scale(), {0.4f, 0.4f}));
          EXPECT_FALSE(v->cardFlipped);
          EXPECT_EQ(v->shownBigRank(), v->card()->rank());
        }
        for (int d = 0; d < 4; ++d) {
          const auto views = seat->CardsInDiscardPile(d);
          const int n = static_cast<int>(views.size());
          for (int k = 0; k + 1 < n; ++k) {
            EXPECT_FALSE(views[static_cast<std::size_t>(k)]->isInteractive()) << "only a pile's top card can be played";
          }
          for (int k = 0; k < n; ++k) {
            const int fromTop = n - 1 - k;
            float y = 0;
            if (fromTop == 0 && k != 0) y = n > 2 ? -60.0f : -30.0f;
            if (fromTop == 1 && k != 0) y = -30.0f;
            EXPECT_TRUE(NearlyEqual(views[static_cast<std::size_t>(k)]->AnchoredPosition(), {0, y}))
                << "discard " << d << " card " << k << " of " << n;
          }
        }
      } else {
        EXPECT_EQ(seat->VisibleDummyHandCards(), static_cast<int>(p->Hand().size())) << "seat " << s;
        for (int d = 0; d < 4; ++d) {
          for (UICard* v : seat->CardsInDiscardPile(d)) {
            EXPECT_TRUE(NearlyEqual(v->Scale(), {0.25f, 0.25f}));
            EXPECT_FALSE(v->cardFlipped);
          }
        }
      }
    }
  }

  std::filesystem::path dataDir;
  std::uint64_t seed = 12345;
  ManualClock clock;
  Scheduler scheduler{clock};
  PreferenceStore store;
  std::optional<PlayerPreference> prefs;
  TableBackend backend;
  TableAudio audio;
  std::unique_ptr<SoundManager> sound;
  std::unique_ptr<Engine> engine;
  int introLoads = 0;
};

}  // namespace zindle::testing
