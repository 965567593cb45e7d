#pragma once
// Playing a card without dragging it: click (or tap) one of your playable cards to pick it, then
// click the build pile or discard pile it should go to. The same with the keyboard: Left/Right
// (or Tab) pick the previous/next playable card, 1-4 play it on build pile 1-4, Q W E R put it
// on your discard pile 1-4, Backspace lets go of it. A double click (or double tap) on a playable
// card sends it to the first build pile it fits. The move is judged exactly as a drop on that
// pile (UIDropCell), so every way of playing obeys the same rules.
#include <SDL.h>

#include <vector>

#include "engine/Node.h"
#include "platform/Event.h"

namespace zindle {

class UICard;
class UIDropCell;
class UIZindleGame;

class CardSelection {
 public:
  explicit CardSelection(UIZindleGame& table);

  UICard* Selected() const;
  void Clear();
  // Picks the card when it is one of the device player's playable cards; false otherwise.
  bool Select(UICard* card);
  // A click on a card: picks it, lets go of it when it was picked, or, when a hand card is
  // picked and the clicked card lies on one of the player's discard piles, discards onto it.
  // A second click on the same card within DOUBLECLICKSECONDS is a double click (`now` is the
  // game clock's time of the click).
  void OnCardClicked(UICard* card, double now);
  void OnCardClicked(UICard* card) { OnCardClicked(card, -1); }
  // Plays the card on the first build pile (1 to 4) that takes it; false (and a refusal sound)
  // when none does or the card cannot be played now. Discarding is never done for the player:
  // it ends the turn.
  bool SendToFirstLegalPile(UICard* card);
  static constexpr double DOUBLECLICKSECONDS = 0.4;
  // A click on a pile: plays the picked card there.
  void OnCellClicked(UIDropCell* cell);
  void OnKeyDown(SDL_Keycode key);

  // The device player's cards that can be played now: hand left to right, the stock's top
  // card, then the top card of each discard pile.
  std::vector<UICard*> PlayableCards() const;
  bool IsPlayable(const UICard* card) const;

 private:
  bool PlayOn(UIDropCell* cell);
  void Step(int direction);

  UIZindleGame& table_;
  NodeHandle<UICard> selected_;
  NodeHandle<UICard> lastClicked_;
  double lastClickTime_ = -1;
};

}  // namespace zindle
