// The ways a person plays a card: dragging it onto a pile (accepted, refused, ignored), and
// picking it with a click or the keyboard and then choosing the pile.
#include <SDL.h>

#include "TableTestSupport.h"
#include "table/CardSelection.h"

namespace zindle::testing {
namespace {

TEST_F(TableTest, CardThatDoesNotFitIsRefusedWithSoundAndClipAndFliesHome) {
  OpenGame(5);
  ASSERT_TRUE(ReachLocalTurnWhere([&] { return HandViewThatFitsNowhere() != nullptr; }));
  UICard* card = HandViewThatFitsNowhere();
  UIPlayer* seat = Seat(0);
  const int slot = static_cast<int>(std::find(seat->handCards().begin(), seat->handCards().end(), card) -
                                    seat->handCards().begin());
  const std::string before = ModelSignature();
  const int sharpBefore = audio.Count("ClickSharp");

  DragCardTo(card, Table()->buildPileCell(2));

  EXPECT_EQ(ModelSignature(), before) << "a refused card changes nothing";
  EXPECT_EQ(audio.Count("ClickSharp"), sharpBefore + 1);
  EXPECT_EQ(Table()->buildPileAnimation()->Clip(), "wrong_card");
  EXPECT_TRUE(Table()->buildPileAnimation()->IsPlaying());
  // It flies back to its slot in 0.1 s and can be played again.
  EXPECT_EQ(card->Parent(), seat->handSlot(slot));
  Step(0.12);
  EXPECT_TRUE(NearlyEqual(card->AnchoredPosition(), {0, 0}));
  EXPECT_TRUE(card->isInteractive());
  ExpectViewsMatchModel();
}

TEST_F(TableTest, StockCardDroppedOnOwnDiscardPileIsIgnored) {
  OpenGame(5);
  ASSERT_TRUE(StepUntil([&] { return ReadyForLocalMove(); }, 10));
  UIPlayer* seat = Seat(0);
  UICard* stock = seat->stockPileCard();
  ASSERT_NE(stock, nullptr);
  ASSERT_TRUE(stock->isInteractive());
  const std::string before = ModelSignature();
  const int sharpBefore = audio.Count("ClickSharp");
  DragCardTo(stock, seat->discardPileCell(1));
  EXPECT_EQ(ModelSignature(), before);
  EXPECT_EQ(audio.Count("ClickSharp"), sharpBefore) << "ignored, not refused";
  EXPECT_EQ(stock->Parent(), seat->stockPileTopCardParent());
  Step(0.12);
  EXPECT_TRUE(NearlyEqual(stock->AnchoredPosition(), {0, 0}));
  EXPECT_TRUE(stock->isInteractive());
  EXPECT_TRUE(Local()->isMyTurn());
}

TEST_F(TableTest, DropsOutsideTheTurnAreIgnoredAndCardsCannotBeDragged) {
  OpenGame(5);
  ASSERT_TRUE(ReachLocalTurnWhere([] { return true; }));
  DiscardFirstHandCard(0);
  ASSERT_TRUE(StepUntil([&] { return !Local()->isMyTurn() && Table()->IsSettled(); }, 5));
  UIPlayer* seat = Seat(0);
  for (UICard* c : seat->handCards()) EXPECT_FALSE(c->isInteractive());
  ASSERT_NE(seat->stockPileCard(), nullptr);
  EXPECT_FALSE(seat->stockPileCard()->isInteractive());
  // A press on a hand card reaches no card: nothing can be dragged.
  UICard* card = seat->handCards().front();
  EXPECT_FALSE(PressReaches(card->WorldPosition(), card));
  // And a drop cell asked directly refuses a card outside the turn.
  EXPECT_FALSE(Table()->buildPileCell(0)->ValidateDrop(card));
}

TEST_F(TableTest, ClickACardThenAPileToPlayIt) {
  OpenGame(5);
  ASSERT_TRUE(ReachLocalTurnWhere([&] { return HandViewThatFits() != nullptr; }));
  UICard* card = HandViewThatFits();
  const int pile = PileFor(*card->card());
  const CardPtr model = card->card();
  CardSelection* selection = Table()->selection();

  Click(card);
  EXPECT_EQ(selection->Selected(), card);
  Step(CardSelection::DOUBLECLICKSECONDS + 0.1);  // a quicker second click would be a double click
  Click(card);
  EXPECT_EQ(selection->Selected(), nullptr) << "a second click lets go of it";
  Step(CardSelection::DOUBLECLICKSECONDS + 0.1);
  Click(card);
  Click(Table()->buildPileCell(pile));
  EXPECT_EQ(Manager()->GetTopCardFromTheBuildPile(pile), model);
  EXPECT_EQ(selection->Selected(), nullptr);
  ASSERT_TRUE(StepUntil([&] { return Table()->IsSettled(); }, 3));
  ExpectViewsMatchModel();

  // A picked hand card clicked onto a card of one's own discard pile is discarded there.
  if (!Seat(0)->handCards().empty() && !Seat(0)->CardsInDiscardPile(0).empty() && ReadyForLocalMove()) {
    UICard* hand = Seat(0)->handCards().front();
    const CardPtr discarded = hand->card();
    Click(hand);
    Click(Seat(0)->CardsInDiscardPile(0).back());
    EXPECT_EQ(Local()->GetTopCardFromTheDiscardPile(0), discarded);
  }
}

TEST_F(TableTest, KeyboardPicksCardsAndPlaysThem) {
  OpenGame(5);
  ASSERT_TRUE(ReachLocalTurnWhere([&] { return HandViewThatFits() != nullptr; }));
  CardSelection* selection = Table()->selection();
  const auto playable = selection->PlayableCards();
  ASSERT_GE(playable.size(), 2u);
  Input().InjectKeyDown(SDLK_RIGHT);
  EXPECT_EQ(selection->Selected(), playable[0]);
  Input().InjectKeyDown(SDLK_RIGHT);
  EXPECT_EQ(selection->Selected(), playable[1]);
  Input().InjectKeyDown(SDLK_LEFT);
  EXPECT_EQ(selection->Selected(), playable[0]);
  Input().InjectKeyDown(SDLK_BACKSPACE);
  EXPECT_EQ(selection->Selected(), nullptr);

  // Step to the card that fits and play it with its pile's number key.
  UICard* card = HandViewThatFits();
  const int pile = PileFor(*card->card());
  const CardPtr model = card->card();
  while (selection->Selected() != card) Input().InjectKeyDown(SDLK_TAB);
  Input().InjectKeyDown(SDLK_1 + pile);
  EXPECT_EQ(Manager()->GetTopCardFromTheBuildPile(pile), model);
  ASSERT_TRUE(StepUntil([&] { return ReadyForLocalMove() || !Local()->isMyTurn(); }, 3));

  // Q puts the picked hand card on discard pile 1 and ends the turn.
  if (Local()->isMyTurn() && !Seat(0)->handCards().empty()) {
    UICard* hand = Seat(0)->handCards().front();
    const CardPtr discarded = hand->card();
    while (selection->Selected() != hand) Input().InjectKeyDown(SDLK_TAB);
    Input().InjectKeyDown(SDLK_q);
    EXPECT_EQ(Local()->GetTopCardFromTheDiscardPile(0), discarded);
    ASSERT_TRUE(StepUntil([&] { return !Local()->isMyTurn(); }, 3));
  }
  ASSERT_TRUE(StepUntil([&] { return Table()->IsSettled(); }, 5));
  ExpectViewsMatchModel();
}

}  // namespace
}  // namespace zindle::testing
