#pragma once
// TutorialScript: the scripted first game. The script is data — a list of named sequences, each
// a list of timed operations on the table (lock the hand, offer one card, show a panel, wait) —
// and this class is the step machine that runs one sequence at a time and moves to the next
// when the player does what the panel asked: play the 1, the 2, the stock's 3 and the wild card
// on build pile 0, then discard the 6; in the second turn, play on from the stock pile.
//
// The machine is told what happened on the table (the local turn began, a drop was accepted, a
// computer seat discarded) and acts only while Game::showingTutorial is set in an offline game.
// It acts on the table through TutorialTable, which the table's views implement. A sequence runs
// on the scheduler and is dropped at once by Stop() or the machine's destruction.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/AudioClips.h"
#include "platform/Cancellation.h"
#include "platform/Scheduler.h"
#include "platform/Task.h"

namespace zindle {

// What the script does to the table.
class TutorialTable {
 public:
  virtual ~TutorialTable() = default;
  // Build pile `index` takes drops (only pile 0 does during the tutorial).
  virtual void SetBuildPileTouchable(int index, bool touchable) = 0;
  // The four discard piles' pictures and touch areas; with dropCells also their drop cells.
  virtual void SetDiscardPilesTouchable(bool touchable, bool dropCells) = 0;
  virtual void DisableHand() = 0;
  virtual void EnableHand() = 0;
  virtual void DisableStockPile() = 0;
  virtual void EnableStockPile() = 0;
  // The first hand card of `rank` (0: the wild card) becomes touchable and outlined.
  virtual void OfferHandCard(int rank) = 0;
  // The stock pile's top card gets its outline.
  virtual void OutlineStockCard() = 0;
  // The table's tutorial panel `index` fades in with its voice line; the current one fades out.
  virtual void ShowTutorialStep(int index) = 0;
  virtual void HideTutorialScreen() = 0;
};

enum class TutorialOpKind {
  Wait,                // seconds
  Lock,                // hand and stock card untouchable
  OnlyBuildPileZero,   // build piles 1-3 stop taking drops for the rest of the game
  DiscardPilesOff,     // discard piles' pictures and touch areas off
  DiscardPilesOn,      // ... on again
  DiscardPilesAllOff,  // pictures, touch areas and drop cells off
  ShowPanel,           // panel index
  HidePanel,
  OfferCard,           // rank (0 = wild)
  OfferStockCard,      // hand untouchable, stock card touchable and outlined
  HandAndStockOn,
  OutlineStock,
};

struct TutorialOp {
  TutorialOpKind kind;
  double seconds = 0;
  int arg = 0;
};

struct TutorialSequence {
  std::string name;
  std::vector<TutorialOp> ops;
  // Started when this one ends by itself (no player action needed); empty: wait for the player.
  std::string then;
};

class TutorialScript {
 public:
  explicit TutorialScript(TutorialTable& table, Scheduler& scheduler);
  ~TutorialScript();
  TutorialScript(const TutorialScript&) = delete;
  TutorialScript& operator=(const TutorialScript&) = delete;

  // The whole script.
  static const std::vector<TutorialSequence>& Sequences();
  static const TutorialSequence* Find(std::string_view name);
  // The voice line of a table panel; none for a panel without one (panel 5 is never shown).
  static std::optional<AudioClips> VoiceForPanel(int index);

  // Starts a sequence by name (dropping the one that runs); false for an unknown name.
  bool Start(std::string_view name);
  void Stop();
  // The sequence running now, empty when none runs.
  const std::string& running() const { return running_; }

  // ---- what happened on the table ----
  // The local player's turn began.
  void OnLocalTurnBegin();
  // A drop of the local player was accepted on a build pile (rank as shown; wild for a wild card).
  void OnBuildPileDrop(int rank, bool isWild);
  void OnDiscardPileDrop(int rank);
  // A computer seat's discard has been shown; `turnPlayerId` is the seat whose turn it was.
  void OnComputerDiscardShown(int turnPlayerId);

 private:
  bool Active() const;
  Task Run(const TutorialSequence* sequence);
  void Apply(const TutorialOp& op);
  void StartNext(std::string_view name);

  TutorialTable& table_;
  Scheduler& scheduler_;
  CancellationSource source_;
  std::string running_;
};

}  // namespace zindle
