/*
 * Serves the backend's HTTP API: Install registers the routes, Login trades a title and custom id
 * for a signed ticket, and the other POST routes pass through Authorised before they reach their
 * operation. Authorised verifies the ticket, charges the account's rate limit, parses the body,
 * loads the account and calls the operation through a member pointer. An operation validates its
 * input, asks store_ or economy_ and returns plain JSON, which is sent with status 200. Failures
 * travel as exceptions: ApiError carries its own status and code, StoreError becomes a 503, and
 * both are caught in Login and Authorised.
 */
#include "server/backend/BackendService.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "server/backend/Statistics.h"
#include "server/backend/Validation.h"

namespace zindle::server {

using nlohmann::json;

namespace {

// Counted in code points, not bytes. The error text in SetDisplayName spells out the 25, so the
// two have to change together.
constexpr std::size_t kMaxDisplayNameCodePoints = 25;
constexpr std::size_t kMaxAvatarUrlBytes = 512;
// The messages for too many keys and too many statistics have the number 10 written into them, so
// a change here or in the next constant needs new texts too.
constexpr std::size_t kMaxDataWritesPerCall = 10;
constexpr std::size_t kMaxStatisticsPerCall = 10;
// The largest signed 32-bit number, 2147483647, although values are handled as 64-bit integers.
constexpr std::int64_t kMaxStatisticValue = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMaxLeaderboardRows = 100;
// Caps startPosition, so that a request cannot ask the store to skip an arbitrary number of rows.
constexpr std::int64_t kMaxLeaderboardStart = 1'000'000;
constexpr std::int64_t kMaxNews = 100;

const char* PermissionName(Permission p) { return p == Permission::Public ? "public" : "private"; }

// Without a key list all entries are returned; with one, only the entries named in it. A list of
// "a" and "b" over entries "b" and "c" gives just "b": a requested key that does not exist is left
// out rather than reported, and an empty list gives an empty object.
json DataJson(const std::vector<PlayerDataEntry>& entries, const std::optional<std::vector<std::string>>& keys) {
  json out = json::object();
  for (const auto& e : entries) {
    if (keys && std::find(keys->begin(), keys->end(), e.key) == keys->end()) continue;
    out[e.key] = {{"value", e.value}, {"permission", PermissionName(e.permission)}, {"updatedAt", e.updatedAt}};
  }
  return out;
}

// The owner's view, used by CombinedInfo. It holds the friend code and the title, which
// ProfileJson leaves out because that one also describes other players.
json AccountJson(const Account& a) {
  return {{"accountId", a.id},
          {"titleId", a.title},
          {"displayName", a.displayName},
          {"avatarUrl", a.avatarUrl},
          {"createdAt", a.createdAt},
          {"friendCode", a.friendCode}};
}

json ProfileJson(const Account& a) {
  return {{"accountId", a.id}, {"displayName", a.displayName}, {"avatarUrl", a.avatarUrl}, {"createdAt", a.createdAt}};
}

// Keeps the order in which the store delivered the rows; nothing is sorted or renumbered here.
json RowsJson(const std::vector<LeaderboardRow>& rows) {
  json out = json::array();
  for (const auto& r : rows) {
    out.push_back({{"position", r.position},
                   {"accountId", r.accountId},
                   {"displayName", r.displayName},
                   {"avatarUrl", r.avatarUrl},
                   {"value", r.value}});
  }
  return out;
}

json StatisticsJson(const std::vector<StatisticValue>& values) {
  json out = json::array();
  for (const auto& v : values) out.push_back({{"name", v.name}, {"version", v.version}, {"value", v.value}});
  return out;
}

// Members of an object in Extra are merged into the top level of the body, so a StatisticDecrease
// carries "value" next to "error" and "message". update overwrites equal names, so an extra must
// not be called "error" or "message" unless it is meant to replace them.
HttpResponse ErrorFrom(const ApiError& e) {
  json body = {{"error", e.Code()}, {"message", e.what()}};
  if (e.Extra().is_object()) body.update(e.Extra());
  return JsonResponse(e.Status(), body);
}

HttpResponse Unavailable(const StoreError& e) {
  // The store's message may name tables or hosts: it goes to the log, not to the client.
  std::cerr << "zindle-server: store error: " << e.what() << "\n";
  return ErrorResponse(http::status::service_unavailable, "ServiceUnavailable", "the backend cannot answer right now");
}

HttpResponse TooMany(double retryAfter, std::string_view message) {
  HttpResponse res = JsonResponse(http::status::too_many_requests,
                                  json{{"error", "RateLimited"},
                                       {"message", message},
                                       {"retryAfterSeconds", static_cast<std::int64_t>(std::ceil(retryAfter))}});
  res.set(http::field::retry_after, std::to_string(static_cast<std::int64_t>(std::ceil(retryAfter))));
  return res;
}

// The result is a view into the request's header, so it must not outlive req. The prefix is
// compared exactly: "bearer x" counts as no ticket, while "Bearer " with nothing behind it yields
// an empty ticket that is left for Verify to judge.
std::optional<std::string_view> BearerTicket(const HttpRequest& req) {
  auto it = req.find(http::field::authorization);
  if (it == req.end()) return std::nullopt;
  std::string_view value(it->value().data(), it->value().size());
  constexpr std::string_view prefix = "Bearer ";
  if (value.substr(0, prefix.size()) != prefix) return std::nullopt;
  return value.substr(prefix.size());
}

// Throws instead of returning null, so callers can use the definition straight away. The reference
// points at the entry FindStatistic found, not at a copy.
const StatisticDefinition& RequireStatistic(const json& body) {
  const auto name = RequireString(body, "statistic", 64);
  const auto* def = FindStatistic(name);
  if (def == nullptr) throw ApiError(http::status::bad_request, "UnknownStatistic", "no such statistic: " + name);
  return *def;
}

}  // namespace

// The keys Migrate hands to the store for the move between accounts. The list is built on the
// first call and lives until the program ends, so the reference can be kept.
const std::vector<std::string>& MigratedDataKeys() {
  static const std::vector<std::string> keys = {"achievements", "gamesPlayed", "playerXP", "winCount"};
  return keys;
}

// UpdatePlayerData refuses to write or remove these. "achievements" is migrated but not listed
// here, so a client's update of that key is accepted.
const std::vector<std::string>& ServerOwnedDataKeys() {
  static const std::vector<std::string> keys = {"gamesPlayed", "playerXP", "winCount"};
  return keys;
}

// What an operation gets to work with. Both members are references, so whoever builds a Call must
// keep the body and the account alive until the operation returns, as Authorised and
// AddFriendByCode do with their locals.
struct BackendService::Call {
  const json& body;
  const Account& account;
};

BackendService::BackendService(Store& store, const WallClock& clock, TicketSigner signer, BackendOptions options)
    : store_(store),
      clock_(clock),
      signer_(std::move(signer)),
      options_(options),
      perAccount_(options.perAccount),
      loginPerId_(options.loginPerId),
      loginPerAddress_(options.loginPerAddress),
      economy_(store, clock, options.economy, options.maxBalance) {
  // Publishes a raw pointer to a member for the whole process, so the service has to stay at its
  // address while registered. A service constructed later takes the place of an earlier one.
  SetProcessGameResultRecorder(&economy_);
}

BackendService::~BackendService() {
  // Clears the registration only if it is still this service's own. If A is constructed, then B,
  // and A is destroyed first, B's recorder stays in place.
  if (ProcessGameResultRecorder() == &economy_) SetProcessGameResultRecorder(nullptr);
}

// The handlers capture this, so the service must outlive the router's use of them.
void BackendService::Install(Router& router) {
  router.Add(http::verb::get, "/health", [this](const HttpRequest& req, const RequestContext&) { return Health(req); });
  router.Add(http::verb::post, "/login",
             [this](const HttpRequest& req, const RequestContext& ctx) { return Login(req, ctx); });
  // ownOnly makes Authorised refuse a body whose accountId names another account. It is false only
  // for the two routes that read accountId themselves and look up the other player through
  // OtherAccount; a new route should be true unless it does the same.
  struct Entry {
    const char* path;
    Operation op;
    bool ownOnly;
  };
  const Entry entries[] = {
      {"/account/info", &BackendService::AccountInfo, true},
      {"/account/display-name", &BackendService::SetDisplayName, true},
      {"/account/avatar-url", &BackendService::SetAvatarUrl, true},
      {"/account/migrate", &BackendService::Migrate, true},
      {"/player/data/get", &BackendService::GetPlayerData, false},
      {"/player/data/update", &BackendService::UpdatePlayerData, true},
      {"/player/profile", &BackendService::PlayerProfile, false},
      {"/currency/balance", &BackendService::GetBalance, true},
      {"/economy/status", &BackendService::EconomyStatus, true},
      {"/wheel/spin", &BackendService::SpinWheel, true},
      {"/ads/video/start", &BackendService::StartVideo, true},
      {"/ads/video/complete", &BackendService::CompleteVideo, true},
      {"/achievements/claim", &BackendService::ClaimAchievement, true},
      {"/coins/undo", &BackendService::SpendOnUndo, true},
      {"/game/start", &BackendService::StartGame, true},
      {"/game/end", &BackendService::EndGame, true},
      {"/offline/reconcile", &BackendService::ReconcileOffline, true},
      {"/statistics/get", &BackendService::GetStatistics, true},
      {"/statistics/update", &BackendService::UpdateStatistics, true},
      {"/leaderboard/top", &BackendService::LeaderboardTop, true},
      {"/leaderboard/around", &BackendService::LeaderboardAround, true},
      {"/leaderboard/friends", &BackendService::LeaderboardFriends, true},
      {"/friends/list", &BackendService::ListFriends, true},
      {"/friends/add", &BackendService::AddFriend, true},
      {"/friends/remove", &BackendService::RemoveFriend, true},
      {"/friends/add-by-code", &BackendService::AddFriendByCode, true},
      {"/title/data", &BackendService::TitleData, true},
      {"/title/news", &BackendService::TitleNews, true},
      {"/voice/token", &BackendService::VoiceToken, true},
  };
  for (const auto& e : entries) {
    // op and ownOnly are copied into the handler because entries is a local array that is gone
    // once Install returns; capturing e by reference would dangle.
    router.Add(http::verb::post, e.path, [this, op = e.op, own = e.ownOnly](const HttpRequest& req, const RequestContext&) {
      return Authorised(req, op, own);
    });
  }
}

HttpResponse BackendService::Health(const HttpRequest&) {
  try {
    // The answer is thrown away. The call only makes the store do some work, so that a store that
    // cannot answer throws and turns the health check into a 503.
    store_.HasTitle("health-check");
    return JsonResponse(http::status::ok, json{{"status", "ok"}, {"store", store_.Kind()}});
  } catch (const StoreError& e) {
    return Unavailable(e);
  }
}

// --- login ----------------------------------------------------------------------------------

HttpResponse BackendService::Login(const HttpRequest& req, const RequestContext& ctx) {
  // One reading of the clock serves both limiters and the extra charges in refuse. Take returns
  // nothing when the request may go on, and otherwise the seconds to wait.
  const double now = clock_.NowFractional();
  // The address pays before the body is even read, so a flood of bad requests is cut short too.
  if (auto retry = loginPerAddress_.Take(ctx.remoteAddress, now)) return TooMany(*retry, "too many logins from this address");
  try {
    const json body = ParseBody(req.body());
    const auto title = RequireString(body, "titleId", 32);
    const auto customId = RequireString(body, "customId", 100);
    const bool create = OptionalBool(body, "createAccount", false);
    if (!IsTitleId(title)) BadRequest("titleId has characters other than A-Z a-z 0-9 _ -");
    if (!IsCustomId(customId)) BadRequest("customId must be printable ASCII without blanks");

    // The title has already passed IsTitleId, whose alphabet has no slash, so the first slash
    // always ends the title and two different pairs cannot share a key: title "ab" with id "c/d"
    // gives "ab/c/d".
    const std::string idKey = title + "/" + customId;
    if (auto retry = loginPerId_.Take(idKey, now)) return TooMany(*retry, "too many logins for this id");
    // A refused login costs failedLoginCost on top of what Take already took, both for the id and
    // for the address, which makes trying out ids run into the limit sooner. Malformed requests
    // throw before this point and pay only the address's normal price.
    auto refuse = [&](http::status status, const char* code, const std::string& message) {
      loginPerId_.Charge(idKey, now, options_.failedLoginCost);
      loginPerAddress_.Charge(ctx.remoteAddress, now, options_.failedLoginCost);
      return ErrorResponse(status, code, message);
    };

    // Checked before FindOrCreateAccount, so that createAccount is never passed on for a title the
    // store does not know.
    if (!store_.HasTitle(title)) return refuse(http::status::not_found, "TitleNotFound", "no such title: " + title);
    const std::int64_t seconds = clock_.NowSeconds();
    // The account is missing from the outcome when the id is unknown and create is false. That is
    // answered as AccountNotFound, so the client can decide to log in again with createAccount.
    LoginOutcome outcome = store_.FindOrCreateAccount(title, customId, create, seconds);
    if (!outcome.account) {
      return refuse(http::status::not_found, "AccountNotFound", "no account for this id; log in with createAccount");
    }
    const Account& account = *outcome.account;
    if (outcome.created) std::cerr << "zindle-server: account " << account.id << " created in title " << title << "\n";

    // The expiry is an absolute time: at second 1000 with a lifetime count of 3600 the ticket runs
    // out at 4600. It is built from the same reading that was given to the store.
    const TicketClaims claims{account.id, account.title, seconds + options_.ticketLifetime.count()};
    // CombinedInfo is part of the reply, so a client needs no second request after login. If it
    // throws a StoreError, the client gets a 503 and no ticket, although the account may already
    // have been created.
    return JsonResponse(http::status::ok, json{{"ticket", signer_.Issue(claims)},
                                               {"ticketExpiresAt", claims.expiresAt},
                                               {"accountId", account.id},
                                               {"newlyCreated", outcome.created},
                                               {"info", CombinedInfo(account)}});
  } catch (const ApiError& e) {
    return ErrorFrom(e);
  } catch (const StoreError& e) {
    return Unavailable(e);
  }
}

// --- the ticket gate ------------------------------------------------------------------------

HttpResponse BackendService::Authorised(const HttpRequest& req, Operation op, bool ownOnly) {
  // The order of the steps matters. The limiter is keyed by the account id from the ticket, so it
  // may only be charged once the signature has been verified; otherwise a made-up ticket could use
  // up somebody else's allowance.
  try {
    const auto ticket = BearerTicket(req);
    if (!ticket) {
      return ErrorResponse(http::status::unauthorized, "TicketMissing", "send the session ticket as: Bearer <ticket>");
    }
    TicketClaims claims;
    // claims may be used only after Valid; the other cases all return. An expired ticket gets its
    // own code because logging in again cures it, while the two kinds of invalid ticket are not
    // told apart. A new TicketStatus needs a case here that returns, since an unlisted value would
    // leave the switch and carry on.
    switch (signer_.Verify(*ticket, clock_.NowSeconds(), claims)) {
      case TicketStatus::Valid:
        break;
      case TicketStatus::Expired:
        return ErrorResponse(http::status::unauthorized, "TicketExpired", "the session ticket has expired; log in again");
      case TicketStatus::Malformed:
      case TicketStatus::BadSignature:
        return ErrorResponse(http::status::unauthorized, "TicketInvalid", "the session ticket is not valid");
    }
    // Charged before the body is parsed, so requests with an unusable body count against the
    // account too.
    if (auto retry = perAccount_.Take(claims.accountId, clock_.NowFractional())) {
      return TooMany(*retry, "too many requests for this account");
    }
    const json body = ParseBody(req.body());
    if (ownOnly) {
      // A missing or null accountId is fine, and so is the ticket's own. Anything else is refused,
      // including a value that is not text, since JSON values of different types compare unequal.
      if (auto named = body.find("accountId"); named != body.end() && !named->is_null() && *named != claims.accountId) {
        return ErrorResponse(http::status::forbidden, "Forbidden", "a ticket acts only on its own account");
      }
    }
    // Read afresh for each request, so a ticket stops working as soon as its account is gone, even
    // if it has not expired. The title must match as well.
    const auto account = store_.GetAccount(claims.accountId);
    if (!account || account->title != claims.title) {
      return ErrorResponse(http::status::unauthorized, "TicketInvalid", "the ticket's account does not exist");
    }
    // Refers to the locals body and account, which live until the operation on the next line has
    // returned.
    Call call{body, *account};
    return JsonResponse(http::status::ok, (this->*op)(call));
  } catch (const ApiError& e) {
    return ErrorFrom(e);
  } catch (const StoreError& e) {
    return Unavailable(e);
  }
}

// --- account --------------------------------------------------------------------------------

json BackendService::CombinedInfo(const Account& account) {
  // All statistic versions are computed from one reading of the clock, so a reset between two of
  // them cannot mix old and new periods. Only current versions are asked for; values from earlier
  // periods do not appear.
  const std::int64_t now = clock_.NowSeconds();
  std::vector<StatisticKey> keys;
  for (const auto& def : KnownStatistics()) keys.push_back({std::string(def.name), CurrentVersion(def, now)});
  const CombinedRecord record = store_.ReadCombined(account, keys);

  json currency = json::object();
  // Set before the balances are copied in, so an account without any coin entry still shows 0,
  // while a stored balance replaces it.
  currency[kCoins] = 0;
  for (const auto& [code, balance] : record.balances) currency[code] = balance;
  json titleData = json::object();
  for (const auto& [k, v] : record.titleData) titleData[k] = v;
  // Player data is not filtered by permission here, so this record may only be sent to the account
  // it describes.
  return json{{"accountInfo", AccountJson(account)},
              {"virtualCurrency", currency},
              {"statistics", StatisticsJson(record.statistics)},
              {"titleData", titleData},
              {"playerData", DataJson(record.playerData, std::nullopt)},
              {"economy", economy_.Status(account)}};
}

// Gives the same record as "info" in the login reply, so a client can refresh it without a new
// login.
json BackendService::AccountInfo(Call& call) { return CombinedInfo(call.account); }

json BackendService::SetDisplayName(Call& call) {
  // A UTF-8 code point takes up to 4 bytes, so the first limit of 100 bytes never turns away a
  // name of 25 characters. It is only a coarse bound: 26 plain letters pass it and are then
  // refused by the count of code points.
  const auto name = RequireString(call.body, "displayName", kMaxDisplayNameCodePoints * 4);
  if (CodePoints(name) > kMaxDisplayNameCodePoints || !IsPlainText(name)) {
    BadRequest("displayName must be at most 25 characters without control or text-direction characters");
  }
  store_.SetDisplayName(call.account.id, name);
  return {{"displayName", name}};
}

json BackendService::SetAvatarUrl(Call& call) {
  const auto url = RequireString(call.body, "avatarUrl", kMaxAvatarUrlBytes);
  if (!IsAvatarUrl(url, UrlOrigin(options_.publicUrl))) {
    BadRequest("avatarUrl must be a guest avatar's number or an https address of a picture (at most 512 bytes)");
  }
  store_.SetAvatarUrl(call.account.id, url);
  return {{"avatarUrl", url}};
}

// The bearer ticket names the account that receives, and fromTicket the one that gives. Holding a
// valid ticket for each shows that the caller can log in to both.
json BackendService::Migrate(Call& call) {
  const auto fromTicket = RequireString(call.body, "fromTicket", 256);
  TicketClaims from;
  switch (signer_.Verify(fromTicket, clock_.NowSeconds(), from)) {
    case TicketStatus::Valid:
      break;
    case TicketStatus::Expired:
      throw ApiError(http::status::unauthorized, "TicketExpired", "fromTicket has expired; log in to the old title again");
    default:
      throw ApiError(http::status::unauthorized, "TicketInvalid", "fromTicket is not valid");
  }
  // This also rules out moving an account into itself, because both tickets would then name the
  // same title.
  if (from.title == call.account.title) {
    throw ApiError(http::status::bad_request, "SameTitle", "fromTicket must be a ticket of another title");
  }
  const auto source = store_.GetAccount(from.accountId);
  if (!source || source->title != from.title) {
    throw ApiError(http::status::unauthorized, "TicketInvalid", "fromTicket's account does not exist");
  }
  // The store does the whole move in one call and reports if either account was part of an earlier
  // one. AlreadyMigrated is the only outcome treated as a refusal here, so a new MigrationStatus
  // for a failure has to be handled before the success reply.
  const auto outcome = store_.MigrateAccount(
      MigrationRequest{from.accountId, call.account.id, kCoins, MigratedDataKeys(), clock_.NowSeconds()});
  if (outcome.status == MigrationStatus::AlreadyMigrated) {
    throw ApiError(http::status::conflict, "AlreadyMigrated", "one of these accounts took part in a migration before");
  }
  std::cerr << "zindle-server: account " << from.accountId << " moved into " << call.account.id << "\n";
  // call.account was loaded before the move, so it is read again, with the old copy as fallback
  // should the account be missing. The economy restarts after the data has moved and before
  // CombinedInfo, whose reply includes the economy's status.
  auto account = store_.GetAccount(call.account.id);
  economy_.RestartFromPlayerData(account ? *account : call.account);
  return {{"migrated", true}, {"info", CombinedInfo(account ? *account : call.account)}};
}

// --- player data ----------------------------------------------------------------------------

Account BackendService::OtherAccount(const Call& call, const std::string& accountId) {
  // The format is checked before the store is asked. An account of another title gets the same
  // answer as one that does not exist, so a caller cannot find out which ids other titles use.
  if (!IsAccountId(accountId)) BadRequest("accountId is not an account id");
  auto other = store_.GetAccount(accountId);
  if (!other || other->title != call.account.title) {
    throw ApiError(http::status::not_found, "AccountNotFound", "no such account");
  }
  return *other;
}

json BackendService::GetPlayerData(Call& call) {
  const auto keys = OptionalStringList(call.body, "keys", 100, IsDataKey);
  const auto target = OptionalString(call.body, "accountId", 16);
  // Naming one's own id is the same as naming none. The flag given to ReadPlayerData tells the two
  // cases apart: false for the caller's own data, true for another player's.
  if (!target || *target == call.account.id) {
    return {{"accountId", call.account.id}, {"data", DataJson(store_.ReadPlayerData(call.account.id, false), keys)}};
  }
  const Account other = OtherAccount(call, *target);
  return {{"accountId", other.id}, {"data", DataJson(store_.ReadPlayerData(other.id, true), keys)}};
}

json BackendService::UpdatePlayerData(Call& call) {
  // All entries are checked and collected first and written with a single call at the end, so a
  // bad third key means that the first two are not written either.
  auto data = call.body.find("data");
  if (data == call.body.end() || !data->is_object() || data->empty()) {
    BadRequest("data must be an object of key -> text (or null to remove the key)");
  }
  if (data->size() > kMaxDataWritesPerCall) BadRequest("at most 10 keys per update");
  // One permission holds for the whole update. If it is left out, each write carries private,
  // whatever permission the key had before.
  const auto permissionText = OptionalString(call.body, "permission", 16).value_or("private");
  if (permissionText != "private" && permissionText != "public") BadRequest("permission must be private or public");
  const Permission permission = permissionText == "public" ? Permission::Public : Permission::Private;

  std::vector<PlayerDataWrite> writes;
  for (const auto& [key, value] : data->items()) {
    if (!IsDataKey(key)) BadRequest("data key '" + key + "' has characters other than A-Z a-z 0-9 _ - .");
    // Comes before the value is looked at, so removing a server-owned key with null is refused as
    // well.
    if (std::find(ServerOwnedDataKeys().begin(), ServerOwnedDataKeys().end(), key) != ServerOwnedDataKeys().end()) {
      throw ApiError(http::status::forbidden, "ServerOwnedKey",
                     "'" + key + "' is kept by the server from recorded games and cannot be written");
    }
    if (value.is_null()) {
      writes.push_back({key, std::nullopt, permission});
    } else if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      // The limit is in bytes, and a value of exactly that size still passes. The text is only
      // referred to here and is copied once it has been accepted.
      if (text.size() > options_.maxPlayerDataValueBytes) BadRequest("the value of '" + key + "' is too long");
      // Not every store can hold a NUL character in text; none is asked to.
      if (text.find('\0') != std::string::npos) BadRequest("the value of '" + key + "' must not hold a NUL character");
      writes.push_back({key, value.get<std::string>(), permission});
    } else {
      BadRequest("the value of '" + key + "' must be text or null");
    }
  }
  // The limit on keys is passed to the store, which knows the keys the account already holds; the
  // number of writes alone does not show whether the total is exceeded.
  if (store_.WritePlayerData(call.account.id, writes, options_.maxPlayerDataKeys, clock_.NowSeconds()) ==
      DataWriteStatus::TooManyKeys) {
    throw ApiError(http::status::conflict, "TooManyKeys",
                   "an account holds at most " + std::to_string(options_.maxPlayerDataKeys) + " keys");
  }
  // Counts removals too: two texts and one null give 3.
  return {{"written", writes.size()}};
}

