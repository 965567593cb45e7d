#pragma once
// What the `zindle` program needs from the table until the main menu exists: the game scenes,
// the choice between a new and a resumed offline game, the demo player, and the headless run
// that plays one whole game and reports the standings.
//
//   zindle                   a new offline game after the splash
//   zindle --resume          the saved offline game (a new one when there is none)
//   zindle --stock N         stock piles of N cards (5 to 30) for a new game
//   zindle --autoplay        the device player's seat plays itself, by pointer drags
//   zindle --until-game-over ends when the game-over screen shows the standings
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "game/Player.h"
#include "platform/Event.h"

namespace zindle {

struct TableOptions {
  bool resume = false;
  bool autoplay = false;
  bool untilGameOver = false;
  int stock = 0;  // 0: the current setting
};

class TableApp {
 public:
  static constexpr int MINSTOCK = 5;
  static constexpr int MAXSTOCK = 30;
  // A headless game that has not ended after this long never will.
  static constexpr double MAXGAMESECONDS = 4 * 3600.0;

  TableApp(Engine& engine, TableOptions options);
  ~TableApp();
  TableApp(const TableApp&) = delete;
  TableApp& operator=(const TableApp&) = delete;

  // Registers "GameScene" and "GameSceneHUD".
  void RegisterScenes();
  // Opens the game once the intro scene has shown its splash for `splashSeconds`. Coming back
  // to the intro scene later (the way out of a game) ends the program, as there is no menu to
  // go on to yet.
  void OpenGameAfterIntro(double splashSeconds = 1.5);
  // Sets up the game (mode, stock size, new or resumed) and loads the game scenes now.
  void OpenGame();

  // The game has been opened (its scenes loaded).
  bool tableOpen() const { return opened_; }
  // With untilGameOver: the standings have been shown and the program was asked to end.
  bool finished() const { return finished_; }
  // "standings: 1st Ava (0 left), 2nd You (3 left), ..."; empty until the game is over.
  const std::string& standings() const { return standings_; }
  // Headless runs: the frame budget after which a game counts as never ending.
  int MaxFrames(int fps) const { return static_cast<int>(MAXGAMESECONDS * fps); }

  // The font sizes the table's texts and card numbers are drawn at on this window (design sizes
  // 10 to 48 pixels and the result's 64, regular and bold), opened ahead of the table.
  static std::vector<std::pair<FontStyle, int>> TableFontSizes(float windowScale);
  // Paints the felt that the game scene stretches over the stage into the art cache, at the
  // stage's size on this window; the table's first frame then only copies it.
  static void PaintFeltAhead(Engine& engine);

  // Checks a --stock value; an error text, or empty when it is fine.
  static std::string CheckStock(int stock);
  static std::string FormatStandings(const std::vector<PlayerPtr>& winners);

 private:
  void OnSceneLoaded(Scene& scene);
  void OnStandings(const std::vector<PlayerPtr>& winners);
  static void RequestQuit();

  Engine& engine_;
  TableOptions options_;
  bool openAfterIntro_ = false;
  double splashSeconds_ = 1.5;
  int introLoads_ = 0;
  bool opened_ = false;
  bool finished_ = false;
  std::string standings_;
  Subscription sceneLoaded_;
  Subscription standingsShown_;
  CancellationSource pending_;
};

}  // namespace zindle
