/*
 * Runs the guided first game as chains of timed table operations. The event handlers compare what
 * happened with Game::tutorialStep and, on a match, start a named sequence; ShowPanel writes that
 * step, so the panel last shown decides which event counts next. Start drops the running sequence,
 * then Run walks the new one as a coroutine, suspending on the scheduler for waits and handing
 * other operations to Apply. A sequence with a follow-up chains into it, otherwise the machine
 * idles until the next event.
 */
#include "app/TutorialScript.h"

#include <coroutine>

#include "core/Game.h"
#include "table/UIZindleGame.h"

namespace zindle {

namespace {

using K = TutorialOpKind;
TutorialOp W(double s) { return {K::Wait, s, 0}; }
TutorialOp Op(K k, int arg = 0) { return {k, 0, arg}; }

// Resumes on this machine's scheduler (not the thread's current one), or ends silently. Built by
// a constructor, not as an aggregate: GCC 12 destroys an aggregate temporary of a co_await twice.
struct WaitOn {
  WaitOn(Scheduler& s, double secs, CancellationToken t) : scheduler(s), seconds(secs), token(std::move(t)) {}
  Scheduler& scheduler;
  double seconds;
  CancellationToken token;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const { scheduler.ResumeAfter(seconds, h, token); }
  void await_resume() const noexcept {}
};

}  // namespace

const std::vector<TutorialSequence>& TutorialScript::Sequences() {
  // Find hands out pointers into this list and Run keeps one across its waits, so the list must
  // stay constant once built. The first three sequences chain without the player: 3 + 2 + 3 + 0.6
  // + 2 = 10.6 seconds of waits pass before the 1 is offered.
  static const std::vector<TutorialSequence> script = {
      {"ContinueTutorialStepZero",
       {Op(K::OnlyBuildPileZero), Op(K::DiscardPilesOff), Op(K::Lock), Op(K::ShowPanel, 0), W(3), Op(K::HidePanel),
        W(2)},
       "ContinueTutorialStepOne"},
      {"ContinueTutorialStepOne", {Op(K::ShowPanel, 1), W(3), Op(K::HidePanel)}, "ContinueTutorialStepTwo"},
      {"ContinueTutorialStepTwo", {W(0.6), Op(K::Lock), Op(K::ShowPanel, 2), W(2), Op(K::OfferCard, 1)}, ""},
      {"ContinueTutorialStepThree",
       {W(0.6), Op(K::Lock), W(1), Op(K::ShowPanel, 3), W(2), Op(K::Lock), Op(K::OfferCard, 2)},
       ""},
      {"ContinueTutorialStepFour", {W(0.6), Op(K::Lock), Op(K::ShowPanel, 4), W(2), Op(K::OfferStockCard)}, ""},
      {"ContinueTutorialStepSix",
       {W(0.6), Op(K::Lock), W(1), Op(K::ShowPanel, 6), W(2), Op(K::Lock), Op(K::OfferCard, 0)},
       ""},
      {"ContinueTutorialStepSeven",
       {W(0.6), Op(K::Lock), W(2), Op(K::ShowPanel, 7), W(3), Op(K::DiscardPilesOn), Op(K::OfferCard, 6)},
       ""},
      {"ContinueTutorialStepEight",
       {W(0.6), Op(K::Lock), W(1), Op(K::HandAndStockOn), Op(K::ShowPanel, 8), Op(K::DiscardPilesAllOff), W(1),
        Op(K::OutlineStock)},
       ""},
  };
  return script;
}

const TutorialSequence* TutorialScript::Find(std::string_view name) {
  for (const auto& s : Sequences())
    if (s.name == name) return &s;
  return nullptr;
}

std::optional<AudioClips> TutorialScript::VoiceForPanel(int index) { return UIZindleGame::TutorialVoice(index); }

TutorialScript::TutorialScript(TutorialTable& table, Scheduler& scheduler) : table_(table), scheduler_(scheduler) {}

// A suspended Run still uses this object, so its pending wait has to be cancelled before the
// members go.
TutorialScript::~TutorialScript() { source_.Cancel(); }

void TutorialScript::Stop() {
  source_.Cancel();
  // A cancelled source stays cancelled; without a new one the next Run would be dropped at its
  // first wait.
  source_ = CancellationSource();
  running_.clear();
}

bool TutorialScript::Start(std::string_view name) {
  const TutorialSequence* sequence = Find(name);
  // Looked up before Stop, so an unknown name leaves the running sequence alone.
  if (!sequence) return false;
  Stop();
  running_ = sequence->name;
  (void)Run(sequence);
  return true;
}

void TutorialScript::StartNext(std::string_view name) {
  if (name.empty()) {
    running_.clear();
    return;
  }
  Start(name);
}

Task TutorialScript::Run(const TutorialSequence* sequence) {
  // Taken once at the start: Stop replaces source_, so asking again after a wait could give an
  // abandoned run the token of its successor.
  const CancellationToken token = source_.Token();
  for (const TutorialOp& op : sequence->ops) {
    if (op.kind == K::Wait) {
      co_await WaitOn(scheduler_, op.seconds, token);
    } else {
      Apply(op);
    }
  }
  // Start cancels the source this run came from, which does no harm here because no wait follows.
  StartNext(sequence->then);
}

void TutorialScript::Apply(const TutorialOp& op) {
  switch (op.kind) {
    case K::Wait:
      break;
    case K::Lock:
      table_.DisableHand();
      table_.DisableStockPile();
      break;
    case K::OnlyBuildPileZero:
      for (int i = 1; i < 4; ++i) table_.SetBuildPileTouchable(i, false);
      break;
    case K::DiscardPilesOff:
      table_.SetDiscardPilesTouchable(false, false);
      break;
    case K::DiscardPilesOn:
      table_.SetDiscardPilesTouchable(true, false);
      break;
    case K::DiscardPilesAllOff:
      table_.SetDiscardPilesTouchable(false, true);
      break;
    case K::ShowPanel:
      Game::tutorialStep = op.arg;
      table_.ShowTutorialStep(op.arg);
      break;
    case K::HidePanel:
      table_.HideTutorialScreen();
      break;
    case K::OfferCard:
      table_.OfferHandCard(op.arg);
      break;
    case K::OfferStockCard:
      table_.DisableHand();
      table_.EnableStockPile();
      table_.OutlineStockCard();
      break;
    case K::HandAndStockOn:
      table_.EnableHand();
      table_.EnableStockPile();
      break;
    case K::OutlineStock:
      table_.OutlineStockCard();
      break;
  }
}

bool TutorialScript::Active() const { return Game::showingTutorial && Game::playMode() == PlayModes::Offline; }

void TutorialScript::OnLocalTurnBegin() {
  if (!Active()) return;
  if (Game::tutorialStep == 0) {
    Start("ContinueTutorialStepZero");
  } else if (Game::tutorialStep == 7) {
    Start("ContinueTutorialStepEight");
  }
}

void TutorialScript::OnBuildPileDrop(int rank, bool isWild) {
  if (!Active()) return;
  const int step = Game::tutorialStep;
  const char* next = nullptr;
  // A wild card played as a 1 does not count, since the panel asks for the real card. Step 4 leads
  // on to step 6; no sequence shows a panel 5.
  if (step == 2 && !isWild && rank == 1) {
    next = "ContinueTutorialStepThree";
  } else if (step == 3 && !isWild && rank == 2) {
    next = "ContinueTutorialStepFour";
  } else if (step == 4 && !isWild && rank == 3) {
    next = "ContinueTutorialStepSix";
  } else if (step == 6 && isWild) {
    next = "ContinueTutorialStepSeven";
  } else if (step == 8) {
    // The second turn has no further sequence: each accepted drop just outlines the stock card
    // again, and panel 8 stays up.
    table_.OutlineStockCard();
    return;
  }
  if (!next) return;
  table_.HideTutorialScreen();
  Start(next);
}

void TutorialScript::OnDiscardPileDrop(int rank) {
  if (!Active()) return;
  // The step stays 7 after the panel hides, which is what lets the next OnLocalTurnBegin start the
  // last sequence.
  if (Game::tutorialStep == 7 && rank == 6) table_.HideTutorialScreen();
}

void TutorialScript::OnComputerDiscardShown(int turnPlayerId) {
  if (!Active()) return;
  if (turnPlayerId == 3 && Game::tutorialStep == 8) table_.HideTutorialScreen();
}

}  // namespace zindle