json BackendService::PlayerProfile(Call& call) {
  const auto target = RequireString(call.body, "accountId", 16);
  // The caller's own profile comes from the account already loaded, without another read of the
  // store.
  if (target == call.account.id) return ProfileJson(call.account);
  return ProfileJson(OtherAccount(call, target));
}

// --- currency -------------------------------------------------------------------------------

json BackendService::GetBalance(Call& call) {
  json currency = json::object();
  currency[kCoins] = 0;
  for (const auto& [code, balance] : store_.Balances(call.account.id)) currency[code] = balance;
  return {{"virtualCurrency", currency}};
}

// --- coins, the wheel, videos, achievements, games ------------------------------------------

json BackendService::EconomyStatus(Call& call) { return economy_.Status(call.account); }
// The economy operations pass the body on as it arrived. Nothing in it has been checked beyond
// what Authorised does, so the validation belongs in economy_.
json BackendService::SpinWheel(Call& call) { return economy_.Spin(call.account, call.body); }
json BackendService::StartVideo(Call& call) { return economy_.StartVideo(call.account, call.body); }
json BackendService::CompleteVideo(Call& call) { return economy_.CompleteVideo(call.account, call.body); }
json BackendService::ClaimAchievement(Call& call) { return economy_.ClaimAchievement(call.account, call.body); }
// Takes no body, so whatever a client sends along has no influence on the undo.
json BackendService::SpendOnUndo(Call& call) { return economy_.Undo(call.account); }
json BackendService::StartGame(Call& call) { return economy_.StartGame(call.account, call.body); }
json BackendService::EndGame(Call& call) { return economy_.EndGame(call.account, call.body); }
json BackendService::ReconcileOffline(Call& call) { return economy_.Reconcile(call.account, call.body); }

