// Help while playing, on the real table and HUD: the hint button, the double click that plays a
// card on the first pile it fits, the piles lit while a card is dragged, and the turn marker that
// stays on the current seat through the pauses between turns.
#include <gtest/gtest.h>

#include "TableTestSupport.h"
#include "core/Localization.h"
#include "engine/screens/Dialog.h"
#include "engine/screens/DialogBox.h"
#include "table/CardSelection.h"

namespace zindle::testing {
namespace {

struct HelpTest : TableTest {
  void DoubleClick(const Node* node) {
    Click(node);
    Click(node);
  }
  std::vector<DropHighlight> Lit() const {
    std::vector<DropHighlight> lit;
    for (int i = 0; i < 4; ++i) lit.push_back(Table()->buildPileCell(i)->highlight());
    for (int i = 0; i < 4; ++i) lit.push_back(Seat(0)->discardPileCell(i)->highlight());
    return lit;
  }
  std::string Toast() const {
    Dialog* box = DialogBox::mBox();
    return box && box->toastScreen && box->toastScreen->ActiveSelf() ? box->toastText->GetText() : std::string();
  }
};

TEST_F(HelpTest, TheHintPicksTheComputersCardAndLightsItsPile) {
  OpenGame(5);
  ASSERT_TRUE(ReachLocalTurnWhere([&] { return HandViewThatFits() != nullptr; }));
  const std::string before = ModelSignature();
  ASSERT_TRUE(Hud()->hintButton()->IsInteractable());
  Click(Hud()->hintButton());
  UICard* card = Table()->selection()->Selected();
  UIDropCell* cell = Table()->hintedCell();
  ASSERT_NE(card, nullptr);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(ModelSignature(), before) << "a hint changes nothing";
  EXPECT_EQ(cell->cellType, CellType::BuildPile) << "a card fits, so the hint builds";
  EXPECT_TRUE(cell->ValidateBuildPileDrop(*card->card()));
  EXPECT_EQ(cell->highlight(), DropHighlight::Hint);
  int lit = 0;
  for (DropHighlight h : Lit()) lit += h != DropHighlight::None;
  EXPECT_EQ(lit, 1) << "only the hinted pile is lit";

  // A click on the lit pile plays the hinted card; the light goes with it.
  const CardPtr model = card->card();
  Click(cell);
  EXPECT_EQ(Manager()->GetTopCardFromTheBuildPile(cell->cellID), model);
  Step(kFrame);
  EXPECT_EQ(cell->highlight(), DropHighlight::None);
  EXPECT_EQ(Table()->hintedCell(), nullptr);

  // A hint not taken goes out by itself.
  ASSERT_TRUE(StepUntil([&] { return ReadyForLocalMove() || !Local()->isMyTurn(); }, 5));
  if (ReadyForLocalMove()) {
    Click(Hud()->hintButton());
    ASSERT_NE(Table()->hintedCell(), nullptr);
    Step(UIZindleGame::HINTSECONDS + 0.2);
    EXPECT_EQ(Table()->hintedCell(), nullptr);
    EXPECT_EQ(Table()->selection()->Selected(), nullptr);
  }

  // Outside the player's turn the button says why it does nothing.
  if (ReadyForLocalMove()) DiscardFirstHandCard(0);
  ASSERT_TRUE(StepUntil([&] { return !Local()->isMyTurn(); }, 5));
  EXPECT_FALSE(Hud()->hintButton()->IsInteractable());
  Click(Hud()->hintButton());
  EXPECT_EQ(Table()->hintedCell(), nullptr);
  EXPECT_NE(Toast().find(Localization::Instance().GetLocalizedString("HINTNOTYOURTURN").substr(0, 10)),
            std::string::npos)
      << "toast: " << Toast();
}

TEST_F(HelpTest, ADoubleClickPlaysACardOnTheFirstPileItFits) {
  OpenGame(5);
  ASSERT_TRUE(ReachLocalTurnWhere([&] { return HandViewThatFits() != nullptr && HandViewThatFitsNowhere() != nullptr; }));
  // A card that fits nowhere stays in the hand and the turn goes on.
  UICard* stays = HandViewThatFitsNowhere();
  const std::string before = ModelSignature();
  DoubleClick(stays);
  EXPECT_EQ(ModelSignature(), before);
  EXPECT_TRUE(Local()->isMyTurn());
  Step(CardSelection::DOUBLECLICKSECONDS + 0.1);

  UICard* card = HandViewThatFits();
  const CardPtr model = card->card();
  const int pile = PileFor(*model);
  // Two clicks further apart are a pick and a let-go, not a move.
  Click(card);
  Step(CardSelection::DOUBLECLICKSECONDS + 0.1);
  Click(card);
  EXPECT_EQ(ModelSignature(), before);
  Step(CardSelection::DOUBLECLICKSECONDS + 0.1);

  DoubleClick(card);
  EXPECT_EQ(Manager()->GetTopCardFromTheBuildPile(pile), model) << "the first pile it fits";
  EXPECT_EQ(std::count(Local()->Hand().begin(), Local()->Hand().end(), model), 0);
  ASSERT_TRUE(StepUntil([&] { return Table()->IsSettled(); }, 3));
  ExpectViewsMatchModel();
}

TEST_F(HelpTest, TheLegalPilesLightWhileACardIsDragged) {
  OpenGame(5);
  ASSERT_TRUE(ReachLocalTurnWhere([&] { return HandViewThatFits() != nullptr; }));
  UICard* card = HandViewThatFits();
  const Vec2 from = card->WorldPosition();
  Input().InjectPointerDown(from);
  Step(kFrame);
  Input().InjectPointerMove(from + Vec2{0, 60});
  Step(kFrame);
  Input().InjectPointerMove(from + Vec2{0, 120});
  Step(kFrame);
  ASSERT_TRUE(card->draggingCard);
  const auto lit = Lit();
  for (int i = 0; i < 4; ++i) {
    const bool fits = FitsPile(*card->card(), Manager()->GetTopCardFromTheBuildPile(i));
    EXPECT_EQ(lit[static_cast<std::size_t>(i)], fits ? DropHighlight::Legal : DropHighlight::None) << "build pile " << i;
    EXPECT_EQ(lit[static_cast<std::size_t>(4 + i)], DropHighlight::Legal) << "a hand card may be discarded on pile " << i;
  }
  // Let go over the felt: the card flies home and nothing stays lit.
  Input().InjectPointerUp(from + Vec2{0, 120});
  Step(kFrame);
  for (DropHighlight h : Lit()) EXPECT_EQ(h, DropHighlight::None);

  // The stock card may only go to a build pile.
  UICard* stock = Seat(0)->stockPileCard();
  ASSERT_NE(stock, nullptr);
  ASSERT_TRUE(StepUntil([&] { return ReadyForLocalMove(); }, 3));
  Input().InjectPointerDown(stock->WorldPosition());
  Step(kFrame);
  Input().InjectPointerMove(stock->WorldPosition() + Vec2{0, 100});
  Step(kFrame);
  Input().InjectPointerMove(stock->WorldPosition() + Vec2{0, 40});
  Step(kFrame);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Lit()[static_cast<std::size_t>(4 + i)], DropHighlight::None);
  Input().InjectPointerUp(Input().PointerPosition());
  Step(kFrame);
}

// A lit discard pile is ringed round its slot and the cards it shows (the fan of a pile of three
// reaches well below the place a card lands), with the same small margin on every side: the
// rings of neighbouring piles do not run into each other.
TEST_F(HelpTest, TheRingOfALitPileGoesRoundItsCards) {
  OpenGame(30);
  ASSERT_TRUE(ReachLocalTurnWhere([&] { return Seat(0)->CardsInDiscardPile(0).size() >= 3; }));
  ASSERT_TRUE(StepUntil([&] { return Table()->IsSettled(); }, 3));
  Step(0.5);  // the fan has opened
  UICard* card = Seat(0)->handCards().front();
  const Vec2 from = card->WorldPosition();
  Input().InjectPointerDown(from);
  Step(kFrame);
  Input().InjectPointerMove(from + Vec2{0, 80});
  Step(kFrame);
  Input().InjectPointerMove(from + Vec2{0, 160});
  Step(kFrame);
  ASSERT_TRUE(card->draggingCard);
  for (int pile : {0, 1}) {
    UIDropCell* cell = Seat(0)->discardPileCell(pile);
    ASSERT_EQ(cell->highlight(), DropHighlight::Legal);
    ASSERT_NE(cell->ring(), nullptr);
    const Rect ring = cell->ring()->WorldBounds();
    Rect shown = cell->WorldBounds();
    const Node* slot = cell->FindChild("Collider");
    ASSERT_NE(slot, nullptr);
    const Rect s = slot->WorldBounds();
    shown = Rect::FromMinMax({std::min(shown.x, s.x), std::min(shown.y, s.y)},
                             {std::max(shown.x + shown.w, s.x + s.w), std::max(shown.y + shown.h, s.y + s.h)});
    for (UICard* c : Seat(0)->CardsInDiscardPile(pile)) {
      const Rect b = c->WorldBounds();
      shown = Rect::FromMinMax({std::min(shown.x, b.x), std::min(shown.y, b.y)},
                               {std::max(shown.x + shown.w, b.x + b.w), std::max(shown.y + shown.h, b.y + b.h)});
    }
    const float margins[4] = {shown.x - ring.x, shown.y - ring.y, ring.x + ring.w - shown.x - shown.w,
                              ring.y + ring.h - shown.y - shown.h};
    for (int side = 0; side < 4; ++side)
      EXPECT_NEAR(margins[side], 4.0f, 1.0f) << "pile " << pile << ", side " << side << " (left, bottom, right, top)";
  }
  const Rect first = Seat(0)->discardPileCell(0)->ring()->WorldBounds();
  const Rect second = Seat(0)->discardPileCell(1)->ring()->WorldBounds();
  EXPECT_LT(first.x + first.w, second.x) << "the rings of piles 1 and 2 overlap";
  Input().InjectPointerUp(from + Vec2{0, 160});
  Step(kFrame);
}

TEST_F(HelpTest, TheCurrentSeatStaysMarkedBetweenTurns) {
  OpenGame(5);
  ASSERT_TRUE(ReachLocalTurnWhere([] { return true; }));
  DiscardFirstHandCard(0);
  // From the discard until the device player's next turn: every frame exactly one seat is
  // marked, the model's current one, also while no seat shows its own turn highlight.
  int framesWithoutHighlight = 0;
  int frames = 0;
  while (!ReadyForLocalMove() && Game::uiScreen != UIScreens::GameOverScreen && frames < 30 * 60) {
    Step(kFrame);
    ++frames;
    const PlayerPtr current = Manager()->currentPlayer();
    ASSERT_NE(current, nullptr);
    int marked = 0;
    bool highlighted = false;
    for (int s = 0; s < 4; ++s) {
      if (Seat(s)->turnMarkerShown()) {
        ++marked;
        EXPECT_EQ(Seat(s)->id(), current->id()) << "frame " << frames;
      }
      highlighted = highlighted || Seat(s)->timerImage()->ActiveSelf();
    }
    EXPECT_EQ(marked, 1) << "frame " << frames;
    if (!highlighted) ++framesWithoutHighlight;
  }
  EXPECT_GT(framesWithoutHighlight, 15) << "the pauses between turns were seen";
}

}  // namespace
}  // namespace zindle::testing
