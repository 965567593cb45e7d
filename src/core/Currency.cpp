#include "core/Currency.h"

#include <algorithm>

#include "core/AudioClips.h"
#include "core/BackendLink.h"
#include "core/Game.h"
#include "core/PlayerPreference.h"
#include "core/SoundManager.h"

namespace zindle {

Currency::Currency(int initialCoins) : _totalCoins(std::max(initialCoins, 0)) {
  OnPlayerCoinsUpdatedEvent.Raise(0, _totalCoins);
}

void Currency::AddCoins(int amount) {
  const int previous = _totalCoins;
  _totalCoins = std::max(_totalCoins + amount, 0);
  OnPlayerCoinsUpdatedEvent.Raise(previous, _totalCoins);
  SoundManager::PlayOneShot(AudioClips::CoinJingle, 1.0f);
  if (BackendLink* link = GetBackendLink()) link->AddVirtualCurrency(Game::CURRENCY_COINS, amount);
  PlayerPreference::coins(_totalCoins);
}

void Currency::SubtractCoins(int amount) {
  const int previous = _totalCoins;
  _totalCoins = std::max(_totalCoins - amount, 0);
  SoundManager::PlayOneShot(AudioClips::CoinJingle, 1.0f);
  OnPlayerCoinsUpdatedEvent.Raise(previous, _totalCoins);
  if (BackendLink* link = GetBackendLink()) link->SubtractVirtualCurrency(Game::CURRENCY_COINS, amount);
  PlayerPreference::coins(_totalCoins);
}

}  // namespace zindle
