#pragma once
// Currency: the coin balance of a signed-in player. The local total is trusted; every change is
// sent to the backend as an add or subtract request of "CN" and mirrored to the device.
#include "platform/Event.h"

namespace zindle {

class Currency {
 public:
  // (previous, current)
  static inline Event<int, int> OnPlayerCoinsUpdatedEvent;

  // total = max(initialCoins, 0); raises OnPlayerCoinsUpdatedEvent(0, total).
  explicit Currency(int initialCoins);

  int totalCoins() const { return _totalCoins; }
  void AddCoins(int amount);
  void SubtractCoins(int amount);

 private:
  int _totalCoins = 0;
};

}  // namespace zindle
