/*
 * Runs as a small state machine advanced once per Update: Idle checks that a move may begin and
 * calls StartMove, which presses the pointer; Dragging moves it and releases; Resting waits before
 * Idle looks again. Moves reach the game only as injected pointer input, so a refused drop is
 * noticed only when the same plan comes back.
 */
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

AutoPlayer::AutoPlayer() : Node("AutoPlayer") {}

std::optional<PlannedMove> AutoPlayer::ChooseMove(const Player& player, const std::array<CardPtr, 4>& tops,
                                                  int& pileIndex) {
  return SeatMovePlanner::ChooseMove(player, tops, pileIndex);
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
  // Folds pile kind and number into one value for comparing plans: build pile 2 gives 2, discard
  // pile 2 gives 12.
  const int cell = (move->cellType == CellType::BuildPile ? 0 : 10) + move->cellID;
  // Counts consecutive identical plans: the first gives 0, the second 1, and the third 2, which
  // triggers the discard below.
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
  // Pressed only after every check has passed, because returning false later would leave the
  // pointer held with no drag to release it.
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
      // With 10 frames, updates 1 to 9 move to 0.1 through 0.9 of the way; the tenth lands exactly
      // on the target and releases there.
      if (frame_ < DRAGFRAMES) {
        input.InjectPointerMove(Lerp(from_, to_, t));
      } else {
        input.InjectPointerMove(to_);
        input.InjectPointerUp(to_);
        // Counts finished drags, whether or not the table accepted the card.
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
        // Cleared between turns so that the next one is recognised as new.
        turnSeen_ = false;
        return;
      }
      if (!turnSeen_) {
        // A new turn: the search of the piles starts again at the first one.
        turnSeen_ = true;
        pileIndex_ = 0;
      }
      // A pointer already held would get mixed up with the injected drag, so the move waits for
      // its release.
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
