// The tutorial played to its end through the real table, with injected drags only: from the
// menu's offer to the game-over screen, checking at each step that only the card the script
// asks for can be played and that the panels follow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/IntroFixture.h"
#include "app/TutorialDirector.h"
#include "game/ZindleGameManager.h"
#include "engine/Text.h"
#include "table/TableAccess.h"
#include "table/UICard.h"
#include "table/UIDropCell.h"
#include "table/UIPlayer.h"
#include "table/UIZindleGame.h"

namespace zindle::testing {
namespace {

class TutorialGame : public IntroTest {
 protected:
  void SetUp() override { Start(GameMode::Offline); }

  UIZindleGame* Table() const { return dynamic_cast<UIZindleGame*>(CurrentTable()); }
  UIPlayer* Seat() const { return Table() ? Table()->offlineLocalPlayer() : nullptr; }
  PlayerPtr Local() const {
    ZindleGame* game = ZindleGameManager::instance ? ZindleGameManager::instance->gameInstance() : nullptr;
    if (!game) return nullptr;
    for (const PlayerPtr& p : game->players())
      if (p->playerType() == PlayerType::LocalPlayer) return p;
    return nullptr;
  }
  TutorialDirector* Director() const { return FindAs<TutorialDirector>("TutorialDirector"); }
  const CardList& Pile0() const { return *ZindleGameManager::instance->gameInstance()->GetBuildPile(0); }

  // The hand card views that can be touched now.
  std::vector<UICard*> TouchableHand() const {
    std::vector<UICard*> out;
    for (UICard* c : Seat()->handCards())
      if (c->isInteractive()) out.push_back(c);
    return out;
  }
  bool Reaches(Vec2 p, const Node* node) const {
    for (Node* n = engine->Stage().HitTest(p); n; n = n->Parent())
      if (n == node) return true;
    return false;
  }
  // A finger drag from the card to the target, over several frames.
  void Drag(UICard* card, Node* target) {
    ASSERT_NE(card, nullptr);
    ASSERT_NE(target, nullptr);
    const Vec2 from = card->WorldPosition();
    const Vec2 to = target->WorldPosition();
    engine->Input().InjectPointerDown(from);
    Frame();
    for (int i = 1; i <= 8; ++i) {
      engine->Input().InjectPointerMove(from + (to - from) * (static_cast<float>(i) / 8));
      Frame();
    }
    engine->Input().InjectPointerUp(to);
    Frames(0.5);
  }
  bool WaitForStep(int step, double seconds = 20) {
    return WaitUntil([&] { return Game::tutorialStep == step && Director()->shownPanel() == step; }, seconds);
  }
  UICard* HandCard(int rank) const { return Seat()->FindHandCardByRank(rank); }
  // From the first launch through the tutorial offer into the tutorial game.
  void EnterTutorialGame() {
    Frames(2.1);
    Tap("Lang_en");
    ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::GuestLoginWindow) && !Game::tweeningUI; }, 3));
    Tap("GuestAvatar1");
    Type("NameField", "Robin");
    Tap("SubmitButton");
    ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 3));

    // The first play offers the tutorial; only five cards can be chosen for it.
    Tap("PlayButton");
    ASSERT_TRUE(DialogShowing());
    Answer(true);  // CONTINUE
    ASSERT_TRUE(WaitUntil([&] { return Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow) && !Game::tweeningUI; }, 3));
    EXPECT_TRUE(Game::showingTutorial);
    EXPECT_EQ(FindAs<UIButton>("Cards10")->state(), ButtonState::Disabled);
    Frames(1.2);
    EXPECT_TRUE(Intro()->_tutorialScreens[0]->ActiveSelf());
    Tap("Cards5");
    ASSERT_TRUE(WaitUntil([&] { return Table() && Local() && Seat() && !Seat()->handCards().empty(); }, 10));
  }
};

