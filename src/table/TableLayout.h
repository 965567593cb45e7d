#pragma once
// TableLayout: where the parts of the table and of its HUD sit, on the landscape canvas of
// 1280 x 720 and on the portrait canvas of 720 x 1280 that tall phones get. Positions are
// centres in canvas pixels from the bottom-left corner (y up). The table fits its canvas into
// the scene; the HUD's gameplay parts follow the table, so both read their places from here.
//
// Portrait, bottom to top: the local seat in two rows (its avatar, stock pile and discard piles
// over the hand), the deck with the build piles and the undo button, a row of the HUD (coins,
// sound, pause), the two side seats, and the seat across the table.
#include "engine/Math.h"

namespace zindle {

struct TablePlacement {
  Vec2 centre;
  Vec2 size;
  float scale = 1;
};

class TableLayout {
 public:
  static constexpr Vec2 kLandscape{1280, 720};
  static constexpr Vec2 kPortrait{720, 1280};

  // A scene taller than wide gets the portrait canvas.
  static bool IsPortrait(Vec2 area) { return area.y > area.x; }
  static Vec2 Canvas(bool portrait) { return portrait ? kPortrait : kLandscape; }

  // Seat 0 is the device player's; 1 to 3 go round the table.
  static TablePlacement Seat(int index, bool portrait);

  enum class Part {
    Deck,
    DeckCaption,
    DeckCount,
    UndoButton,
    SkipTutorial,
    TutorialPanel,  // anchored to the canvas's top: the centre is the offset from it
  };
  static TablePlacement Of(Part part, bool portrait);
  static Vec2 BuildPile(int index, bool portrait);

  // The local seat's own parts, in the seat's rectangle.
  enum class SeatPart { Avatar, NamePanel, StockPile, StockCount, DiscardPiles, Hand, TurnTimer, ChatBubble, Voice, DebugHand, DebugStock };
  static Vec2 LocalSeatPart(SeatPart part, bool portrait);

  // The HUD's gameplay parts.
  enum class HudPart { CoinIcon, Coins, Music, Sfx, Pause, Chat, Ping, Hint, Friends };
  static Vec2 Hud(HudPart part, bool portrait);
};

}  // namespace zindle