// --- statistics and leaderboards ------------------------------------------------------------

json BackendService::GetStatistics(Call& call) {
  const auto names = OptionalStringList(call.body, "names", kMaxStatisticsPerCall,
                                        [](std::string_view n) { return FindStatistic(n) != nullptr; });
  const std::int64_t now = clock_.NowSeconds();
  std::vector<StatisticKey> keys;
  // Walks the known statistics rather than the requested names, so a name given twice yields one
  // key and the order is that of the table, not of the request.
  for (const auto& def : KnownStatistics()) {
    if (names && std::find(names->begin(), names->end(), def.name) == names->end()) continue;
    keys.push_back({std::string(def.name), CurrentVersion(def, now)});
  }
  return {{"statistics", StatisticsJson(store_.ReadStatistics(call.account.id, keys))}};
}

// Stores nothing. The client reports the values it believes it has, and the reply either confirms
// them or fails with the held value, from which the client can correct itself.
json BackendService::UpdateStatistics(Call& call) {
  auto list = call.body.find("statistics");
  if (list == call.body.end() || !list->is_array() || list->empty() || list->size() > kMaxStatisticsPerCall) {
    BadRequest("statistics must be a list of 1 to 10 {name, value}");
  }
  const std::int64_t now = clock_.NowSeconds();
  std::vector<StatisticValue> updates;
  for (const auto& item : *list) {
    if (!item.is_object()) BadRequest("statistics must be a list of {name, value}");
    const auto name = RequireString(item, "name", 64);
    const auto* def = FindStatistic(name);
    if (def == nullptr) throw ApiError(http::status::bad_request, "UnknownStatistic", "no such statistic: " + name);
    // The version comes from the server's clock, not from the client, so an update cannot refer to
    // an earlier period.
    updates.push_back({name, CurrentVersion(*def, now), RequireInt(item, "value", 0, kMaxStatisticValue)});
  }
  // The server writes the statistics itself from the games it recorded (a win adds one); an
  // update is only accepted as a confirmation of the value it holds.
  for (const auto& u : updates) {
    // Stays 0 if the store has no value for this version, as after a reset. With 5 held, 5 is
    // confirmed, 4 fails as StatisticDecrease and 6 as StatisticNotEarned. The first mismatch ends
    // the whole request.
    std::int64_t held = 0;
    for (const auto& v : store_.ReadStatistics(call.account.id, {{u.name, u.version}})) held = v.value;
    if (u.value < held) {
      throw ApiError(http::status::conflict, "StatisticDecrease", u.name + " never goes down", json{{"value", held}});
    }
    if (u.value > held) {
      throw ApiError(http::status::conflict, "StatisticNotEarned",
                     u.name + " grows only by recorded games (one game adds at most 1)", json{{"value", held}});
    }
  }
  return {{"statistics", StatisticsJson(updates)}};
}