TEST_F(TutorialGame, TheTutorialIsPlayedToTheEndThroughDrags) {
  EnterTutorialGame();
  if (HasFatalFailure()) return;
  // Steps 0 and 1 only talk; step 2 offers the 1 and nothing else.
  ASSERT_TRUE(WaitForStep(0));
  ASSERT_TRUE(WaitForStep(2));
  ASSERT_TRUE(WaitUntil([&] { return HandCard(1) && HandCard(1)->isInteractive(); }, 5));
  EXPECT_EQ(TouchableHand(), std::vector<UICard*>{HandCard(1)});
  EXPECT_TRUE(HandCard(1)->outlineShown());
  EXPECT_FALSE(Seat()->stockPileCard()->isInteractive());
  EXPECT_FALSE(Table()->buildPileCell(1)->isInteractive());
  // A try with a card the script does not offer goes nowhere.
  Drag(HandCard(2), Table()->buildPileCell(0));
  EXPECT_TRUE(Pile0().empty());

  Drag(HandCard(1), Table()->buildPileCell(0));
  ASSERT_EQ(Pile0().size(), 1u);
  ASSERT_TRUE(WaitForStep(3));
  ASSERT_TRUE(WaitUntil([&] { return HandCard(2) && HandCard(2)->isInteractive(); }, 5));
  EXPECT_EQ(TouchableHand(), std::vector<UICard*>{HandCard(2)});
  // Only build pile 0 takes the local player's cards.
  Drag(HandCard(2), Table()->buildPileCell(1));
  EXPECT_TRUE(ZindleGameManager::instance->gameInstance()->GetBuildPile(1)->empty());
  Drag(HandCard(2), Table()->buildPileCell(0));
  ASSERT_EQ(Pile0().size(), 2u);

  // Step 4: the stock's 3.
  ASSERT_TRUE(WaitForStep(4));
  ASSERT_TRUE(WaitUntil([&] { return Seat()->stockPileCard() && Seat()->stockPileCard()->isInteractive(); }, 5));
  EXPECT_TRUE(TouchableHand().empty());
  EXPECT_EQ(Local()->topStockPileCard()->rank(), 3);
  Drag(Seat()->stockPileCard(), Table()->buildPileCell(0));
  ASSERT_EQ(Pile0().size(), 3u);

  // Step 6 (panel 5 is never shown): the wild card.
  ASSERT_TRUE(WaitForStep(6));
  ASSERT_TRUE(WaitUntil([&] { return HandCard(0) && HandCard(0)->isInteractive(); }, 5));
  Drag(HandCard(0), Table()->buildPileCell(0));
  ASSERT_EQ(Pile0().size(), 4u);

  // Step 7: the discard piles open, the 6 ends the turn; the 7 stays in the hand.
  ASSERT_TRUE(WaitForStep(7));
  ASSERT_TRUE(WaitUntil([&] { return HandCard(6) && HandCard(6)->isInteractive(); }, 5));
  Drag(HandCard(6), Seat()->discardPileCell(0));
  ASSERT_EQ(Local()->DiscardPile(0).size(), 1u);
  EXPECT_EQ(Local()->DiscardPile(0).back()->rank(), 6);
  ASSERT_EQ(Local()->Hand().size(), 1u);
  EXPECT_EQ(Local()->Hand().front()->rank(), 7);

  // The computer seats play; the second local turn is step 8, with the fixed draw.
  ASSERT_TRUE(WaitForStep(8, 120));
  ASSERT_TRUE(WaitUntil([&] { return Seat()->stockPileCard() && Seat()->stockPileCard()->outlineShown(); }, 5));
  EXPECT_FALSE(Seat()->discardPileCell(0)->isInteractive());

  // Play on: whatever touchable card fits build pile 0, the stock card first, until the game ends.
  int plays = 0;
  for (int guard = 0; guard < 400 && Game::uiScreen != UIScreens::GameOverScreen; ++guard) {
    const PlayerPtr local = Local();
    if (!local || !local->isMyTurn() || !Table()->IsSettled()) {
      Frames(0.2);
      continue;
    }
    const int need = Pile0().empty() ? 1 : Pile0().back()->rank() + 1;
    UICard* move = nullptr;
    if (UICard* stock = Seat()->stockPileCard(); stock && stock->card() &&
                                                 (stock->card()->rank() == need || stock->card()->isZindleCard()))
      move = stock;
    for (UICard* c : Seat()->handCards())
      if (!move && c->isInteractive() && c->card() && (c->card()->rank() == need || c->card()->isZindleCard())) move = c;
    if (!move || !move->isInteractive()) {
      Frames(0.2);
      continue;
    }
    ++plays;
    Drag(move, Table()->buildPileCell(0));
  }
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::GameOverScreen; }, 10)) << "the tutorial game did not end";
  EXPECT_TRUE(Local()->StockPile().empty());
  EXPECT_GE(plays, 4);  // at least the stock's 9, 10, 11 and 12
  EXPECT_TRUE(PlayerPreference::didShowTutorial());
  EXPECT_FALSE(Game::showingTutorial);

  // Back to the menu on its own; the next game is a normal one.
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 10));
  Tap("PlayButton");
  EXPECT_FALSE(DialogShowing());
  EXPECT_TRUE(Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow));
  EXPECT_EQ(FindAs<UIButton>("Cards10")->state(), ButtonState::Enabled);
}

