#include "table/AutoPlayer.h"

#include "core/Game.h"
#include "engine/Engine.h"
#include "platform/Random.h"
#include "table/TableAccess.h"
#include "table/UICard.h"
#include "table/UIDropCell.h"
#include "table/UIPlayer.h"
#include "table/UIZindleGame.h"

namespace zindle {

namespace {
bool FitsEmpty(const Card& c) { return c.rank() == 0 || c.rank() == 1; }
bool FitsOn(const Card& c, const Card& top) { return c.rank() == top.rank() + 1 || c.isZindleCard(); }

// Where a computer player puts a hand card at the end of its turn.
PlannedMove ChooseDiscard(const Player& player) {
  const CardList& hand = player.Hand();
  auto& random = Random::Instance();
  const int size = static_cast<int>(hand.size());
  const int index = size == 1 ? 0 : random.Range(0, size - 1);
  const CardPtr card = hand[static_cast<std::size_t>(index)];
  const int fallback = random.Range(0, 3);
  int target = -1;
  for (int i = 0; i < Player::DISCARDPILES && target < 0; ++i) {
    const CardPtr top = player.GetTopCardFromTheDiscardPile(i);
    if (!top || top->rank() == card->rank()) {
      target = i;
    } else if (top->rank() > card->rank()) {
      for (int e = 0; e < Player::DISCARDPILES && target < 0; ++e) {
        if (player.DiscardPile(e).empty()) target = e;
      }
      if (target < 0) target = fallback;
    }
  }
  if (target < 0) target = fallback;
  return {card, CellType::DiscardPile, target};
}
}  // namespace

AutoPlayer::AutoPlayer() : Node("AutoPlayer") {}

std::optional<PlannedMove> AutoPlayer::ChooseMove(const Player& player, const std::array<CardPtr, 4>& tops,
                                                  int& pileIndex) {
  // The stock pile first, on the first pile it fits.
  if (const CardPtr stock = player.topStockPileCard()) {
    for (int i = 0; i < 4; ++i) {
      const CardPtr& top = tops[static_cast<std::size_t>(i)];
      if (top ? FitsOn(*stock, *top) : FitsEmpty(*stock)) {
        pileIndex = 0;
        return PlannedMove{stock, CellType::BuildPile, i};
      }
    }
  }
  for (int i = std::clamp(pileIndex, 0, 3); i < 4; ++i) {
    const CardPtr& top = tops[static_cast<std::size_t>(i)];
    const CardPtr stock = player.topStockPileCard();
    if (top) {
      if (stock && FitsOn(*stock, *top)) {
        pileIndex = 0;
        return PlannedMove{stock, CellType::BuildPile, i};
      }
      for (const CardPtr& c : player.Hand()) {
        if (FitsOn(*c, *top)) {
          pileIndex = i;
          return PlannedMove{c, CellType::BuildPile, i};
        }
      }
      for (int d = 0; d < Player::DISCARDPILES; ++d) {
        const CardPtr c = player.GetTopCardFromTheDiscardPile(d);
        if (c && FitsOn(*c, *top)) {
          pileIndex = 0;
          return PlannedMove{c, CellType::BuildPile, i};
        }
      }
    } else {
      if (stock && FitsEmpty(*stock)) {
        pileIndex = 0;
        return PlannedMove{stock, CellType::BuildPile, i};
      }
      for (int wanted : {1, 0}) {
        for (const CardPtr& c : player.Hand()) {
          if (c->rank() == wanted) {
            pileIndex = 0;
            return PlannedMove{c, CellType::BuildPile, i};
          }
        }
      }
      for (int d = 0; d < Player::DISCARDPILES; ++d) {
        const CardPtr c = player.GetTopCardFromTheDiscardPile(d);
        if (c && FitsEmpty(*c)) {
          pileIndex = 0;
          return PlannedMove{c, CellType::BuildPile, i};
        }
      }
    }
  }
  pileIndex = 0;
  if (player.Hand().empty()) return std::nullopt;
  return ChooseDiscard(player);
}

bool AutoPlayer::StartMove() {
  auto* table = CurrentTable();
  auto* manager = ZindleGameManager::instance;
  UIPlayer* seat = LocalSeat();
  const PlayerPtr local = LocalModelPlayer();
  if (!table || !manager || !seat || !local) return false;
  const auto tops = manager->GetBuildPileTopCards();
  std::array<CardPtr, 4> four{tops[0], tops[1], tops[2], tops[3]};
  auto move = ChooseMove(*local, four, pileIndex_);
  if (!move || !move->card) return false;
  const int cell = (move->cellType == CellType::BuildPile ? 0 : 10) + move->cellID;
  repeats_ = (move->card->uniqueID() == lastPlanCard_ && cell == lastPlanCell_) ? repeats_ + 1 : 0;
  if (repeats_ >= 2 && move->cellType == CellType::BuildPile && !local->Hand().empty()) {
    // Never stuck on a refused move: end the turn with a discard instead.
    move = PlannedMove{local->Hand().front(), CellType::DiscardPile, 0};
    repeats_ = 0;
  }
  lastPlanCard_ = move->card->uniqueID();
  lastPlanCell_ = cell;
  auto* view = dynamic_cast<UICard*>(move->card->uiCard());
  Node* target = move->cellType == CellType::BuildPile ? static_cast<Node*>(table->buildPileCell(move->cellID))
                                                       : static_cast<Node*>(seat->discardPileCell(move->cellID));
  if (!view || !target || !view->isInteractive() || !view->ActiveInHierarchy()) return false;
  from_ = view->WorldPosition();
  to_ = target->WorldPosition();
  Engine::Current().Input().InjectPointerDown(from_);
  frame_ = 0;
  state_ = State::Dragging;
  return true;
}

void AutoPlayer::Update(double /*dt*/) {
  auto* engine = Engine::CurrentOrNull();
  auto* table = CurrentTable();
  if (!engine || !table) return;
  InputSystem& input = engine->Input();
  switch (state_) {
    case State::Dragging: {
      ++frame_;
      const float t = static_cast<float>(frame_) / DRAGFRAMES;
      if (frame_ < DRAGFRAMES) {
        input.InjectPointerMove(Lerp(from_, to_, t));
      } else {
        input.InjectPointerMove(to_);
        input.InjectPointerUp(to_);
        ++moves_;
        state_ = State::Resting;
        restUntil_ = engine->Time() + PAUSE;
      }
      return;
    }
    case State::Resting:
      if (engine->Time() < restUntil_) return;
      state_ = State::Idle;
      [[fallthrough]];
    case State::Idle: {
      const PlayerPtr local = LocalModelPlayer();
      if (!local || !local->isMyTurn() || !local->playerTurnStarted() || local->playedCurrentTurn()) {
        turnSeen_ = false;
        return;
      }
      if (!turnSeen_) {
        // A new turn: the search of the piles starts again at the first one.
        turnSeen_ = true;
        pileIndex_ = 0;
      }
      if (Game::uiScreen != UIScreens::GameplayScreen || Game::tweeningUI || input.IsPointerHeld()) return;
      if (!table->IsSettled() || table->blackoutShown()) return;
      // A completed pile is being cleared: drops wait until the piles take them again.
      for (int i = 0; i < 4; ++i)
        if (!table->buildPileCell(i)->isInteractive()) return;
      StartMove();
      return;
    }
  }
}

}  // namespace zindle