namespace {

// The board a leaderboard request names: its statistic, and "current" or "previous" version.
BoardId RequestedBoard(const json& body, const Account& account, std::int64_t now, json& meta) {
  const auto& def = RequireStatistic(body);
  const auto which = OptionalString(body, "version", 16).value_or("current");
  if (which != "current" && which != "previous") BadRequest("version must be current or previous");
  // The previous board is the version just before the current one: if the current is 12, it is 11.
  // A statistic that never resets has a single version, so asking for its previous one is refused.
  std::int64_t version = CurrentVersion(def, now);
  if (which == "previous") {
    if (def.reset == ResetPeriod::Never) BadRequest(std::string(def.name) + " never resets, so it has no previous version");
    --version;
  }
  // Always the end of the current period, even when the previous board was asked for; null if
  // there is no next reset.
  const auto next = NextReset(def, now);
  // Assigns the whole object, so callers must add "entries" after this function has run, not
  // before.
  meta = {{"statistic", def.name}, {"version", version}, {"nextReset", next ? json(*next) : json(nullptr)}};
  return BoardId{account.title, std::string(def.name), version};
}

}  // namespace

json BackendService::LeaderboardTop(Call& call) {
  json out;
  const BoardId board = RequestedBoard(call.body, call.account, clock_.NowSeconds(), out);
  // The numbers are the lowest and highest accepted value and the default: 1 to 100 rows, and 10
  // if the client does not say.
  const auto count = OptionalInt(call.body, "maxResults", 1, kMaxLeaderboardRows, 10);
  const auto start = OptionalInt(call.body, "startPosition", 0, kMaxLeaderboardStart, 0);
  out["entries"] = RowsJson(store_.LeaderboardTop(board, start, count));
  return out;
}

