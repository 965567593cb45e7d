#pragma once
// Currency: the coin balance of a signed-in player as the device shows it. The backend decides
// every coin movement (each is its own request with a reason, BackendLink); the device changes
// its total at once where a flow needs it (an undo takes its price as the card goes back) and
// takes the backend's balance from each answer. The total is mirrored to the device.
#include "platform/Event.h"

namespace zindle {

class Currency {
 public:
  // (previous, current)
  static inline Event<int, int> OnPlayerCoinsUpdatedEvent;

  // total = max(initialCoins, 0); raises OnPlayerCoinsUpdatedEvent(0, total).
  explicit Currency(int initialCoins);

  int totalCoins() const { return _totalCoins; }
  // A change shown at once, until the backend's answer says what the balance is.
  void AddCoins(int amount);
  void SubtractCoins(int amount);
  // The balance the backend answered: raises the event when it differs from the shown one.
  void ApplyServerBalance(int balance);

 private:
  int _totalCoins = 0;
};

}  // namespace zindle
