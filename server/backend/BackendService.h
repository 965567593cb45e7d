#pragma once
// The backend's HTTP/JSON operations: login with a device id, the combined player information,
// player data, display name and avatar, coins, statistics and leaderboards, friends, title data
// and news, the one-time move from an earlier title. Every operation but login needs the
// session ticket that login returned, and acts only on that ticket's own account; other players
// are seen only through their public values. Amounts, names and sizes are checked here, before
// the store is asked.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/backend/Economy.h"
#include "server/backend/EconomyRules.h"
#include "server/RoomMembership.h"
#include "server/backend/SessionTicket.h"
#include "server/backend/VoiceToken.h"
#include "server/backend/Store.h"
#include "server/net/RateLimiter.h"
#include "server/net/Router.h"
#include "server/net/WallClock.h"

namespace zindle::server {

struct BackendOptions {
  std::chrono::seconds ticketLifetime{std::chrono::hours(24)};
  RateLimit perAccount{20, 60};
  RateLimit loginPerId{0.2, 10};
  RateLimit loginPerAddress{2, 30};
  double failedLoginCost = 4;  // a failed login costs this much more than a good one
  std::int64_t maxBalance = 2'000'000'000;
  std::size_t maxPlayerDataKeys = 100;
  std::size_t maxPlayerDataValueBytes = 10'000;
  std::size_t maxFriends = 200;
  // The address clients reach this server at ("http://host:port"); avatar pictures over plain
  // http are accepted on it only. Empty: https pictures only.
  std::string publicUrl;
  EconomyRules economy;
};

// The virtual currency of coins, and the player-data keys that move with an account from an
// earlier title.
inline constexpr const char* kCoins = "CN";
const std::vector<std::string>& MigratedDataKeys();
// The player-data keys only the server writes (XP, games played, wins).
const std::vector<std::string>& ServerOwnedDataKeys();

class BackendService {
 public:
  BackendService(Store& store, const WallClock& clock, TicketSigner signer, BackendOptions options);
  ~BackendService();
  BackendService(const BackendService&) = delete;
  BackendService& operator=(const BackendService&) = delete;

  // The reward rules, also the recorder of online games for the room service.
  Economy& economy() { return economy_; }

  // Adds every operation to the router (POST /login, POST /account/info, ..., GET /health).
  void Install(Router& router);
  // Voice tokens (POST /voice/token) are handed out once a signer is given, for rooms the
  // membership answer says the caller is in; without a membership answer they are refused.
  void EnableVoiceTokens(VoiceTokenSigner signer) { voiceSigner_.emplace(std::move(signer)); }
  void SetRoomMembership(const RoomMembership* membership) { membership_ = membership; }
  // The relay of this process, named in the answer; 0 when the relay runs elsewhere.
  void SetVoiceRelayPort(std::uint16_t port) { voiceRelayPort_ = port; }

 private:
  struct Call;
  using Operation = nlohmann::json (BackendService::*)(Call&);

  HttpResponse Login(const HttpRequest& req, const RequestContext& ctx);
  HttpResponse Health(const HttpRequest& req);
  // Runs an operation that needs a ticket: checks the ticket and the account, the account's request
  // rate and, when `ownOnly`, that the body names no other account.
  HttpResponse Authorised(const HttpRequest& req, Operation op, bool ownOnly);

  nlohmann::json CombinedInfo(const Account& account);

  nlohmann::json AccountInfo(Call& call);
  nlohmann::json SetDisplayName(Call& call);
  nlohmann::json SetAvatarUrl(Call& call);
  nlohmann::json Migrate(Call& call);
  nlohmann::json GetPlayerData(Call& call);
  nlohmann::json UpdatePlayerData(Call& call);
  nlohmann::json PlayerProfile(Call& call);
  nlohmann::json GetBalance(Call& call);
  nlohmann::json EconomyStatus(Call& call);
  nlohmann::json SpinWheel(Call& call);
  nlohmann::json StartVideo(Call& call);
  nlohmann::json CompleteVideo(Call& call);
  nlohmann::json ClaimAchievement(Call& call);
  nlohmann::json SpendOnUndo(Call& call);
  nlohmann::json StartGame(Call& call);
  nlohmann::json EndGame(Call& call);
  nlohmann::json ReconcileOffline(Call& call);
  nlohmann::json GetStatistics(Call& call);
  nlohmann::json UpdateStatistics(Call& call);
  nlohmann::json LeaderboardTop(Call& call);
  nlohmann::json LeaderboardAround(Call& call);
  nlohmann::json LeaderboardFriends(Call& call);
  nlohmann::json ListFriends(Call& call);
  nlohmann::json AddFriend(Call& call);
  nlohmann::json RemoveFriend(Call& call);
  nlohmann::json AddFriendByCode(Call& call);
  nlohmann::json TitleData(Call& call);
  nlohmann::json TitleNews(Call& call);
  nlohmann::json VoiceToken(Call& call);

  // Another account of the caller's title, or 404.
  Account OtherAccount(const Call& call, const std::string& accountId);

  Store& store_;
  const WallClock& clock_;
  TicketSigner signer_;
  BackendOptions options_;
  RateLimiter perAccount_;
  RateLimiter loginPerId_;
  RateLimiter loginPerAddress_;
  Economy economy_;
  std::optional<VoiceTokenSigner> voiceSigner_;
  const RoomMembership* membership_ = nullptr;
  std::uint16_t voiceRelayPort_ = 0;
};

}  // namespace zindle::server
