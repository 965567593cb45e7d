#pragma once
// PlayerProfile: the local player's name, backend id, avatar, XP, games, wins and coins. Each
// value comes from the backend's copy when the build is online and the network is reachable
// (for coins: and the backend currency exists), otherwise from the device; every change is
// mirrored to the device. The backend keeps XP, games, wins and coins itself from the events it
// is told (a spin, an undo, a game's start and end); while an online build has no network the
// events are noted for the next login (OfflineLedger). All members are static.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/BackendLink.h"
#include "core/Currency.h"
#include "platform/Event.h"

namespace zindle {

class PlayerProfile {
 public:
  static inline std::unique_ptr<Currency> currency;

  static inline Event<std::string> onPlayerNameUpdatedEvent;
  static inline Event<const Picture&> onPlayerFBImageUpdatedEvent;
  static inline Event<int> onPlayerXPModifiedEvent;

  static int totalCoins();
  static void AddCoins(int amount);
  static void SubtractCoins(int amount);
  // The server's balance at login, which the device then shows; what the device earned
  // offline reaches the server as events (OfflineLedger), never as a balance.
  static void InitCurrency(int initialBalace);
  // The coin balance is the backend's (online build, network, currency created).
  static bool CoinsBackendBacked();

  // Coin movements with their reason: asked of the backend when the balance is its own,
  // otherwise made on the device (and noted for the next login in an online build).
  static void SpendOnUndo(int cost);
  static void ClaimVideoReward(int reward);
  static void ClaimAchievementReward(const std::string& achievementId, int reward);
  // A game scene started (stock size, restored from the save, online game) / the local
  // player's game ended.
  static void ReportGameStart(int stockSize, bool restored, bool online);
  static void ReportGameEnd(bool won, bool online);

  static std::string playerName();
  static void playerName(const std::string& name);

  static std::string backendID();
  static void backendID(const std::string& id);

  static std::string avatarURL();

  static const Picture& facebookProfilePic() { return _facebookProfilePic; }
  static void facebookProfilePic(Picture picture);

  static int playerXP();
  static void playerXP(int xp);
  static int gamesPlayed();
  static void gamesPlayed(int count);
  static int winCount();
  static void winCount(int count);

  static void UpdatePlayerXP(int amount, bool increase);

  static void GetProfileImage(const std::string& backendID, const std::string& avatarURL,
                              std::function<void(Picture)> callback);
  static void GetLocalPlayerProfileImage(std::function<void(Picture)> callback);

  // Back to the start values (a new run; tests). Drops the currency.
  static void Reset();

 private:
  static bool OnlineAndReachable();
  static inline std::optional<std::string> _backendID;
  static inline Picture _facebookProfilePic;
  static inline int _xp = 0;
  static inline int _gamesPlayed = -1;
  static inline int _winCount = -1;
};

}  // namespace zindle
