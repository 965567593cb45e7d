// The tutorial's step machine against a recording table: the order and timing of every step, the
// drops that advance it and those that do not.
#include <gtest/gtest.h>

#include <cmath>

#include "app/AppFixture.h"
#include "app/TutorialScript.h"

namespace zindle::testing {
namespace {

// Stands in for the game table and writes down each call the script makes, with the clock's time
// in tenths of a second. The fixture below joins it to a TutorialScript on the test's scheduler;
// the tests report turns and drops to the script, let time pass with Run and compare the logged
// lines. Whole lists are compared, so an extra, missing, late or reordered call fails. The clock
// has to be set before the script makes its first call, because Note reads it.
struct RecordingTutorialTable : TutorialTable {
  const Clock* clock = nullptr;
  std::vector<std::string> log;
  std::vector<int> panels;
  void Note(const std::string& s) {
    // Rounded, not cut off: a time a hair under 8.6 still reads t=86.
    log.push_back("t=" + std::to_string(static_cast<int>(std::lround(clock->Now() * 10))) + " " + s);
  }
  void SetBuildPileTouchable(int i, bool t) override { Note("build " + std::to_string(i) + (t ? " on" : " off")); }
  void SetDiscardPilesTouchable(bool t, bool cells) override {
    Note(std::string("discards ") + (t ? "on" : "off") + (cells ? " cells" : ""));
  }
  void DisableHand() override { Note("hand off"); }
  void EnableHand() override { Note("hand on"); }
  void DisableStockPile() override { Note("stock off"); }
  void EnableStockPile() override { Note("stock on"); }
  void OfferHandCard(int rank) override { Note("offer " + std::to_string(rank)); }
  void OutlineStockCard() override { Note("outline stock"); }
  void ShowTutorialStep(int i) override {
    panels.push_back(i);
    Note("panel " + std::to_string(i));
  }
  void HideTutorialScreen() override { Note("hide panel"); }
  // The lines logged since `from`.
  std::vector<std::string> Since(std::size_t from) const { return {log.begin() + static_cast<long>(from), log.end()}; }
};

struct Tutorial : AppFixture {
  // Declared before the script, which calls into it, so that it is destroyed after it.
  RecordingTutorialTable table;
  // Optional so that SetUp can build it once the base fixture is ready, and a test can end it
  // early with reset.
  std::optional<TutorialScript> script;
  void SetUp() override {
    AppFixture::SetUp();
    table.clock = &clock;
    script.emplace(table, scheduler);
    Game::SetGameMode(PlayModes::Offline);
    Game::showingTutorial = true;
    Game::tutorialStep = 0;
  }
};

using Lines = std::vector<std::string>;

TEST_F(Tutorial, FirstTurnRunsEveryStepInOrderWithItsTiming) {
  script->OnLocalTurnBegin();
  // Each Run in this test stops a tenth after the last line expected, so the next drop comes at a
  // known time: 10.6 is the offer, 10.7 the drop.
  Run(10.7);
  // Panels 0 and 1 stay up for 3 seconds each with 2 seconds between them. Step 2 begins 0.6
  // seconds after panel 1 goes, and its card is offered 2 seconds later.
  EXPECT_EQ(table.log, (Lines{"t=0 build 1 off", "t=0 build 2 off", "t=0 build 3 off", "t=0 discards off",
                              "t=0 hand off", "t=0 stock off", "t=0 panel 0", "t=30 hide panel", "t=50 panel 1",
                              "t=80 hide panel", "t=86 hand off", "t=86 stock off", "t=86 panel 2", "t=106 offer 1"}));
  EXPECT_EQ(script->running(), "");  // waits for the 1

  std::size_t mark = table.log.size();
  // The arguments are the rank the card counts as and whether it is a wild card. The panel goes at
  // once, at 10.7; the next step starts 0.6 seconds later, at 11.3.
  script->OnBuildPileDrop(1, false);  // t=10.7
  Run(3.7);
  EXPECT_EQ(table.Since(mark), (Lines{"t=107 hide panel", "t=113 hand off", "t=113 stock off", "t=123 panel 3",
                                      "t=143 hand off", "t=143 stock off", "t=143 offer 2"}));

  mark = table.log.size();
  script->OnBuildPileDrop(2, false);
  Run(2.7);
  // Panel 4 comes up with the start of its step, while panel 3 came a second after its own. The
  // hand stays off here, and the stock is what opens.
  EXPECT_EQ(table.Since(mark), (Lines{"t=144 hide panel", "t=150 hand off", "t=150 stock off", "t=150 panel 4",
                                      "t=170 hand off", "t=170 stock on", "t=170 outline stock"}));

  mark = table.log.size();
  script->OnBuildPileDrop(3, false);  // the stock's 3
  Run(3.7);
  EXPECT_EQ(table.Since(mark), (Lines{"t=171 hide panel", "t=177 hand off", "t=177 stock off", "t=187 panel 6",
                                      "t=207 hand off", "t=207 stock off", "t=207 offer 0"}));

  mark = table.log.size();
  script->OnBuildPileDrop(4, true);  // the wild card, standing for 4
  Run(5.7);
  // Panel 7 takes 2 seconds from the start of its step, 21.4 to 23.4, and the discard piles open 3
  // seconds after that.
  EXPECT_EQ(table.Since(mark), (Lines{"t=208 hide panel", "t=214 hand off", "t=214 stock off", "t=234 panel 7",
                                      "t=264 discards on", "t=264 offer 6"}));

  mark = table.log.size();
  script->OnDiscardPileDrop(6);
  // No Run in between: the panel is hidden inside the call itself.
  EXPECT_EQ(table.Since(mark), (Lines{"t=265 hide panel"}));
  EXPECT_EQ(Game::tutorialStep, 7);

  // The second local turn.
  mark = table.log.size();
  // The mark is taken before this wait, so the list below also shows that nothing is logged
  // between the turns: its first line is at 47.1, 0.6 seconds after the turn begins at 46.5.
  Run(20.0);
  script->OnLocalTurnBegin();
  Run(2.7);
  EXPECT_EQ(table.Since(mark), (Lines{"t=471 hand off", "t=471 stock off", "t=481 hand on", "t=481 stock on",
                                      "t=481 panel 8", "t=481 discards off cells", "t=491 outline stock"}));
  // Every build-pile play in step 8 outlines the new stock card; the computer's discard in seat
  // 3's turn hides the panel.
  mark = table.log.size();
  script->OnBuildPileDrop(9, false);
  // Seat 2's discard logs nothing; the single "hide panel" below belongs to seat 3.
  script->OnComputerDiscardShown(2);
  script->OnComputerDiscardShown(3);
  EXPECT_EQ(table.Since(mark), (Lines{"t=492 outline stock", "t=492 hide panel"}));

  // Panel 5 is never shown.
  EXPECT_EQ(table.panels, (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8}));
}

TEST_F(Tutorial, DropsThatAreNotTheExpectedCardDoNotAdvance) {
  script->OnLocalTurnBegin();
  // Past the offer of the 1 at 10.6, so the script is waiting for a drop.
  Run(11.0);
  ASSERT_EQ(Game::tutorialStep, 2);
  const std::size_t mark = table.log.size();
  script->OnBuildPileDrop(2, false);  // not the 1
  // The rank is right here, so it is the wild flag alone that must stop the step.
  script->OnBuildPileDrop(1, true);   // a wild card standing for 1
  script->OnDiscardPileDrop(1);
  // Long enough for a wrongly started step to show, as one would log its first lines within 0.6
  // seconds.
  Run(5.0);
  EXPECT_TRUE(table.Since(mark).empty());
  EXPECT_EQ(Game::tutorialStep, 2);
  // The 6 discarded before step 7 hides nothing.
  script->OnDiscardPileDrop(6);
  EXPECT_TRUE(table.Since(mark).empty());
}

TEST_F(Tutorial, NothingHappensOutsideAnOfflineTutorial) {
  // Each condition is broken on its own: first offline without the tutorial, then the tutorial in
  // an online game.
  Game::showingTutorial = false;
  script->OnLocalTurnBegin();
  Run(5.0);
  EXPECT_TRUE(table.log.empty());
  Game::showingTutorial = true;
  Game::SetGameMode(PlayModes::OnlineRandom);
  script->OnLocalTurnBegin();
  Run(5.0);
  EXPECT_TRUE(table.log.empty());
}

TEST_F(Tutorial, StoppingDropsTheRunningStep) {
  script->OnLocalTurnBegin();
  // Panel 0 is up and due to be hidden at 3.0, so the stop falls in the middle of a step.
  Run(1.0);
  script->Stop();
  // Taken after Stop, so only what comes later is checked: neither the pending hide nor a
  // following step may appear.
  const std::size_t mark = table.log.size();
  Run(20.0);
  EXPECT_TRUE(table.Since(mark).empty());
  script.reset();  // and so does the machine's end
}

TEST(TutorialVoices, EachPanelHasItsLine) {
  EXPECT_EQ(TutorialScript::VoiceForPanel(0), AudioClips::VoiceTutStepZero);
  EXPECT_EQ(TutorialScript::VoiceForPanel(4), AudioClips::VoiceTutStepFour);
  EXPECT_EQ(TutorialScript::VoiceForPanel(5), std::nullopt);
  // Panel 5 has no line, so from here the clip names run one behind the panels: panel 6 speaks
  // Five and panel 8 Seven.
  EXPECT_EQ(TutorialScript::VoiceForPanel(6), AudioClips::VoiceTutStepFive);
  EXPECT_EQ(TutorialScript::VoiceForPanel(8), AudioClips::VoiceTutStepSeven);
  EXPECT_EQ(TutorialScript::VoiceForPanel(9), std::nullopt);
  EXPECT_FALSE(TutorialScript::Find("ContinueTutorialStepFive"));
}

}  // namespace
}  // namespace zindle::testing