json BackendService::LeaderboardAround(Call& call) {
  json out;
  const BoardId board = RequestedBoard(call.body, call.account, clock_.NowSeconds(), out);
  const auto count = OptionalInt(call.body, "maxResults", 1, kMaxLeaderboardRows, 10);
  out["entries"] = RowsJson(store_.LeaderboardAround(board, call.account.id, count));
  return out;
}

json BackendService::LeaderboardFriends(Call& call) {
  json out;
  const BoardId board = RequestedBoard(call.body, call.account, clock_.NowSeconds(), out);
  // This board takes no maxResults; one in the body is ignored.
  out["entries"] = RowsJson(store_.LeaderboardOfFriends(board, call.account.id));
  return out;
}

// --- friends --------------------------------------------------------------------------------

json BackendService::ListFriends(Call& call) {
  json friends = json::array();
  for (const auto& f : store_.ListFriends(call.account.id)) {
    friends.push_back(
        {{"accountId", f.accountId}, {"displayName", f.displayName}, {"avatarUrl", f.avatarUrl}, {"addedAt", f.addedAt}});
  }
  return {{"friends", friends}};
}

json BackendService::AddFriend(Call& call) {
  const auto friendId = RequireString(call.body, "friendAccountId", 16);
  if (!IsAccountId(friendId)) BadRequest("friendAccountId is not an account id");
  // The store decides every outcome, including the limit and a friend who is the caller. Each case
  // returns or throws, so none falls into the next.
  switch (store_.AddFriend(call.account.id, friendId, options_.maxFriends, clock_.NowSeconds())) {
    case FriendStatus::Added:
      return {{"added", true}};
    case FriendStatus::AlreadyFriends:
      throw ApiError(http::status::conflict, "AlreadyFriends", "this account is already a friend");
    case FriendStatus::NotFound:
      throw ApiError(http::status::not_found, "AccountNotFound", "no such account");
    case FriendStatus::Self:
      throw ApiError(http::status::bad_request, "CannotAddSelf", "an account cannot be its own friend");
    case FriendStatus::LimitReached:
      throw ApiError(http::status::conflict, "FriendLimit",
                     "an account has at most " + std::to_string(options_.maxFriends) + " friends");
  }
  // Reached only with a status the switch does not list. As a StoreError it is logged and answered
  // with a 503.
  throw StoreError("unknown friend outcome");
}