// The back key and the skip button both ask first; cancelling goes on with the lesson where it
// was, and only SKIP leaves it for the menu, after which games are normal ones.
TEST_F(TutorialGame, SkippingAsksFirstAndLeavesForTheMenu) {
  EnterTutorialGame();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForStep(2));
  ASSERT_TRUE(WaitUntil([&] { return HandCard(1) && HandCard(1)->isInteractive(); }, 5));
  EXPECT_TRUE(Table()->skipTutorialButton()->ActiveInHierarchy());
  // The panel's words come from the localisation's table of longer texts.
  auto* words = dynamic_cast<Text*>(Table()->tutorialPanel(2)->FindChild("Text"));
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words->GetText(), *Localization::Instance().FindText("TUTORIALPANEL2", LanguageCode::en));

  Back();
  ASSERT_TRUE(DialogShowing()) << "the back key left the tutorial without asking";
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::SKIPTUTCONFIRM));
  Answer(false);  // CANCEL
  EXPECT_TRUE(Game::showingTutorial);
  EXPECT_FALSE(PlayerPreference::didShowTutorial());
  EXPECT_EQ(Game::tutorialStep, 2);
  EXPECT_TRUE(Table()->tutorialPanel(2)->ActiveSelf());
  // The lesson goes on: the offered 1 still plays.
  Drag(HandCard(1), Table()->buildPileCell(0));
  ASSERT_EQ(Pile0().size(), 1u);
  ASSERT_TRUE(WaitForStep(3));

  // The back key on the question closes it as CANCEL does.
  Back();
  ASSERT_TRUE(DialogShowing());
  Back();
  EXPECT_FALSE(DialogShowing());
  EXPECT_TRUE(Game::showingTutorial);

  Tap(Table()->skipTutorialButton());
  ASSERT_TRUE(DialogShowing()) << "the skip button does nothing";
  EXPECT_EQ(DialogBody(), Game::GetLocTxt(LKeys::SKIPTUTCONFIRM));
  Answer(true);  // SKIP
  EXPECT_TRUE(PlayerPreference::didShowTutorial());
  EXPECT_FALSE(Game::showingTutorial);
  EXPECT_EQ(Game::tutorialStep, 0);
  ASSERT_TRUE(WaitUntil([&] { return Game::uiScreen == UIScreens::MainMenuScreen && !Game::tweeningUI; }, 10));
  EXPECT_EQ(ZindleGameManager::instance, nullptr);

  // The next game is a normal one: no offer, every stock size, the normal deal.
  Tap("PlayButton");
  EXPECT_FALSE(DialogShowing());
  ASSERT_TRUE(Intro()->IsWindowOpen(UIWindows::CardsCountSelectorWindow));
  EXPECT_EQ(FindAs<UIButton>("Cards10")->state(), ButtonState::Enabled);
  Tap("Cards10");
  ASSERT_TRUE(WaitUntil([&] { return Table() && Local() && Local()->StockPile().size() == 10; }, 10));
  EXPECT_FALSE(Game::showingTutorial);
  EXPECT_FALSE(Table()->skipTutorialButton()->ActiveInHierarchy());
}

}  // namespace
}  // namespace zindle::testing

namespace zindle::testing {
namespace {

// The lesson's panels sit where they hide nothing the player needs: no opponent's name or
// picture, no build pile, not the deck or its count; and their words stay large enough to read.
struct ShapedTutorial : TutorialGame, ::testing::WithParamInterface<std::pair<int, int>> {
  void SetUp() override {
    engineOptions.width = GetParam().first;
    engineOptions.height = GetParam().second;
    TutorialGame::SetUp();
  }
};

TEST_P(ShapedTutorial, ThePanelsCoverNoNameNorPile) {
  EnterTutorialGame();
  if (HasFatalFailure()) return;
  EXPECT_EQ(Table()->portrait(), GetParam().second > GetParam().first);
  std::vector<std::pair<std::string, Rect>> keepClear;
  for (int s = 1; s < 4; ++s) {
    for (const char* part : {"Avatar", "OpponentNamePanel", "StockCount", "StockPile"}) {
      Node* n = Table()->seat(s)->FindDescendant(part);
      ASSERT_NE(n, nullptr) << part;
      keepClear.emplace_back("seat " + std::to_string(s) + " " + part, n->WorldBounds());
    }
  }
  for (int i = 0; i < 4; ++i) keepClear.emplace_back("build pile " + std::to_string(i), Table()->buildPileCell(i)->WorldBounds());
  keepClear.emplace_back("the device player's seat", Table()->seat(0)->WorldBounds());
  for (const char* part : {"DeckCount", "DeckParent", "DeckCaption"}) {
    if (Node* n = Table()->FindDescendant(part)) keepClear.emplace_back(part, n->WorldBounds());
  }
  for (int step : {0, 2}) {
    ASSERT_TRUE(WaitForStep(step));
    Frames(0.5);
    engine->Render();
    if (const char* folder = std::getenv("ZINDLE_LAYOUT_SHOTS"))
      engine->SaveScreenshot(std::string(folder) + "/lesson-panel-" + std::to_string(step) + "-at-" +
                             std::to_string(GetParam().first) + "x" + std::to_string(GetParam().second) + ".png");
    Node* panel = Table()->tutorialPanel(step);
    const Rect p = panel->WorldBounds();
    for (const auto& [name, r] : keepClear) {
      const Rect overlap = p.Intersect(r);
      EXPECT_TRUE(overlap.w < 1 || overlap.h < 1) << "panel " << step << " covers " << name;
    }
    auto* words = dynamic_cast<Text*>(panel->FindChild("Text"));
    ASSERT_NE(words, nullptr);
    EXPECT_GE(static_cast<float>(words->DrawnFontSize()) * words->WorldScale().y * engine->GetWindow().Scale(), 14.0f)
        << "panel " << step << " is too small to read: " << words->DrawnFontSize();
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, ShapedTutorial,
                         ::testing::Values(std::pair{1280, 720}, std::pair{720, 1280}, std::pair{450, 800}));

}  // namespace
}  // namespace zindle::testing
