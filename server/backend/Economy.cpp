/*
 * Decides what an account earns and spends on wheel spins, videos, achievements, undos and games,
 * online or not. An operation that changes something hands Apply a function that judges the
 * request against the stored state and fills in a Decision. Apply reads state and balance, runs
 * that function and commits state, coins, mirrored counts and statistics in one call, starting
 * over when another request got in between. A refusal inside the function throws before the
 * commit, so its changes to the state are lost. Daily ceilings are counted in the state and start
 * afresh with each UTC day.
 */
#include "server/backend/Economy.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

#include "server/backend/BackendService.h"
#include "server/backend/Statistics.h"
#include "server/backend/Validation.h"

namespace zindle::server {

using nlohmann::json;

namespace {

// The refusal message in Reconcile spells this number out, so the two must change together.
constexpr std::size_t kMaxReconcileEvents = 500;
// How many of its latest online game ids an account keeps to recognise a game reported twice.
constexpr std::size_t kRememberedOnlineGames = 100;
constexpr int kMaxDecisionAttempts = 8;
// Initial reads its starting counts from these keys, and Apply writes changed totals back under
// the same names.
constexpr const char* kXpKey = "playerXP";
constexpr const char* kGamesKey = "gamesPlayed";
constexpr const char* kWinsKey = "winCount";

// The atomic covers the pointer alone. It does not own the recorder, so null must be put back
// before the recorder is destroyed.
std::atomic<GameResultRecorder*> processRecorder{nullptr};

// Reads a count from player data that may hold any text. The whole value must be a positive
// number: "12" gives 12, while "12x", "-3" or a missing key give 0. 5000000000 is cut to
// 2147483647, and a number too long for 64 bits makes stoll throw, which gives 0 as well.
std::int64_t ParseCount(const std::vector<PlayerDataEntry>& data, const char* key) {
  for (const auto& e : data) {
    if (e.key != key) continue;
    try {
      std::size_t used = 0;
      const long long v = std::stoll(e.value, &used);
      return used == e.value.size() && v > 0 ? std::min<long long>(v, std::numeric_limits<std::int32_t>::max()) : 0;
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

// Being noreturn, it lets callers use an iterator right after the check that refused end(), and
// lets a switch case end without a break.
[[noreturn]] void Refuse(const char* code, const std::string& message, json extra = {}) {
  throw ApiError(http::status::conflict, code, message, std::move(extra));
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

GameResultRecorder* ProcessGameResultRecorder() { return processRecorder.load(); }
void SetProcessGameResultRecorder(GameResultRecorder* recorder) { processRecorder.store(recorder); }

// ---------------------------------------------------------------------------------------------
// The stored state

struct Economy::State {
  std::int64_t xp = 0, games = 0, wins = 0;
  std::optional<std::int64_t> lastFreeSpin;  // none: the first free spin is still to come
  struct Grant {
    std::string id;
    std::string purpose;  // "coins" or "spin"
    // Server time; the grant can be redeemed from startedAt plus videoSeconds on.
    double startedAt = 0;
  };
  std::vector<Grant> grants;
  std::int64_t sequence = 0;  // for grant and game ids
  std::vector<std::string> paid;
  struct OpenGame {
    std::string id;
    double startedAt = 0;
    // Kept from the start, because EndGame works out the shortest possible game from it and not
    // from the request that ends the game.
    int stock = 0;
    // True once the start XP for resuming was given, or when the game was opened as restored, so
    // resuming it again adds nothing.
    bool restoredXp = false;
  };
  std::optional<OpenGame> game;
  std::vector<std::string> onlineGames;
  // Second of the latest commit, or the account's creation before the first one. Reconcile refuses
  // events that began earlier.
  std::int64_t lastSeen = 0;
  // The day that the counts in used belong to.
  std::int64_t day = 0;
  std::map<std::string, std::int64_t> used;  // today's counts per ceiling

  // The keys must match those in FromJson, where a key that is not found quietly takes its
  // default.
  json ToJson() const {
    json g = json::array();
    for (const auto& x : grants) g.push_back({{"id", x.id}, {"purpose", x.purpose}, {"at", x.startedAt}});
    json out = {{"xp", xp},       {"games", games},         {"wins", wins},     {"grants", g},
                {"seq", sequence}, {"paid", paid},          {"online", onlineGames},
                {"seen", lastSeen}, {"day", day},           {"used", used}};
    out["lastFree"] = lastFreeSpin ? json(*lastFreeSpin) : json(nullptr);
    out["game"] = game ? json{{"id", game->id}, {"at", game->startedAt}, {"stock", game->stock},
                              {"restoredXp", game->restoredXp}}
                       : json(nullptr);
    return out;
  }

  // Absent keys take defaults, so a state saved without a field still loads. A key read with
  // value() that holds the wrong type throws a json exception, which the callers turn into a
  // StoreError.
  static State FromJson(const json& j) {
    State s;
    s.xp = j.value("xp", std::int64_t{0});
    s.games = j.value("games", std::int64_t{0});
    s.wins = j.value("wins", std::int64_t{0});
    if (auto it = j.find("lastFree"); it != j.end() && it->is_number_integer()) s.lastFreeSpin = it->get<std::int64_t>();
    for (const auto& g : j.value("grants", json::array())) {
      s.grants.push_back({g.value("id", ""), g.value("purpose", ""), g.value("at", 0.0)});
    }
    s.sequence = j.value("seq", std::int64_t{0});
    s.paid = j.value("paid", std::vector<std::string>{});
    if (auto it = j.find("game"); it != j.end() && it->is_object()) {
      s.game = OpenGame{it->value("id", ""), it->value("at", 0.0), it->value("stock", 0), it->value("restoredXp", false)};
    }
    s.onlineGames = j.value("online", std::vector<std::string>{});
    s.lastSeen = j.value("seen", std::int64_t{0});
    s.day = j.value("day", std::int64_t{0});
    s.used = j.value("used", std::map<std::string, std::int64_t>{});
    return s;
  }

  // Adds a missing ceiling with 0, so checks and increments need no test for one not used today.
  std::int64_t& Used(const std::string& kind) { return used[kind]; }
};

// What one decision changes besides the state, and what it answers.
struct Economy::Decision {
  // Net change: positive pays, negative charges. It is committed together with the state.
  std::int64_t coinDelta = 0;
  std::string reason;
  json answer = json::object();
  std::int64_t balance = 0;  // before the decision
};

Economy::Economy(Store& store, const WallClock& clock, EconomyRules rules, std::int64_t maxBalance)
    : store_(store), clock_(clock), rules_(std::move(rules)), maxBalance_(maxBalance) {}

// Rounds down on both sides of zero, where plain division would put the day before 1970 in with
// the first one. Seconds 0 to 86399 are day 0, and -1 gives -((1 + 86399) / 86400) = -1.
std::int64_t Economy::DayOf(std::int64_t unixSeconds) {
  return unixSeconds >= 0 ? unixSeconds / 86400 : -((-unixSeconds + 86399) / 86400);
}

Economy::State Economy::Initial(const Account& account) {
  // An account from before the server kept these counts starts from its stored player data; the
  // achievements those counts already reached count as paid (they were paid by the old rules).
  State s;
  const auto data = store_.ReadPlayerData(account.id, false);
  s.xp = ParseCount(data, kXpKey);
  s.games = ParseCount(data, kGamesKey);
  s.wins = ParseCount(data, kWinsKey);
  // Lets a first offline catch-up reach back to the account's creation.
  s.lastSeen = account.createdAt;
  const auto friends = static_cast<std::int64_t>(store_.ListFriends(account.id).size());
  for (const auto& rule : rules_.achievements) {
    // Progress reports a MenuAction rule as complete for every account, so without this skip it
    // would be marked as paid before anyone could claim it.
    if (rule.progress == AchievementProgress::MenuAction || rule.progress == AchievementProgress::Unreachable) continue;
    // The second half of the test keeps a new account, with all counts at 0, from having a rule
    // with target 0 marked as paid.
    if (Progress(s, rule, friends) >= rule.target && (s.xp > 0 || s.games > 0 || friends > 0)) s.paid.push_back(rule.id);
  }
  return s;
}

// Runs one decision as read, decide, commit. decide may run several times, each time on newly read
// state, so it must put its results in State and Decision and set up its working variables inside
// itself; sums kept outside would pile up over the attempts.
template <class F>
json Economy::Apply(const Account& account, F&& decide) {
  for (int attempt = 0; attempt < kMaxDecisionAttempts; ++attempt) {
    const EconomyRecord record = store_.ReadEconomy(account.id, kCoins);
    State state;
    if (record.state.empty()) {
      state = Initial(account);
    } else {
      try {
        state = State::FromJson(json::parse(record.state));
      } catch (const json::exception& e) {
        // An unreadable state stops the request instead of being replaced by Initial, which would
        // make the first free spin available again and empty the day's counts.
        throw StoreError(std::string("economy state of ") + account.id + " is unreadable: " + e.what());
      }
    }
    // Taken after Initial, so counts just read from player data are not written back as changes.
    const State before = state;
    const std::int64_t now = clock_.NowSeconds();
    // Has to come before decide, which checks the ceilings against these counts. A new state
    // starts with day 0 and gets its real day here.
    if (DayOf(now) != state.day) {
      state.day = DayOf(now);
      state.used.clear();
    }
    Decision d;
    d.balance = record.balance;
    try {
      decide(state, d);
    } catch (const ApiError& e) {
      // Every refusal of a coin or game operation is logged, so that abuse can be seen.
      std::cerr << "zindle-server: refused " << e.Code() << " to " << account.id << "\n";
      throw;
    }
    // Moved only after decide, because Reconcile judges its events by the former value. The max
    // keeps it from going back when the clock does.
    state.lastSeen = std::max(state.lastSeen, now);

    EconomyCommit commit;
    commit.accountId = account.id;
    // If the record no longer has this version, the store answers Conflict and the decision is
    // made again.
    commit.expectedVersion = record.version;
    commit.state = state.ToJson().dump();
    commit.currencyCode = kCoins;
    commit.coinDelta = d.coinDelta;
    commit.maxBalance = maxBalance_;
    commit.reason = d.reason;
    commit.now = now;
    // The device reads these at login; only the server writes them.
    auto mirror = [&](const char* key, std::int64_t value, std::int64_t old) {
      if (value != old) {
        commit.data.push_back({key, std::to_string(value), Permission::Private});
      }
    };
    mirror(kXpKey, state.xp, before.xp);
    mirror(kGamesKey, state.games, before.games);
    mirror(kWinsKey, state.wins, before.wins);
    // Each known statistic receives the same total of wins, under the version current for it at
    // this time.
    if (state.wins != before.wins) {
      for (const auto& def : KnownStatistics()) {
        commit.statistics.push_back({std::string(def.name), CurrentVersion(def, now), state.wins});
      }
    }
    const EconomyOutcome outcome = store_.CommitEconomy(commit);
    switch (outcome.status) {
      case EconomyStatus::Applied:
        if (d.coinDelta != 0) {
          std::cerr << "zindle-server: coins " << (d.coinDelta > 0 ? "+" : "") << d.coinDelta << " for " << account.id
                    << " (" << d.reason << "), balance " << outcome.balance << "\n";
        }
        // The totals go in last, because decide may assign the answer as a whole. The balance is
        // the one the commit returned.
        d.answer["balance"] = outcome.balance;
        d.answer["xp"] = state.xp;
        d.answer["gamesPlayed"] = state.games;
        d.answer["winCount"] = state.wins;
        return d.answer;
      case EconomyStatus::Conflict:
        // Continues the for loop, so the next attempt reads the record again.
        continue;
      case EconomyStatus::InsufficientFunds:
        Refuse("InsufficientFunds", "the balance does not cover this", json{{"balance", outcome.balance}});
      case EconomyStatus::BalanceLimit:
        Refuse("BalanceLimit", "the balance would pass its limit", json{{"balance", outcome.balance}});
    }
  }
  throw StoreError("the economy state of " + account.id + " kept changing under concurrent requests");
}

// Always throws. The hit is stored by a call of its own, because the exception ends Apply before
// the economy commit.
void Economy::Limit(const Account& account, const std::string& kind, const std::string& message) {
  const std::int64_t now = clock_.NowSeconds();
  std::cerr << "zindle-server: daily ceiling '" << kind << "' refused a request of " << account.id << "\n";
  store_.RecordLimitHit(account.id, kind, DayOf(now), now);
  throw ApiError(http::status::conflict, "DailyLimit", message, json{{"ceiling", kind}});
}

int Economy::DrawSector() {
  // r from 1 up to (not including) the sum of the weights; the first sector whose running sum
  // reaches r wins, the first sector when none does (the client's wheel has the same rule).
  std::int64_t sum = 0;
  // A negative weight counts as 0 both here and in the running sum below, so the two sums agree.
  for (const auto& s : rules_.sectors) sum += std::max(s.weight, 0);
  if (rules_.sectors.empty()) throw StoreError("the wheel has no sectors");
  // With a sum of 1 the span would be 0 and the remainder by it undefined.
  if (sum <= 1) return 0;
  const std::uint64_t span = static_cast<std::uint64_t>(sum - 1);
  // The largest multiple of span that fits; draws from it upwards are thrown away so that every
  // remainder is equally likely. In four bits with a span of 4 the limit would be 15 - 3 = 12, and
  // each remainder would come from three of the values 0 to 11.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  std::uint64_t x = 0;
  do {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&x), sizeof x) != 1) throw StoreError("no random source");
  } while (x >= limit);
  // Weights 3, 5 and 2 have the sum 10 and the span 9, so r runs from 1 to 9: 1 to 3 take sector
  // 0, 4 to 8 sector 1, and 9 sector 2.
  const std::int64_t r = 1 + static_cast<std::int64_t>(x % span);
  std::int64_t running = 0;
  for (std::size_t i = 0; i < rules_.sectors.size(); ++i) {
    running += std::max(rules_.sectors[i].weight, 0);
    if (running >= r) return static_cast<int>(i);
  }
  return 0;
}

std::int64_t Economy::NextFreeSpin(const State& s) const {
  // A new player's first free spin is there at once.
  return s.lastFreeSpin ? *s.lastFreeSpin + rules_.freeSpinIntervalSeconds : 0;
}

// The friend count is handed in because it comes from the store's friend list and is not part of
// the state.
std::int64_t Economy::Progress(const State& s, const AchievementRule& rule, std::int64_t friends) const {
  switch (rule.progress) {
    case AchievementProgress::GamesPlayed:
      return s.games;
    case AchievementProgress::Wins:
      return s.wins;
    case AchievementProgress::Xp:
      return s.xp;
    case AchievementProgress::LevelUps:
      // Level 1 is the start, so level 4 stands for 3 level-ups.
      return std::max(LevelOfXp(s.xp) - 1, 0);
    case AchievementProgress::Friends:
      return friends;
    // No count is kept for these, so a claim is met at once; the paid list still holds it to one
    // reward.
    case AchievementProgress::MenuAction:
      return rule.target;
    case AchievementProgress::Unreachable:
      return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading

json Economy::Status(const Account& account) {
  // Nothing is saved here: an account without a state is answered from Initial, which is worked
  // out anew until a first commit.
  const EconomyRecord record = store_.ReadEconomy(account.id, kCoins);
  State s;
  if (record.state.empty()) {
    s = Initial(account);
  } else {
    try {
      s = State::FromJson(json::parse(record.state));
    } catch (const json::exception&) {
      throw StoreError("economy state of " + account.id + " is unreadable");
    }
  }
  json sectors = json::array();
  for (const auto& sec : rules_.sectors) sectors.push_back({{"reward", sec.reward}, {"weight", sec.weight}});
  const std::int64_t now = clock_.NowSeconds();
  return {{"wheel",
           {{"turnCost", rules_.spinCost},
            {"sectors", sectors},
            {"freeSpinIntervalSeconds", rules_.freeSpinIntervalSeconds},
            {"nextFreeSpinAt", NextFreeSpin(s)},
            {"freeSpinAvailable", now >= NextFreeSpin(s)}}},
          {"rewardAdCoins", rules_.rewardAdCoins},
          {"videoSeconds", rules_.videoSeconds},
          {"undoCost", rules_.undoCost},
          {"achievementsPaid", s.paid},
          {"openGameId", s.game ? json(s.game->id) : json(nullptr)},
          {"xp", s.xp},
          {"gamesPlayed", s.games},
          {"winCount", s.wins},
          {"balance", record.balance}};
}

// ---------------------------------------------------------------------------------------------
// The wheel

json Economy::Spin(const Account& account, const json& body) {
  const std::string kind = OptionalString(body, "kind", 8).value_or("free");
  if (kind != "free" && kind != "paid" && kind != "video") BadRequest("kind must be free, paid or video");
  const auto grantId = kind == "video" ? std::optional(RequireString(body, "videoGrantId", 32)) : std::nullopt;
  return Apply(account, [&](State& s, Decision& d) {
    const double nowF = clock_.NowFractional();
    const std::int64_t now = clock_.NowSeconds();
    if (kind == "free") {
      if (now < NextFreeSpin(s)) {
        Refuse("FreeSpinNotReady", "the next free spin is not due yet", json{{"nextFreeSpinAt", NextFreeSpin(s)}});
      }
    } else if (kind == "paid") {
      // The commit sees only reward minus cost, so the full price is checked here. With a balance
      // of 10, a cost of 50 and a reward of 60, the net change of +10 would pass there.
      if (d.balance < rules_.spinCost) {
        Refuse("InsufficientFunds", "the balance does not cover a spin", json{{"balance", d.balance}});
      }
    } else {
      // The purpose must match too, so a grant started for coins cannot be used for a spin.
      auto it = std::find_if(s.grants.begin(), s.grants.end(),
                             [&](const State::Grant& g) { return g.id == *grantId && g.purpose == "spin"; });
      if (it == s.grants.end()) Refuse("UnknownGrant", "no open video grant for a spin with this id");
      if (nowF < it->startedAt + rules_.videoSeconds) {
        Refuse("VideoNotFinished", "the video has not run its length yet",
               json{{"earliestCompletionAt", it->startedAt + rules_.videoSeconds}});
      }
      // The removal is committed with the reward. Of two requests using the same grant at once,
      // one meets a conflict, decides again and no longer finds it.
      s.grants.erase(it);
    }
    if (s.Used("spins") >= rules_.maxSpinsPerDay) Limit(account, "spins", "no more spins today");
    const int sector = DrawSector();
    const int reward = rules_.sectors[static_cast<std::size_t>(sector)].reward;
    // A reward that does not fit is refused whole: with a ceiling of 500 and 480 paid, a draw of
    // 50 would make 530. The throw leaves the grant, the free spin and the spin count as they
    // were.
    if (s.Used("wheelCoins") + reward > rules_.maxWheelCoinsPerDay) {
      Limit(account, "wheelCoins", "the wheel has paid this account its most for today");
    }
    ++s.Used("spins");
    s.Used("wheelCoins") += reward;
    const int cost = kind == "paid" ? rules_.spinCost : 0;
    // Paid and video spins do not move the next free one. This must precede the answer, which
    // reports the new time.
    if (kind == "free") s.lastFreeSpin = now;
    d.coinDelta = reward - cost;
    d.reason = "wheel-" + kind;
    d.answer = {{"sector", sector}, {"reward", reward}, {"cost", cost}, {"nextFreeSpinAt", NextFreeSpin(s)}};
  });
}

// ---------------------------------------------------------------------------------------------
// Rewarded videos

json Economy::StartVideo(const Account& account, const json& body) {
  const std::string purpose = OptionalString(body, "purpose", 8).value_or("coins");
  if (purpose != "coins" && purpose != "spin") BadRequest("purpose must be coins or spin");
  return Apply(account, [&](State& s, Decision& d) {
    const double now = clock_.NowFractional();
    if (s.Used("videos") >= rules_.maxVideosPerDay) Limit(account, "videos", "no more rewarded videos today");
    // Counted at the start, so a video that is never finished uses up one of the day's as well.
    ++s.Used("videos");
    // Lapsed grants go first, then the oldest at the front while the list is full. With a limit of
    // 3 and three grants still open, the first makes way for the new one.
    const double lifetime = static_cast<double>(rules_.videoGrantLifetimeSeconds);
    std::erase_if(s.grants, [&](const State::Grant& g) { return g.startedAt + lifetime < now; });
    while (s.grants.size() >= rules_.maxOpenGrants) s.grants.erase(s.grants.begin());
    // Videos and games share one counter and differ by letter: after "v7" the next game is "o8".
    // It only grows, so an account does not get the same id twice.
    const std::string id = "v" + std::to_string(++s.sequence);
    s.grants.push_back({id, purpose, now});
    d.answer = {{"grantId", id}, {"purpose", purpose}, {"earliestCompletionAt", now + rules_.videoSeconds}};
  });
}

json Economy::CompleteVideo(const Account& account, const json& body) {
  const std::string grantId = RequireString(body, "grantId", 32);
  return Apply(account, [&](State& s, Decision& d) {
    const double now = clock_.NowFractional();
    auto it = std::find_if(s.grants.begin(), s.grants.end(),
                           [&](const State::Grant& g) { return g.id == grantId && g.purpose == "coins"; });
    if (it == s.grants.end()) Refuse("UnknownGrant", "no open video grant with this id (paid already, or lapsed)");
    if (now < it->startedAt + rules_.videoSeconds) {
      Refuse("VideoNotFinished", "the video has not run its length yet",
             json{{"earliestCompletionAt", it->startedAt + rules_.videoSeconds}});
    }
    // Sending the same grant again then ends in UnknownGrant, not in a second payment.
    s.grants.erase(it);
    d.coinDelta = rules_.rewardAdCoins;
    d.reason = "video";
    d.answer = {{"reward", rules_.rewardAdCoins}};
  });
}

// ---------------------------------------------------------------------------------------------
// Achievements, undo

json Economy::ClaimAchievement(const Account& account, const json& body) {
  const std::string id = RequireString(body, "achievementId", 64);
  const AchievementRule* rule = rules_.FindAchievement(id);
  if (rule == nullptr) throw ApiError(http::status::bad_request, "UnknownAchievement", "no such achievement: " + id);
  // Read once before Apply, so repeated attempts judge the same number of friends.
  const auto friends = static_cast<std::int64_t>(store_.ListFriends(account.id).size());
  return Apply(account, [&](State& s, Decision& d) {
    if (Contains(s.paid, id)) Refuse("AlreadyPaid", "this achievement's reward was paid before");
    const std::int64_t progress = Progress(s, *rule, friends);
    if (progress < rule->target) {
      Refuse("NotReached", "the achievement is not complete", json{{"progress", progress}, {"target", rule->target}});
    }
    // A refusal here leaves the id out of paid, so the reward can be claimed again on a later day.
    if (s.Used("achievementCoins") + rule->reward > rules_.maxAchievementCoinsPerDay) {
      Limit(account, "achievementCoins", "achievements have paid this account their most for today");
    }
    s.Used("achievementCoins") += rule->reward;
    s.paid.push_back(id);
    d.coinDelta = rule->reward;
    d.reason = "achievement:" + id;
    d.answer = {{"achievementId", id}, {"reward", rule->reward}};
  });
}

json Economy::Undo(const Account& account) {
  return Apply(account, [&](State&, Decision& d) {
    // No balance check is needed here: this is a pure charge, and the commit answers
    // InsufficientFunds when the coins are not there.
    d.coinDelta = -rules_.undoCost;
    d.reason = "undo";
    d.answer = {{"cost", rules_.undoCost}};
  });
}

// ---------------------------------------------------------------------------------------------
// Games

json Economy::StartGame(const Account& account, const json& body) {
  const std::string mode = OptionalString(body, "mode", 16).value_or("offline");
  if (mode != "offline" && mode != "online") BadRequest("mode must be offline or online");
  if (mode == "online") {
    // Online games are credited from the room service's record, never from a device.
    json out = Status(account);
    // Carries the totals that Apply adds to its answers, but is read without changing the state.
    return {{"ignored", true}, {"balance", out["balance"]}, {"xp", out["xp"]},
            {"gamesPlayed", out["gamesPlayed"]}, {"winCount", out["winCount"]}};
  }
  const auto stock = static_cast<int>(RequireInt(body, "stockSize", rules_.minStockSize, rules_.maxStockSize));
  const bool restored = OptionalBool(body, "restored", false);
  const auto savedId = OptionalString(body, "gameId", 32);
  return Apply(account, [&](State& s, Decision& d) {
    const double now = clock_.NowFractional();
    // The game is resumed only if the device names the one still open here. Any other restored
    // game is opened below under a new id.
    if (restored && s.game && savedId && s.game->id == *savedId) {
      // The saved game goes on: its start XP once more, its clock unchanged.
      if (!s.game->restoredXp) {
        s.game->restoredXp = true;
        s.xp += rules_.gameStartXp;
      }
      d.answer = {{"gameId", s.game->id}};
      return;
    }
    // Resumed games have returned above, so only newly opened ones count towards the ceiling.
    if (s.Used("games") >= rules_.maxGamesPerDay) Limit(account, "games", "no more games today");
    ++s.Used("games");
    // Replaces a game still open, which can then no longer be ended. Passing restored on as
    // restoredXp means a restored game with a new id gets no start XP, now or when it is resumed
    // later.
    s.game = State::OpenGame{"o" + std::to_string(++s.sequence), now, stock, restored};
    if (!restored) {
      ++s.games;
      s.xp += rules_.gameStartXp;
    }
    d.answer = {{"gameId", s.game->id}};
  });
}

json Economy::EndGame(const Account& account, const json& body) {
  const std::string gameId = RequireString(body, "gameId", 32);
  const bool won = OptionalBool(body, "won", false);
  return Apply(account, [&](State& s, Decision& d) {
    const double now = clock_.NowFractional();
    if (!s.game || s.game->id != gameId) Refuse("UnknownGame", "no open game with this id (ended already?)");
    // Measured from the server's own start time: a game started at 1000 with a minimum of 60
    // seconds can end from 1060 on.
    const double earliest = s.game->startedAt + rules_.MinGameSeconds(s.game->stock);
    if (now < earliest) {
      Refuse("TooEarly", "a game of this stock size cannot have ended yet", json{{"earliestEndAt", earliest}});
    }
    s.xp += won ? rules_.winXp : rules_.lossXp;
    if (won) ++s.wins;
    // A second report of the same end finds no open game and adds nothing.
    s.game.reset();
    d.answer = {{"gameId", gameId}, {"won", won}};
  });
}

// ---------------------------------------------------------------------------------------------
// The catch-up of a device that played without network

json Economy::Reconcile(const Account& account, const json& body) {
  // The list is read in full before Apply. A malformed event refuses the whole request, while a
  // well-formed one that breaks the rules is refused alone further down.
  auto list = body.find("events");
  if (list == body.end() || !list->is_array() || list->size() > kMaxReconcileEvents) {
    BadRequest("events must be a list of at most 500 events");
  }
  struct Event {
    // Place in the list as sent. The answer names events by it, since sorting moves them.
    std::size_t index;
    std::string kind;
    double at;  // the end of a game, the moment of the rest
    double startedAt;
    int stock;
    bool won, restored, paid;
  };
  std::vector<Event> events;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json& e = (*list)[i];
    if (!e.is_object()) BadRequest("every event must be an object");
    Event ev{i, RequireString(e, "kind", 16), 0, 0, 0, false, false, false};
    if (ev.kind == "game") {
      ev.startedAt = static_cast<double>(RequireInt(e, "startedAt", 0, INT64_MAX / 2));
      ev.at = static_cast<double>(RequireInt(e, "endedAt", 0, INT64_MAX / 2));
      ev.stock = static_cast<int>(RequireInt(e, "stockSize", 0, 1000));
      ev.won = OptionalBool(e, "won", false);
      ev.restored = OptionalBool(e, "restored", false);
    } else {
      ev.at = static_cast<double>(RequireInt(e, "at", 0, INT64_MAX / 2));
      ev.paid = OptionalBool(e, "paid", false);
    }
    events.push_back(ev);
  }
  // The checks below rely on order in time: games must not overlap, and coins must be won before
  // they are spent. Events at the same time keep the device's order.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });

  return Apply(account, [&](State& s, Decision& d) {
    const double now = clock_.NowFractional();
    const double since = static_cast<double>(s.lastSeen);
    // Days since the last contact, rounded up and at least 1. A gap of 90000 seconds gives (90000
    // + 86399) / 86400 = 2, which allows twice the daily number of games and spins.
    const std::int64_t days = std::max<std::int64_t>(1, (static_cast<std::int64_t>(now - since) + 86399) / 86400);
    std::int64_t gamesAllowed = days * rules_.maxGamesPerDay;
    std::int64_t spinsAllowed = days * rules_.maxSpinsPerDay;
    double lastGameEnd = since;
    json accepted = json::array(), refused = json::array();
    // The balance after each accepted event, so earlier winnings can pay for later spending. With
    // 60 coins, a spin cost of 50 and a reward of 20, 30 remain and a second paid spin is refused.
    std::int64_t running = d.balance;
    std::int64_t delta = 0;
    for (const auto& ev : events) {
      // Stays false for an unknown kind, which is therefore refused.
      bool ok = false;
      const double start = ev.kind == "game" ? ev.startedAt : ev.at;
      // Only what happened after the server last heard from the account, and not in the future.
      if (start >= since && ev.at <= now) {
        if (ev.kind == "game") {
          // As events are sorted by their end, comparing the start with the last accepted end is
          // enough to rule out overlapping games.
          ok = ev.stock >= rules_.minStockSize && ev.stock <= rules_.maxStockSize && ev.startedAt >= lastGameEnd &&
               ev.at - ev.startedAt >= rules_.MinGameSeconds(ev.stock) && gamesAllowed > 0;
          if (ok) {
            --gamesAllowed;
            lastGameEnd = ev.at;
            if (!ev.restored) {
              ++s.games;
              s.xp += rules_.gameStartXp;
            }
            s.xp += ev.won ? rules_.winXp : rules_.lossXp;
            if (ev.won) ++s.wins;
          }
        } else if (ev.kind == "spin") {
          // A free spin is dated by the event and not by now, so one list can hold several if each
          // lies a full interval after the one before.
          const auto at = static_cast<std::int64_t>(ev.at);
          ok = spinsAllowed > 0 && (ev.paid ? running >= rules_.spinCost : at >= NextFreeSpin(s));
          if (ok) {
            --spinsAllowed;
            // The device's draw is not taken: the server draws each accepted spin itself.
            const int reward = rules_.sectors[static_cast<std::size_t>(DrawSector())].reward;
            const int cost = ev.paid ? rules_.spinCost : 0;
            if (!ev.paid) s.lastFreeSpin = at;
            running += reward - cost;
            delta += reward - cost;
          }
        } else if (ev.kind == "undo") {
          ok = running >= rules_.undoCost;
          if (ok) {
            running -= rules_.undoCost;
            delta -= rules_.undoCost;
          }
        }
      }
      (ok ? accepted : refused).push_back(ev.index);
    }
    if (!refused.empty()) {
      std::cerr << "zindle-server: offline catch-up of " << account.id << " refused " << refused.size() << " of "
                << events.size() << " events\n";
    }
    // The accepted events share one net change and one commit, so they are all stored or none is.
    d.coinDelta = delta;
    d.reason = "offline";
    d.answer = {{"accepted", accepted}, {"refused", refused}, {"nextFreeSpinAt", NextFreeSpin(s)}};
  });
}

// ---------------------------------------------------------------------------------------------
// Carry-over, operator grants, online games

void Economy::RestartFromPlayerData(const Account& account) {
  Apply(account, [&](State& s, Decision&) {
    State fresh = Initial(account);
    // Only the counts and the paid list are taken over. The open game, grants, day's counts and
    // free spin time stay, and so does the sequence, so new ids do not repeat old ones.
    s.xp = fresh.xp;
    s.games = fresh.games;
    s.wins = fresh.wins;
    s.paid = fresh.paid;
  });
}

json Economy::Grant(const Account& account, std::int64_t delta, const std::string& reason) {
  return Apply(account, [&](State&, Decision& d) {
    // A negative delta takes coins; whether the balance allows the change is left to the commit.
    d.coinDelta = delta;
    d.reason = "operator:" + reason;
  });
}

std::vector<OnlineSeatOutcome> Economy::RecordOnlineGame(const OnlineGameRecord& record) {
  // The record is checked as a whole before any seat is touched, so an invalid game is recorded
  // for nobody.
  if (record.gameId.empty() || record.gameId.size() > 64 || !IsIdempotencyKey(record.gameId)) {
    throw std::invalid_argument("an online game needs an id of 1-64 of A-Z a-z 0-9 _ - . :");
  }
  if (record.seats.size() < 2 || record.seats.size() > 4) throw std::invalid_argument("an online game has 2-4 seats");
  if (std::count_if(record.seats.begin(), record.seats.end(), [](const OnlineSeatResult& s) { return s.won; }) > 1) {
    throw std::invalid_argument("an online game has at most one winner");
  }
  if (record.stockSize < rules_.minStockSize || record.stockSize > rules_.maxStockSize) {
    throw std::invalid_argument("stock size out of range");
  }
  if (static_cast<double>(record.endedAt - record.startedAt) < rules_.MinGameSeconds(record.stockSize)) {
    throw std::invalid_argument("the game is shorter than a game of its stock size can be");
  }
  std::vector<OnlineSeatOutcome> out;
  for (const auto& seat : record.seats) {
    // A seat without an account gets no outcome, so the result can be shorter than the list of
    // seats.
    if (seat.accountId.empty()) continue;
    OnlineSeatOutcome o;
    o.accountId = seat.accountId;
    const auto account = IsAccountId(seat.accountId) ? store_.GetAccount(seat.accountId) : std::nullopt;
    // An account of another title is answered like one that does not exist.
    if (!account || account->title != record.title) {
      o.refusal = "AccountNotFound";
      out.push_back(o);
      continue;
    }
    // Each seat is a commit of its own, and a refused one does not stop the rest. If a failure
    // ends the loop part way, the record can be sent again: seats already done answer
    // AlreadyRecorded and the others are recorded.
    try {
      json answer = Apply(*account, [&](State& s, Decision& d) {
        if (Contains(s.onlineGames, record.gameId)) Refuse("AlreadyRecorded", "this game was recorded before");
        s.onlineGames.push_back(record.gameId);
        if (s.onlineGames.size() > kRememberedOnlineGames) s.onlineGames.erase(s.onlineGames.begin());
        ++s.games;
        s.xp += rules_.gameStartXp + (seat.won ? rules_.winXp : rules_.lossXp);
        if (seat.won) ++s.wins;
        std::int64_t coins = seat.coinDelta;
        if (coins > 0) {
          // Winnings are cut to what the day's ceiling leaves, not refused, so the game and its XP
          // still count. With a ceiling of 1000 and 900 used, a win of 300 pays 100.
          coins = std::min(coins, std::max<std::int64_t>(rules_.maxOnlineCoinsPerDay - s.Used("onlineCoins"), 0));
          s.Used("onlineCoins") += coins;
        } else {
          // A loss of 50 with a balance of 30 becomes max(-50, -30) = -30, so the commit does not
          // refuse the game for lack of funds.
          coins = std::max(coins, -d.balance);  // a loss takes at most what there is
        }
        d.coinDelta = coins;
        d.reason = "online:" + record.gameId;
      });
      o.recorded = true;
      o.xp = answer["xp"];
      o.gamesPlayed = answer["gamesPlayed"];
      o.winCount = answer["winCount"];
      o.balance = answer["balance"];
    } catch (const ApiError& e) {
      o.refusal = e.Code();
    }
    out.push_back(o);
  }
  std::cerr << "zindle-server: online game " << record.gameId << " recorded for " << out.size() << " seats\n";
  return out;
}

}  // namespace zindle::server