// A friend code is the short code of an account (NewFriendCode), as the profile window shows
// it ("7KQ2-MX9P"); blanks and dashes are ignored and letters may be small.
json BackendService::AddFriendByCode(Call& call) {
  // Room for 40 bytes, more than the code needs, because separators are dropped only afterwards:
  // "7KQ2-MX9P" is looked up as "7KQ2MX9P".
  const auto typed = RequireString(call.body, "code", 40);
  const auto code = ParseFriendCode(typed);
  if (!code) {
    throw ApiError(http::status::bad_request, "InvalidFriendCode",
                   "a friend code is " + std::to_string(kFriendCodeLength) + " letters and digits");
  }
  // The search stays within the caller's title, so a code from another title is reported as not
  // found.
  const auto found = store_.FindAccountByFriendCode(call.account.title, *code);
  if (!found) throw ApiError(http::status::not_found, "FriendCodeNotFound", "no player has this friend code");
  // Builds the body a client would have sent to /friends/add, so both ways of adding share the
  // same checks and errors. AddFriend throws when it fails, so the name and id are added only to a
  // successful answer.
  const json body{{"friendAccountId", found->id}};
  Call add{body, call.account};
  json answer = AddFriend(add);
  answer["accountId"] = found->id;
  answer["displayName"] = found->displayName;
  return answer;
}

