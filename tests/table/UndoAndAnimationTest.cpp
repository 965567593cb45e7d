// Undo through the table's button, the flights of a computer player's discard and of a completed
// build pile, and the repairs that bring views back in line with the model.
#include "TableTestSupport.h"
#include "engine/screens/DialogBox.h"

namespace zindle::testing {
namespace {

// The checks come in two stages: coins, model and button state are compared right after the click,
// while slot, parent and scale wait until the table has settled, because the card's view still has
// to travel back.
TEST_F(TableTest, UndoReturnsTheHandCardToItsSlotAndTakesFiveCoins) {
  // Twelve coins cover the price: 12 - 5 leaves the 7 expected after the click.
  PlayerPreference::coins(12);
  OpenGame(5);
  ASSERT_TRUE(ReachLocalTurnWhere([&] { return HandViewThatFits() != nullptr; }));
  UIPlayer* seat = Seat(0);
  UICard* card = HandViewThatFits();
  const CardPtr model = card->card();
  // Slot and id strings are recorded before the drag, since the play changes the live hand and
  // pile; afterwards they are the reference for the undo.
  const int slot = static_cast<int>(std::find(seat->handCards().begin(), seat->handCards().end(), card) -
                                    seat->handCards().begin());
  const int pile = PileFor(*model);
  const std::string handBefore = Ids(Local()->Hand());
  const std::string pileBefore = Ids(*Manager()->GetBuildPile(pile));

  DragCardTo(card, Table()->buildPileCell(pile));
  ASSERT_EQ(Manager()->GetTopCardFromTheBuildPile(pile), model);
  Button* undo = Table()->undoButton();
  ASSERT_TRUE(undo->ActiveSelf()) << "the undo button shows after a build-pile play";
  // A settled table alone is not enough: the button's own tween must also have ended before its
  // scale can be compared with full size.
  ASSERT_TRUE(StepUntil([&] { return Table()->IsSettled() && !undo->IsTweening(); }, 3));
  ASSERT_TRUE(undo->ActiveSelf());
  EXPECT_TRUE(NearlyEqual(undo->Scale(), {1, 1})) << "it grows in";

  Click(undo);
  EXPECT_EQ(PlayerProfile::totalCoins(), 7);
  EXPECT_EQ(Ids(Local()->Hand()), handBefore) << "the card is back where it was played from";
  EXPECT_EQ(Ids(*Manager()->GetBuildPile(pile)), pileBefore);
  EXPECT_FALSE(undo->ActiveSelf());
  ASSERT_TRUE(StepUntil([&] { return Table()->IsSettled(); }, 3));
  // Compares view pointers, so the undo must bring back the same view, not a new one showing the
  // same card.
  EXPECT_EQ(seat->handCards()[static_cast<std::size_t>(slot)], card);
  EXPECT_EQ(card->Parent(), seat->handSlot(slot));
  EXPECT_TRUE(NearlyEqual(card->Scale(), {0.4f, 0.4f}));
  EXPECT_TRUE(card->isInteractive());
  ExpectViewsMatchModel();
}

TEST_F(TableTest, UndoWithTooFewCoinsAsksForCoinsAndKeepsTheCardOnThePile) {
  // One coin below the price of five, the largest balance that must still be refused.
  PlayerPreference::coins(4);
  OpenGame(5);
  ASSERT_TRUE(ReachLocalTurnWhere([&] { return HandViewThatFits() != nullptr; }));
  UICard* card = HandViewThatFits();
  const CardPtr model = card->card();
  const int pile = PileFor(*model);
  DragCardTo(card, Table()->buildPileCell(pile));
  ASSERT_TRUE(StepUntil([&] { return Table()->IsSettled(); }, 3));
  Click(Table()->undoButton());
  EXPECT_TRUE(DialogBox::showingDialog());
  EXPECT_EQ(PlayerProfile::totalCoins(), 4);
  EXPECT_EQ(Manager()->GetTopCardFromTheBuildPile(pile), model);
}

TEST_F(TableTest, UndoButtonStaysHiddenWithoutASignIn) {
  backend.loggedIn = false;
  OpenGame(5);
  ASSERT_TRUE(ReachLocalTurnWhere([&] { return HandViewThatFits() != nullptr; }));
  UICard* card = HandViewThatFits();
  DragCardTo(card, Table()->buildPileCell(PileFor(*card->card())));
  // There is no event to wait for when something must not appear, so a fixed time passes before
  // the button is checked.
  Step(0.6);
  EXPECT_FALSE(Table()->undoButton()->ActiveSelf());
}

TEST_F(TableTest, ComputerDiscardFliesFaceDownGrowsAndTurnsFaceUp) {
  OpenGame(5);
  UIPlayer* seat = Seat(1);
  // An empty handle also means that no discard has been seen yet; once it is set, the callback
  // ignores later drops and the checks stay with the first card.
  NodeHandle<UICard> flying;
  int pile = -1;
  Subscription watch = seat->player()->onValidAIDiscardPileDropEvent.Subscribe(
      [&](const CardPtr&, int dropCellID, CardDragSourceType) {
        if (!flying) {
          // Takes the last view in the seat's list as the one just discarded, so that view must
          // already have been added when this subscriber runs.
          flying = seat->discardPile().back()->Handle<UICard>();
          pile = dropCellID;
        }
      });
  ASSERT_TRUE(StepUntil(
      [&] {
        // The computer seat gets its turn only if the device player keeps ending its own, so each
        // local turn is passed on with a discard.
        if (ReadyForLocalMove()) DiscardFirstHandCard(3);
        return static_cast<bool>(flying);
      },
      300));
  UICard* card = flying.Get();
  EXPECT_TRUE(card->cardFlipped) << "it flies face down";
  // Within a frame of the discard: small, face down, on its way to the pile.
  EXPECT_TRUE(NearlyEqual(card->Scale(), {0.125f, 0.125f}, 0.02f));
  // The view belongs to the pile from the start of the flight. Its anchored position is relative
  // to that parent, so {0, 0} means it has arrived.
  EXPECT_EQ(card->Parent(), seat->discardPileRect(pile));
  EXPECT_FALSE(NearlyEqual(card->AnchoredPosition(), {0, 0}));
  Step(0.2);
  EXPECT_FALSE(NearlyEqual(card->AnchoredPosition(), {0, 0})) << "still on its way";
  EXPECT_TRUE(card->cardFlipped);
  // After half a second it lies on the pile at full size and turns over.
  ASSERT_TRUE(StepUntil([&] { return NearlyEqual(card->AnchoredPosition(), {0, 0}); }, 0.35));
  // A short step past the landing catches the flip while it is running; the 0.45 s after it lets
  // the flip finish.
  Step(0.05);
  EXPECT_TRUE(card->tweeningFlipCard);
  Step(0.45);
  EXPECT_FALSE(card->cardFlipped) << "then it turns face up";
  EXPECT_TRUE(NearlyEqual(card->Scale(), {0.25f, 0.25f}));
  EXPECT_FALSE(card->tweeningFlipCard);
  EXPECT_FALSE(card->isInteractive());
  EXPECT_EQ(seat->CardsInDiscardPile(pile).back(), card);
}

TEST_F(TableTest, CompletedBuildPileFliesAwayAndTheViewsGoBackToThePool) {
  Game::stockPileCardsCount = 5;
  Game::SetGameMode(PlayModes::Offline);
  LoadGameScenes(engine->Scenes());
  ASSERT_TRUE(StepUntil([&] { return Manager() && Manager()->gameInstance() && Table()->seat(1)->player(); }, 2));
  ASSERT_TRUE(StepUntil([&] { return Table()->IsSettled(); }, 2)) << WhyNotSettled();
  // Counted only once the deal has settled, so any later difference comes from the twelve cards
  // played here.
  const std::size_t spawnedBefore = Table()->SpawnedCardCount();
  const int deckBefore = Manager()->remainingCardsInDeck();
  // A computer seat plays 1 to 12 from its hand onto build pile 2.
  for (int rank = 1; rank <= 12; ++rank) {
    CardPtr card = Manager()->GetCardByRank(rank);
    ASSERT_NE(card, nullptr);
    // Reports the drop straight to the manager for player 1, so neither a drag nor that seat's own
    // turn is needed.
    Manager()->onValidBuildPileDrop(card, 2, CardDragSourceType::Hand, 1);
    Step(0.05);
  }
  // The twelfth card was played 0.55 s ago at this point (0.05 + 0.5): long enough to land, yet
  // short of the one-second delay after which the pile is cleared.
  Step(0.5);
  const auto& list = *Table()->GetBuildPile(2);
  ASSERT_EQ(list.size(), 12u);
  for (UICard* v : list) {
    EXPECT_TRUE(NearlyEqual(v->Scale(), {0.5f, 0.5f}));
    EXPECT_TRUE(NearlyEqual(v->AnchoredPosition(), {0, 0}));
  }
  EXPECT_EQ(Table()->SpawnedCardCount(), spawnedBefore + 12);
  // Fetched now because the list is a live reference and is empty once the pile completes.
  const UICard* bottom = list.front();

  // A second after the twelfth card the pile goes back into the deck and its cards fly off.
  ASSERT_TRUE(StepUntil([&] { return Manager()->GetBuildPile(2)->empty(); }, 2));
  EXPECT_TRUE(Table()->GetBuildPile(2)->empty());
  // Twelve cards were drawn from the deck and twelve went back, so the count ends where it began.
  EXPECT_EQ(Manager()->remainingCardsInDeck(), deckBefore + 12 - 12);
  EXPECT_EQ(Table()->buildPileAnimation()->Clip(), "complete");
  EXPECT_GE(audio.Count("StockPileComplete"), 1);
  // Halfway through the 0.5 s flight; the next step of 0.3 s brings the total to 0.55 s, just past
  // its end.
  Step(0.25);
  EXPECT_TRUE(bottom->ActiveInHierarchy()) << "the bottom card's flight lasts 0.5 s";
  EXPECT_EQ(bottom->Parent(), Table()->tempPileParent());
  Step(0.3);
  EXPECT_EQ(Table()->SpawnedCardCount(), spawnedBefore) << "every view is back in the pool";
  EXPECT_TRUE(CardsUnder(Table()->buildPileCell(2)).empty());
  // The piles take drops again two seconds after the completion.
  EXPECT_FALSE(Table()->buildPileCell(0)->isInteractive());
  // 0.25 + 0.3 + 1.5 makes 2.05 s since the completion, just over the two-second block. Pile 0 is
  // checked although pile 2 was completed, as the block covers other piles too.
  Step(1.5);
  EXPECT_TRUE(Table()->buildPileCell(0)->isInteractive());
}

TEST_F(TableTest, DriftedBuildPileIsRebuiltBeforeTheDropIsJudged) {
  OpenGame(5);
  // Needs a pile with a view to lose and a hand card that fits no pile. The refused drop then
  // leaves the model unchanged, so the rebuilt pile can be compared with it directly.
  ASSERT_TRUE(ReachLocalTurnWhere([&] {
    for (int i = 0; i < 4; ++i)
      if (!Manager()->GetBuildPile(i)->empty() && HandViewThatFitsNowhere()) return true;
    return false;
  }));
  int pile = 0;
  while (Manager()->GetBuildPile(pile)->empty()) ++pile;
  // The pile's top view goes missing.
  UICard* lost = Table()->TopBuildPileCard(pile, true);
  // Only the view goes; the model keeps its card, and that mismatch is what the validity check
  // must report.
  Table()->DespawnCard(lost);
  ASSERT_FALSE(Table()->HasValidUIBuildPile(pile));

  // Earlier play may already have made this sound, so only the increase counts.
  const int sharpBefore = audio.Count("ClickSharp");
  DragCardTo(HandViewThatFitsNowhere(), Table()->buildPileCell(pile));
  EXPECT_TRUE(Table()->HasValidUIBuildPile(pile));
  EXPECT_EQ(Ids(*Table()->GetBuildPile(pile)), Ids(*Manager()->GetBuildPile(pile)));
  for (UICard* v : *Table()->GetBuildPile(pile)) {
    EXPECT_TRUE(NearlyEqual(v->Scale(), {0.5f, 0.5f}));
    EXPECT_FALSE(v->isInteractive());
  }
  EXPECT_EQ(audio.Count("ClickSharp"), sharpBefore + 1) << "judged again against the repaired pile and refused";
  ASSERT_TRUE(StepUntil([&] { return Table()->IsSettled(); }, 2));
  ExpectViewsMatchModel();
}

TEST_F(TableTest, HandRepairAndStrayViewCleanUp) {
  OpenGame(5);
  ASSERT_TRUE(StepUntil([&] { return ReadyForLocalMove(); }, 10));
  UIPlayer* seat = Seat(0);
  // A hand view goes missing: the repair rebuilds the hand from the model, slot by slot.
  Table()->DespawnCard(seat->handCards()[2]);
  seat->CorrectUIHandCards();
  // Asserted before the loop, which uses the view index to read the model's hand as well.
  ASSERT_EQ(seat->handCards().size(), Local()->Hand().size());
  for (std::size_t i = 0; i < seat->handCards().size(); ++i) {
    EXPECT_EQ(seat->handCards()[i]->card(), Local()->Hand()[i]);
    EXPECT_EQ(seat->handCards()[i]->Parent(), seat->handSlot(static_cast<int>(i)));
  }
  // A stray view parked under a hand slot is gone when the turn ends.
  UICard* stray = Table()->SpawnCard(seat->handSlot(4));
  ASSERT_TRUE(stray->ActiveInHierarchy());
  // Discarding ends the local turn, which is what sets off the clean-up of stray views.
  DiscardFirstHandCard(2);
  ASSERT_TRUE(StepUntil([&] { return !Local()->isMyTurn(); }, 3));
  // The pointer is read after the clean-up, so the test relies on the view being deactivated and
  // moved elsewhere, not destroyed.
  EXPECT_FALSE(stray->ActiveInHierarchy());
  EXPECT_NE(stray->Parent(), seat->handSlot(4));
}

}  // namespace
}  // namespace zindle::testing
