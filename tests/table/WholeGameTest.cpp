// A whole offline game against three computer seats, played only through pointer drags on the
// device player's card views, with the views checked against the model whenever the table has
// come to rest after a change, until the game-over screen shows the standings.
#include <random>

#include "TableTestSupport.h"
#include "core/ExtensionUtils.h"
#include "table/UIGameOverPanel.h"
#include "table/UIGameOverScreenPlayer.h"

namespace zindle::testing {
namespace {

struct Move {
  CardPtr card;
  CellType type = CellType::BuildPile;
  int cell = 0;
};

bool Fits(const Card& c, const CardPtr& top) { return top ? c.IsValidIncrementalCard(*top) : (c.isZindleCard() || c.rank() == 1); }

// A legal move from the model: the stock card when it fits, else a hand or discard card that
// fits (plain cards before wild ones), else a random hand card onto a random discard pile.
std::optional<Move> PickMove(const Player& p, const std::array<CardPtr, 4>& tops, std::mt19937& rng, int buildPlays) {
  if (const CardPtr s = p.topStockPileCard()) {
    for (int i = 0; i < 4; ++i)
      if (Fits(*s, tops[static_cast<std::size_t>(i)])) return Move{s, CellType::BuildPile, i};
  }
  // Enough plays in one turn: the test keeps turns short so the game moves on.
  if (buildPlays < 8) {
    std::vector<Move> plain, wild;
    std::vector<CardPtr> sources(p.Hand().begin(), p.Hand().end());
    for (int d = 0; d < 4; ++d)
      if (auto top = p.GetTopCardFromTheDiscardPile(d)) sources.push_back(top);
    for (const CardPtr& c : sources) {
      for (int i = 0; i < 4; ++i) {
        if (!Fits(*c, tops[static_cast<std::size_t>(i)])) continue;
        (c->isZindleCard() ? wild : plain).push_back(Move{c, CellType::BuildPile, i});
      }
    }
    auto& pool = !plain.empty() ? plain : wild;
    if (!pool.empty()) return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
  }
  if (p.Hand().empty()) return std::nullopt;
  const CardPtr c = p.Hand()[std::uniform_int_distribution<std::size_t>(0, p.Hand().size() - 1)(rng)];
  return Move{c, CellType::DiscardPile, std::uniform_int_distribution<int>(0, 3)(rng)};
}

TEST_F(TableTest, WholeGamePlayedByDragsKeepsViewsInStepWithTheModel) {
  if (const char* env = std::getenv("ZINDLE_TABLE_SEED")) {
    seed = std::stoull(env);
    Random::Instance().Seed(seed);
  }
  OpenGame(5);
  std::mt19937 rng(7);
  int buildMoves = 0, discardMoves = 0, checks = 0, stockMoves = 0, discardPileMoves = 0;
  int buildPlaysThisTurn = 0;
  std::string lastChecked;
  const double limit = scheduler.Now() + 3600;
  while (Game::uiScreen != UIScreens::GameOverScreen && scheduler.Now() < limit && !HasFailure()) {
    if (ReadyForLocalMove()) {
      const PlayerPtr local = Local();
      const auto tops = Manager()->GetBuildPileTopCards();
      auto move = PickMove(*local, {tops[0], tops[1], tops[2], tops[3]}, rng, buildPlaysThisTurn);
      if (!move) {
        Step(kFrame);
        continue;
      }
      auto* view = dynamic_cast<UICard*>(move->card->uiCard());
      ASSERT_NE(view, nullptr) << "no view for " << move->card->ToString();
      Node* target = move->type == CellType::BuildPile ? static_cast<Node*>(Table()->buildPileCell(move->cell))
                                                       : static_cast<Node*>(Seat(0)->discardPileCell(move->cell));
      const CardDragSourceType source = move->card->cardDragSourceType();
      const bool cellOpen = move->type != CellType::BuildPile || Table()->buildPileCell(move->cell)->isInteractive();
      const std::string what = move->card->ToString() + " to pile " + std::to_string(move->cell) +
                               " open=" + std::to_string(cellOpen) + " view interactive=" +
                               std::to_string(view->isInteractive()) + " tops " + [&] {
                                 std::string t;
                                 for (const auto& c : tops) t += (c ? std::to_string(c->rank()) : "-") + " ";
                                 return t;
                               }();
      DragCardTo(view, target);
      if (move->type == CellType::BuildPile) {
        ++buildMoves;
        ++buildPlaysThisTurn;
        stockMoves += source == CardDragSourceType::StockPile;
        discardPileMoves += source == CardDragSourceType::DiscardPile;
        // The model took the card: it lies on the pile (or the pile was just completed).
        const CardList& pile = *Manager()->GetBuildPile(move->cell);
        EXPECT_TRUE(!pile.empty() && pile.back() == move->card) << "the drop was not carried out: " << what;
      } else {
        ++discardMoves;
        buildPlaysThisTurn = 0;
        EXPECT_EQ(local->GetTopCardFromTheDiscardPile(move->cell), move->card) << "the discard was not carried out";
      }
      continue;
    }
    Step(kFrame);
    if (Game::uiScreen == UIScreens::GameOverScreen) break;
    if (Table()->IsSettled()) {
      const std::string now = ModelSignature();
      if (now != lastChecked) {
        ExpectViewsMatchModel();
        lastChecked = now;
        ++checks;
      }
    }
  }
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(Game::uiScreen, UIScreens::GameOverScreen) << "the game did not end";
  EXPECT_GT(buildMoves, 0);
  EXPECT_GT(discardMoves, 0);
  EXPECT_GT(checks, 20);
  RecordProperty("buildMoves", buildMoves);
  RecordProperty("stockMoves", stockMoves);
  RecordProperty("discardPileMoves", discardPileMoves);
  RecordProperty("discards", discardMoves);
  RecordProperty("checks", checks);

  // The standings: the device player first, then the others in finishing order.
  ASSERT_TRUE(StepUntil([&] { return Hud()->uiGameOverPanel()->entry(0)->ActiveSelf(); }, 3.0));
  const auto winners = Manager()->GetPlayersInWinningOrder();
  ASSERT_EQ(winners.size(), 4u);
  EXPECT_EQ(winners.front()->StockPile().size(), 0u);
  const PlayerPtr local = Local();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->id(), 0);
  auto* panel = Hud()->uiGameOverPanel();
  EXPECT_EQ(panel->entry(0)->standingLabel()->GetText(), ExtensionUtils::Ordinal(local->winnerStanding() + 1));
  EXPECT_EQ(panel->entry(0)->nameLabel()->GetText(), "Robin");
  int entry = 1;
  for (const PlayerPtr& p : winners) {
    if (p->id() == local->id()) continue;
    EXPECT_TRUE(panel->entry(entry)->ActiveSelf());
    EXPECT_EQ(panel->entry(entry)->standingLabel()->GetText(), ExtensionUtils::Ordinal(p->winnerStanding() + 1));
    EXPECT_EQ(panel->entry(entry)->nameLabel()->GetText(), p->playerProfile().playerName());
    ++entry;
  }
  // 100 for playing, then 200 for a win or 50 for any other finish.
  const bool won = winners.front()->id() == local->id();
  EXPECT_EQ(PlayerProfile::playerXP(), 100 + (won ? 200 : 50));
  EXPECT_EQ(panel->animController()->Clip(), won ? "you_win" : "you_lost");
  EXPECT_EQ(PlayerProfile::gamesPlayed(), 1);

  // The countdown then starts the next game, and the finished one cannot be resumed.
  EXPECT_TRUE(Hud()->countdownRunning());
  SaveFileStore saves(SaveFileStore::DefaultFolder());
  ASSERT_TRUE(StepUntil([&] { return !Manager() || !Manager()->gameInstance(); }, 8.0));
  EXPECT_FALSE(ZindleGameManager::HasSavedGame(saves));
}

}  // namespace
}  // namespace zindle::testing