json BackendService::RemoveFriend(Call& call) {
  const auto friendId = RequireString(call.body, "friendAccountId", 16);
  if (!IsAccountId(friendId)) BadRequest("friendAccountId is not an account id");
  // The store's result goes out as it is; removing an account that is not a friend is no error on
  // this level.
  return {{"removed", store_.RemoveFriend(call.account.id, friendId)}};
}

// --- title data and news --------------------------------------------------------------------

json BackendService::TitleData(Call& call) {
  const auto keys = OptionalStringList(call.body, "keys", 100, IsDataKey);
  json data = json::object();
  for (const auto& [k, v] : store_.ReadTitleData(call.account.title)) {
    if (keys && std::find(keys->begin(), keys->end(), k) == keys->end()) continue;
    data[k] = v;
  }
  return {{"data", data}};
}

json BackendService::TitleNews(Call& call) {
  const auto count = OptionalInt(call.body, "count", 1, kMaxNews, 10);
  json news = json::array();
  // The cast cannot change the value, since count was held to 1 to 100.
  for (const auto& n : store_.ListNews(call.account.title, static_cast<std::size_t>(count))) {
    news.push_back({{"newsId", n.id}, {"title", n.headline}, {"body", n.body}, {"timestamp", n.createdAt}});
  }
  return {{"news", news}};
}

