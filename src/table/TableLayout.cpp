#include "table/TableLayout.h"

namespace zindle {

namespace {
constexpr float kSideSeatScale = 0.86f;  // two opponents side by side in 720 pixels
}

TablePlacement TableLayout::Seat(int index, bool portrait) {
  if (index <= 0) return portrait ? TablePlacement{{360, 235}, {720, 470}} : TablePlacement{{640, 125}, {1280, 250}};
  const Vec2 size{410, 210};
  if (!portrait) {
    const float xs[3] = {215, 640, 1065};
    return {{xs[(index - 1) % 3], 612}, size};
  }
  switch (index) {
    case 1: return {{182, 925}, size, kSideSeatScale};
    case 2: return {{360, 1170}, size, kSideSeatScale};
    default: return {{538, 925}, size, kSideSeatScale};
  }
}

TablePlacement TableLayout::Of(Part part, bool portrait) {
  switch (part) {
    case Part::Deck: return {portrait ? Vec2{70, 640} : Vec2{300, 378}, {}};
    case Part::DeckCaption: return portrait ? TablePlacement{{70, 548}, {130, 24}} : TablePlacement{{300, 290}, {170, 24}};
    case Part::DeckCount: return portrait ? TablePlacement{{70, 732}, {100, 30}} : TablePlacement{{300, 464}, {100, 30}};
    case Part::UndoButton: return portrait ? TablePlacement{{652, 640}, {120, 84}} : TablePlacement{{1010, 378}, {120, 84}};
    case Part::SkipTutorial: return portrait ? TablePlacement{{330, 790}, {150, 54}} : TablePlacement{{1177, 300}, {150, 54}};
    // From the top edge: in the band between the opponents and the build piles (landscape, clear
    // of the deck's count on its left and the coins on its right) or between the build piles and
    // the device player's seat, right of the deck's caption (portrait), so that no opponent's name or picture is covered.
    case Part::TutorialPanel:
      return portrait ? TablePlacement{{70, -755}, {560, 90}} : TablePlacement{{75, -235}, {640, 62}};
  }
  return {};
}

Vec2 TableLayout::BuildPile(int index, bool portrait) {
  const auto i = static_cast<float>(index);
  return portrait ? Vec2{190.0f + 115.0f * i, 640} : Vec2{480.0f + 120.0f * i, 378};
}

Vec2 TableLayout::LocalSeatPart(SeatPart part, bool portrait) {
  if (!portrait) {
    switch (part) {
      case SeatPart::Avatar: return {85, 150};
      case SeatPart::NamePanel: return {85, 66};
      case SeatPart::StockPile: return {235, 140};
      case SeatPart::StockCount: return {235, 40};
      case SeatPart::DiscardPiles: return {545, 125};
      case SeatPart::Hand: return {1035, 125};
      case SeatPart::TurnTimer: return {150, 205};
      case SeatPart::ChatBubble: return {250, 280};
      case SeatPart::Voice: return {30, 215};
      case SeatPart::DebugHand: return {1035, 240};
      case SeatPart::DebugStock: return {235, 240};
    }
  }
  // Upper row: avatar and name, the stock pile over its counter, the four discard piles;
  // lower row: the hand.
  switch (part) {
    case SeatPart::Avatar: return {80, 385};
    case SeatPart::NamePanel: return {80, 300};
    case SeatPart::StockPile: return {210, 370};
    case SeatPart::StockCount: return {210, 272};
    case SeatPart::DiscardPiles: return {480, 340};
    case SeatPart::Hand: return {360, 122};
    case SeatPart::TurnTimer: return {140, 440};
    case SeatPart::ChatBubble: return {360, 500};
    case SeatPart::Voice: return {24, 445};
    case SeatPart::DebugHand: return {360, 240};
    case SeatPart::DebugStock: return {210, 452};
  }
  return {};
}

Vec2 TableLayout::Hud(HudPart part, bool portrait) {
  if (!portrait) {
    switch (part) {
      case HudPart::CoinIcon: return {1110, 458};
      case HudPart::Coins: return {1185, 458};
      case HudPart::Music: return {1115, 378};
      case HudPart::Sfx: return {1177, 378};
      case HudPart::Pause: return {1239, 378};
      case HudPart::Chat: return {1177, 308};
      case HudPart::Ping: return {1150, 270};
      case HudPart::Hint: return {968, 306};
      case HudPart::Friends: return {1082, 308};
    }
  }
  switch (part) {
    case HudPart::CoinIcon: return {36, 790};
    case HudPart::Coins: return {112, 790};
    case HudPart::Music: return {530, 790};
    case HudPart::Sfx: return {592, 790};
    case HudPart::Pause: return {654, 790};
    case HudPart::Chat: return {440, 790};
    case HudPart::Ping: return {360, 745};
    case HudPart::Hint: return {290, 790};
    case HudPart::Friends: return {654, 730};
  }
  return {};
}

}  // namespace zindle
