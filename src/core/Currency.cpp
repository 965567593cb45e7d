/*
 * Keeps a coin total that never falls below zero and passes changes on to the event's listeners,
 * the coin sound and the stored preference. The constructor only raises the event, with 0 as the
 * previous total.
 */
#include "core/Currency.h"

#include <algorithm>

#include "core/AudioClips.h"
#include "core/PlayerPreference.h"
#include "core/SoundManager.h"

namespace zindle {

Currency::Currency(int initialCoins) : _totalCoins(std::max(initialCoins, 0)) {
  OnPlayerCoinsUpdatedEvent.Raise(0, _totalCoins);
}

void Currency::AddCoins(int amount) {
  const int previous = _totalCoins;
  // Clamped, so a total of 5 with an amount of -8 becomes 0.
  _totalCoins = std::max(_totalCoins + amount, 0);
  OnPlayerCoinsUpdatedEvent.Raise(previous, _totalCoins);
  SoundManager::PlayOneShot(AudioClips::CoinJingle, 1.0f);
  PlayerPreference::coins(_totalCoins);
}

void Currency::SubtractCoins(int amount) {
  const int previous = _totalCoins;
  _totalCoins = std::max(_totalCoins - amount, 0);
  SoundManager::PlayOneShot(AudioClips::CoinJingle, 1.0f);
  OnPlayerCoinsUpdatedEvent.Raise(previous, _totalCoins);
  PlayerPreference::coins(_totalCoins);
}

void Currency::ApplyServerBalance(int balance) {
  const int previous = _totalCoins;
  _totalCoins = std::max(balance, 0);
  if (previous != _totalCoins) {
    if (_totalCoins > previous) SoundManager::PlayOneShot(AudioClips::CoinJingle, 1.0f);
    OnPlayerCoinsUpdatedEvent.Raise(previous, _totalCoins);
  }
  // Written even when nothing changed, because the constructor stores nothing.
  PlayerPreference::coins(_totalCoins);
}

}  // namespace zindle