// --- voice ------------------------------------------------------------------------------------

json BackendService::VoiceToken(Call& call) {
  const auto room = RequireString(call.body, "room", kMaxVoiceRoomBytes);
  if (room.empty() || !IsPlainText(room)) BadRequest("room must be 1 to 64 bytes without control characters");
  // Voice needs both a signer and a view of the rooms' members. Both pointers may be null and must
  // be checked before they are used below; the two failures share one code and differ in their
  // message.
  if (!voiceSigner_) throw ApiError(http::status::service_unavailable, "VoiceUnavailable", "this server has no voice chat");
  if (!membership_)
    throw ApiError(http::status::service_unavailable, "VoiceUnavailable", "the room service does not run in this process");
  if (!membership_->IsMember(call.account.id, room))
    throw ApiError(http::status::forbidden, "NotInRoom", "voice tokens are only for members of the room");
  // The token is bound to the account, the title and the room, so it is issued only after
  // membership is confirmed. It expires kVoiceTokenSeconds from now.
  const VoiceClaims claims{call.account.id, call.account.title, room, clock_.NowSeconds() + kVoiceTokenSeconds};
  const std::string token = voiceSigner_->Issue(claims);
  // The session key is derived from this very token, so the two belong together and a new token
  // has to be used with the key sent beside it.
  json answer = {{"token", token},
                 {"expiresAt", claims.expiresAt},
                 {"sessionKey", voice::KeyToHex(voiceSigner_->SessionKeyOf(token))}};
  // A port of 0 means there is no relay to announce; the client then gets a token and key but
  // neither a port nor a WebSocket path.
  if (voiceRelayPort_ != 0) {
    answer["relayPort"] = voiceRelayPort_;
    // The relay of this process also takes its datagrams over a WebSocket on this port.
    answer["webSocketPath"] = voice::kWebSocketPath;
  }
  return answer;
}

}  // namespace zindle::server
