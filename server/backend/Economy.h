#pragma once
// Economy: every coin, XP point and win an account receives, each movement its own operation
// with a reason the server checks against its own copy of the account's state: the lucky-draw
// wheel (free-spin interval, spin price, the sector drawn here), rewarded videos (a grant when
// the video starts, paid once when it has run its length), achievement rewards (once, when the
// server's progress reaches the target), the undo price, offline games (bounded by what one
// game of its stock size can give), the offline catch-up of a device that played without
// network, online games (reported by the room service only) and operator grants.
//
// The state is one JSON document per account; a decision reads it, decides, and commits the new
// state with its coin change, player data and statistics in one transaction that fails when the
// state moved on meanwhile, in which case it decides again on the fresh state.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "server/backend/EconomyRules.h"
#include "server/backend/GameResults.h"
#include "server/backend/Store.h"
#include "server/net/WallClock.h"

namespace zindle::server {

class Economy final : public GameResultRecorder {
 public:
  Economy(Store& store, const WallClock& clock, EconomyRules rules, std::int64_t maxBalance);

  const EconomyRules& Rules() const { return rules_; }

  // What the client shows: the wheel (sectors, price, next free spin), the video reward, the undo
  // price, the paid achievements, XP, games, wins and the balance. Changes nothing.
  nlohmann::json Status(const Account& account);

  // The operations; each answers JSON with the balance afterwards, or throws ApiError.
  nlohmann::json Spin(const Account& account, const nlohmann::json& body);
  nlohmann::json StartVideo(const Account& account, const nlohmann::json& body);
  nlohmann::json CompleteVideo(const Account& account, const nlohmann::json& body);
  nlohmann::json ClaimAchievement(const Account& account, const nlohmann::json& body);
  nlohmann::json Undo(const Account& account);
  nlohmann::json StartGame(const Account& account, const nlohmann::json& body);
  nlohmann::json EndGame(const Account& account, const nlohmann::json& body);
  nlohmann::json Reconcile(const Account& account, const nlohmann::json& body);

  // After an account was carried over from an earlier title: XP, games and wins restart from
  // the copied player data.
  void RestartFromPlayerData(const Account& account);
  // An operator's correction (support, refunds): any amount, logged with its reason.
  nlohmann::json Grant(const Account& account, std::int64_t delta, const std::string& reason);

  std::vector<OnlineSeatOutcome> RecordOnlineGame(const OnlineGameRecord& record) override;

  // Day number (UTC) of Unix seconds.
  static std::int64_t DayOf(std::int64_t unixSeconds);

 private:
  struct State;
  struct Decision;
  template <class F>
  nlohmann::json Apply(const Account& account, F&& decide);
  State Initial(const Account& account);
  [[noreturn]] void Limit(const Account& account, const std::string& kind, const std::string& message);
  int DrawSector();
  std::int64_t NextFreeSpin(const State& s) const;
  std::int64_t Progress(const State& s, const AchievementRule& rule, std::int64_t friends) const;

  Store& store_;
  const WallClock& clock_;
  EconomyRules rules_;
  std::int64_t maxBalance_;
};

}  // namespace zindle::server
