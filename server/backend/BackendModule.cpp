/*
 * Turns the command line into either a running backend or a piece of operator work on the store.
 * For serving, the parsed options fill one settings object; Create then opens the store, adds the
 * titles asked for, loads the secret and hands the lot to a service object that owns the store and
 * lends it to the HTTP operations and the friends lists. For administration, the callback of a
 * subcommand opens a store of its own, works on it directly and reports a failure as a message
 * with exit code 1. Options are bound by reference to members of the module, so the module must
 * outlive parsing and the callbacks.
 */
#include "server/backend/BackendModule.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server/backend/BackendService.h"
#include "server/backend/StoreFactory.h"
#include "server/backend/TicketSecret.h"
#include "server/backend/Validation.h"

namespace zindle::server {

namespace {

// These limits count bytes, not characters, and the limit itself is still accepted: a value of
// 65536 bytes passes, one of 65537 is refused.
constexpr std::size_t kMaxTitleDataBytes = 64 * 1024;
constexpr std::size_t kMaxHeadlineBytes = 200;
constexpr std::size_t kMaxNewsBodyBytes = 10'000;

// What the serving options write into; the initial values stand where an option is not given. The
// operator commands do not read it, they have members of their own for the database and schema.
struct BackendSettings {
  std::string dbUrl;
  std::string dbSchema = "zindle";
  // Fractions are allowed; Create turns the hours into whole seconds and puts them in the options
  // as the ticket lifetime.
  double ticketHours = 24;
  std::vector<std::string> titles;
  BackendOptions options;
};

// The store's friends lists, for the room service of the same process.
class StoreFriends final : public FriendsSource {
 public:
  // Keeps a reference, so the store must outlive this object; RunningBackend sees to that by its
  // member order.
  explicit StoreFriends(Store& store) : store_(store) {}
  std::vector<std::string> FriendsOf(const std::string& accountId) const override {
    // Declared outside the try block so that the handler can empty it and the one return serves
    // both outcomes.
    std::vector<std::string> ids;
    try {
      for (auto& f : store_.ListFriends(accountId)) ids.push_back(std::move(f.accountId));
    } catch (const std::exception& e) {
      std::cerr << "zindle-server: friends list unavailable: " << e.what() << "\n";
      // A failure partway through the loop would leave some ids behind; the caller is promised an
      // empty list on a fault, not a partial one.
      ids.clear();
    }
    return ids;
  }

 private:
  Store& store_;
};

// Owns the store together with the two objects that use it by reference. Members are built in the
// order declared and destroyed in reverse, so store_ has to stay first: it exists before service_
// and friends_ take their references and goes after both are gone.
class RunningBackend final : public Service {
 public:
  RunningBackend(std::unique_ptr<Store> store, const WallClock& clock, TicketSigner signer, BackendOptions options)
      : store_(std::move(store)), service_(*store_, clock, std::move(signer), options), friends_(*store_) {}
  void Install(Router& router) override { service_.Install(router); }
  void Provide(ServiceLinks& links) const override {
    // The first service to offer friends lists wins. The pointer leads into this object, so it is
    // good only as long as this service lives.
    if (!links.friends) links.friends = &friends_;
  }
  void Link(const ServiceLinks& links) override {
    // Both values are passed on as they come, including null and 0 when no service of this process
    // provides them.
    service_.SetRoomMembership(links.membership);
    service_.SetVoiceRelayPort(links.voiceRelayPort);
  }
  // Lets Create finish the setup, which needs calls that the Service interface does not have.
  BackendService& service() { return service_; }

 private:
  std::unique_ptr<Store> store_;
  BackendService service_;
  StoreFriends friends_;
};

// An operator command's failure: the message is printed and the command exits with 1.
[[noreturn]] void Refuse(const std::string& message) {
  std::cerr << "zindle-server admin: " << message << "\n";
  // CLI::RuntimeError is a CLI::Error, which Command lets through untouched, so the message above
  // is printed once and the exit code stays 1.
  throw CLI::RuntimeError(1);
}

// Clients read these texts as JSON strings, which must be UTF-8.
void RequireUtf8(const std::string& text, const std::string& what) {
  // Building a JSON string does not check its bytes; dump() does, and with its default strict
  // handling throws type_error on invalid UTF-8. The text it produces is thrown away.
  try {
    (void)nlohmann::json(text).dump();
  } catch (const nlohmann::json::type_error&) {
    Refuse(what + " is not UTF-8 text");
  }
}

// The title a command acts on: the one named, or the only one there is.
std::string ResolveTitle(Store& store, const std::string& named) {
  // A named title must be well formed and present in the store; a wrong name is refused even when
  // the store has just one title to fall back on.
  if (!named.empty()) {
    if (!IsTitleId(named)) Refuse("a title id holds only A-Z a-z 0-9 _ -");
    if (!store.HasTitle(named)) Refuse("no title " + named + "; add it with: zindle-server admin add-title " + named);
    return named;
  }
  // Without a name the choice must be unambiguous: one title is taken, none or several are refused
  // with a hint. No return follows the last Refuse because it is declared noreturn.
  auto titles = store.ListTitles();
  if (titles.size() == 1) return titles.front();
  if (titles.empty()) Refuse("the store has no title yet; add one with: zindle-server admin add-title ID");
  Refuse("the store has several titles; name one with --title");
}

// Serving and administration use separate members here, so a --db given to one does not reach the
// other.
class BackendModule final : public ServiceModule {
 public:
  std::string_view Name() const override { return "backend"; }

  void AddOptions(CLI::App& app) override {
    app.add_option("--db", settings_.dbUrl, "store in PostgreSQL at this postgresql:// address instead of SQLite");
    app.add_option("--db-schema", settings_.dbSchema, "PostgreSQL schema for the tables")->capture_default_str();
    // The range runs from 36 seconds (0.01 h) to 30 days (720 h), so the lifetime in whole seconds
    // never becomes zero or negative.
    app.add_option("--ticket-hours", settings_.ticketHours, "hours a session ticket stays valid")
        ->check(CLI::Range(0.01, 24.0 * 30))
        ->capture_default_str();
    app.add_option("--title", settings_.titles, "make sure this title exists (repeatable)");
    // Has to be a reference: the parser writes through the bound addresses later, when this
    // function has returned, and Create reads the results from settings_.
    auto& o = settings_.options;
    app.add_option("--account-rate", o.perAccount.ratePerSecond, "requests per second per account (0: no limit)")
        ->capture_default_str();
    app.add_option("--account-burst", o.perAccount.burst, "requests an account may send at once")->capture_default_str();
    app.add_option("--login-rate-per-id", o.loginPerId.ratePerSecond, "logins per second per device id")
        ->capture_default_str();
    app.add_option("--login-burst-per-id", o.loginPerId.burst, "logins a device id may send at once")
        ->capture_default_str();
    app.add_option("--login-rate-per-address", o.loginPerAddress.ratePerSecond, "logins per second per address")
        ->capture_default_str();
    app.add_option("--login-burst-per-address", o.loginPerAddress.burst, "logins an address may send at once")
        ->capture_default_str();
    app.add_option("--public-url", o.publicUrl,
                   "the address clients reach this server at (http://host:port); avatar pictures over http are "
                   "accepted there only");
    auto& e = o.economy;
    app.add_option("--reward-ad-coins", e.rewardAdCoins, "coins for one watched rewarded video")
        ->check(CLI::Range(0, 100'000))
        ->capture_default_str();
    app.add_option("--rewarded-video-seconds", e.videoSeconds,
                   "shortest time from the start of a rewarded video to its reported end")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    // The bounds are given as 64-bit integers; the upper one is 30 * 86400 = 2592000 seconds.
    app.add_option("--free-spin-seconds", e.freeSpinIntervalSeconds, "time between two free spins of the wheel")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{30} * 86400))
        ->capture_default_str();
    app.add_option("--min-seconds-per-stock-card", e.minSecondsPerStockCard,
                   "shortest time per stock card a game can take")
        ->check(CLI::Range(0.0, 60.0))
        ->capture_default_str();
  }

  // Only registers the commands. Their bodies run after the command line is parsed, which is when
  // the bound members and ctx hold their values.
  void AddAdminCommands(CLI::App& admin, const AdminContext& ctx) override {
    admin.add_option("--db", adminDb_, "the PostgreSQL store (postgresql://...) instead of SQLite in --data");
    admin.add_option("--db-schema", adminSchema_, "PostgreSQL schema of the tables")->capture_default_str();

    auto* addTitle = admin.add_subcommand("add-title", "create a title");
    addTitle->add_option("ID", arg1_, "title id")->required();
    addTitle->callback(Command(ctx, [this](Store& store) {
      if (!IsTitleId(arg1_)) Refuse("a title id holds 1 to 32 of A-Z a-z 0-9 _ -");
      // Adding a title that is already there is reported but is no failure, so the command can be
      // repeated.
      std::cout << (store.AddTitle(arg1_, Now()) ? "added title " : "title exists: ") << arg1_ << "\n";
    }));

    admin.add_subcommand("list-titles", "list the titles")->callback(Command(ctx, [](Store& store) {
      for (const auto& t : store.ListTitles()) std::cout << t << "\n";
    }));

    auto* setData = admin.add_subcommand("set-title-data", "set one title-data value");
    setData->add_option("--title", title_, "title id (default: the only title)");
    setData->add_option("KEY", arg1_, "key")->required();
    setData->add_option("VALUE", arg2_, "value");
    setData->add_option("--file", file_, "read the value from this file instead");
    setData->callback(Command(ctx, [this](Store& store) {
      const std::string title = ResolveTitle(store, title_);
      if (!IsDataKey(arg1_)) Refuse("a key holds 1 to 64 of A-Z a-z 0-9 _ - .");
      std::string value = arg2_;
      // The file wins when both VALUE and --file are given; with neither, the value set is the
      // empty string.
      if (!file_.empty()) {
        std::ifstream in(file_, std::ios::binary);
        if (!in) Refuse("cannot read " + file_);
        std::stringstream text;
        // Copies the file byte for byte, including a newline at its end. An empty file gives an
        // empty value.
        text << in.rdbuf();
        value = text.str();
      }
      // Checked after the file was read, so the size and UTF-8 rules hold for both sources of the
      // value.
      if (value.size() > kMaxTitleDataBytes) Refuse("a title-data value holds at most 64 KiB");
      RequireUtf8(value, "the value");
      store.SetTitleData(title, arg1_, value, Now());
      std::cout << "set " << arg1_ << " in title " << title << "\n";
    }));

    auto* getData = admin.add_subcommand("get-title-data", "print the title data as JSON");
    getData->add_option("--title", title_, "title id (default: the only title)");
    getData->add_option("KEY", arg1_, "only this key");
    getData->callback(Command(ctx, [this](Store& store) {
      auto data = store.ReadTitleData(ResolveTitle(store, title_));
      nlohmann::json out = nlohmann::json::object();
      for (const auto& [k, v] : data) {
        // Without KEY all values are printed; a KEY that the title does not have gives an empty
        // object, not a failure.
        if (arg1_.empty() || k == arg1_) out[k] = v;
      }
      // Invalid UTF-8 in a stored value is printed as the replacement character; the default
      // handling would throw and print nothing.
      std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }));

    auto* delData = admin.add_subcommand("delete-title-data", "remove one title-data value");
    delData->add_option("--title", title_, "title id (default: the only title)");
    delData->add_option("KEY", arg1_, "key")->required();
    delData->callback(Command(ctx, [this](Store& store) {
      if (!store.DeleteTitleData(ResolveTitle(store, title_), arg1_)) Refuse("no such key: " + arg1_);
      std::cout << "deleted " << arg1_ << "\n";
    }));

    auto* addNews = admin.add_subcommand("add-news", "publish a news item");
    addNews->add_option("--title", title_, "title id (default: the only title)");
    addNews->add_option("TITLE", arg1_, "headline")->required();
    addNews->add_option("BODY", arg2_, "text")->required();
    addNews->callback(Command(ctx, [this](Store& store) {
      const std::string title = ResolveTitle(store, title_);
      // A required argument can still be an empty string, hence the lower bound. The body has no
      // such bound and may be empty.
      if (arg1_.empty() || arg1_.size() > kMaxHeadlineBytes) Refuse("a headline holds 1 to 200 bytes");
      if (arg2_.size() > kMaxNewsBodyBytes) Refuse("a news body holds at most 10000 bytes");
      RequireUtf8(arg1_, "the headline");
      RequireUtf8(arg2_, "the body");
      std::cout << "added news " << store.AddNews(title, arg1_, arg2_, Now()) << "\n";
    }));

    auto* listNews = admin.add_subcommand("list-news", "list news items, newest first");
    listNews->add_option("--title", title_, "title id (default: the only title)");
    listNews->add_option("--count", count_, "how many")->check(CLI::Range(1, 1000))->capture_default_str();
    listNews->callback(Command(ctx, [this](Store& store) {
      // The option's range of 1 to 1000 keeps this cast sound: a negative count would turn into a
      // huge unsigned one.
      for (const auto& n : store.ListNews(ResolveTitle(store, title_), static_cast<std::size_t>(count_))) {
        std::cout << n.id << "\t" << n.createdAt << "\t" << n.headline << "\n";
      }
    }));

    auto* delNews = admin.add_subcommand("delete-news", "withdraw a news item");
    delNews->add_option("--title", title_, "title id (default: the only title)");
    delNews->add_option("ID", id_, "news id")->required();
    delNews->callback(Command(ctx, [this](Store& store) {
      if (!store.DeleteNews(ResolveTitle(store, title_), id_)) Refuse("no such news item: " + std::to_string(id_));
      std::cout << "deleted news " << id_ << "\n";
    }));

    auto* show = admin.add_subcommand("show-account", "print an account with its balances and player data");
    show->add_option("ACCOUNT_ID", arg1_, "account id");
    show->add_option("--custom-id", arg2_, "find the account by its device id instead");
    show->add_option("--title", title_, "title of --custom-id (default: the only title)");
    show->callback(Command(ctx, [this](Store& store) {
      std::optional<Account> account;
      // The device id takes precedence when both are given. A title is resolved on this path
      // alone; an account id is looked up without one, so it works in a store with several titles.
      if (!arg2_.empty()) {
        account = store.FindOrCreateAccount(ResolveTitle(store, title_), arg2_, false, Now()).account;
      } else if (IsAccountId(arg1_)) {
        account = store.GetAccount(arg1_);
      } else {
        Refuse("name an account id (16 hex digits) or --custom-id");
      }
      if (!account) Refuse("no such account");
      nlohmann::json data = nlohmann::json::object();
      for (const auto& e : store.ReadPlayerData(account->id, false)) {
        data[e.key] = {{"value", e.value}, {"permission", e.permission == Permission::Public ? "public" : "private"}};
      }
      nlohmann::json out = {{"accountId", account->id},       {"titleId", account->title},
                            {"displayName", account->displayName}, {"avatarUrl", account->avatarUrl},
                            {"createdAt", account->createdAt},   {"virtualCurrency", store.Balances(account->id)},
                            {"playerData", data}};
      nlohmann::json ledger = nlohmann::json::array();
      for (const auto& l : store.ReadLedger(account->id, 20)) {
        ledger.push_back({{"at", l.at}, {"reason", l.reason}, {"delta", l.delta}, {"balance", l.balanceAfter}});
      }
      out["coinLedger"] = ledger;
      std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }));

    auto* grant = admin.add_subcommand("grant-coins", "add (or with a negative amount, take) coins, with a reason");
    grant->add_option("ACCOUNT_ID", arg1_, "account id")->required();
    grant->add_option("AMOUNT", id_, "coins")->required()->check(CLI::Range(-2'000'000'000LL, 2'000'000'000LL));
    grant->add_option("--reason", reason_, "why (kept in the account's coin ledger)")->capture_default_str();
    grant->callback(Command(ctx, [this](Store& store) {
      if (!IsAccountId(arg1_)) Refuse("name an account id (16 hex digits)");
      // The reason follows the rule for keys, so free text with spaces such as "lost purchase" is
      // refused.
      if (!IsIdempotencyKey(reason_)) Refuse("a reason holds 1 to 64 of A-Z a-z 0-9 _ - . :");
      const auto account = store.GetAccount(arg1_);
      if (!account) Refuse("no such account: " + arg1_);
      SystemWallClock clock;
      // Runs with the default economy rules, since the serving options are not parsed for an
      // operator command. The balance limit is the default too, and no serving option changes that
      // one.
      Economy economy(store, clock, EconomyRules{}, BackendOptions{}.maxBalance);
      try {
        const auto answer = economy.Grant(*account, id_, reason_);
        std::cout << "balance of " << arg1_ << ": " << answer["balance"].get<std::int64_t>() << "\n";
      } catch (const ApiError& e) {
        // Caught here so that the printed message carries the error's code in front of its text.
        Refuse(std::string(e.Code()) + ": " + e.what());
      }
    }));

    auto* hits = admin.add_subcommand("list-limit-hits", "accounts that ran into a daily ceiling");
    hits->add_option("--days", days_, "the last this many days (today counts as 1)")
        ->check(CLI::Range(1, 3660))
        ->capture_default_str();
    hits->callback(Command(ctx, [this](Store& store) {
      const std::int64_t today = Economy::DayOf(Now());
      // Today counts as the first day, hence the + 1: with today = 20000 and 7 days the list
      // starts at day 19994, with 1 day at 20000 itself.
      for (const auto& h : store.ListLimitHits(today - days_ + 1)) {
        std::cout << h.accountId << "\t" << h.kind << "\tday " << h.day << "\t" << h.count << " refused\tlast at "
                  << h.lastAt << "\n";
      }
    }));

    auto* del = admin.add_subcommand("delete-account", "remove an account and everything it owns");
    del->add_option("ACCOUNT_ID", arg1_, "account id")->required();
    del->callback(Command(ctx, [this](Store& store) {
      // A malformed id is refused before the store is asked, with the same message as an unknown
      // one.
      if (!IsAccountId(arg1_) || !store.DeleteAccount(arg1_)) Refuse("no such account: " + arg1_);
      std::cout << "deleted account " << arg1_ << "\n";
    }));
  }

  std::unique_ptr<Service> Create(const ServiceContext& ctx) override {
    // At least 2 is passed even when a single thread runs the io_context; an operator command
    // passes 1.
    auto store = OpenStore(StoreSettings{ctx.dataDir, settings_.dbUrl, settings_.dbSchema, std::max(ctx.threads, 2u)});
    for (const auto& t : settings_.titles) {
      if (!IsTitleId(t)) throw std::runtime_error("--title " + t + ": a title id holds 1 to 32 of A-Z a-z 0-9 _ -");
      // The result is ignored because a title that exists already is fine: the server can be
      // restarted with the same --title options.
      store->AddTitle(t, ctx.clock.NowSeconds());
    }
    // Read once and used for two signers, session tickets and voice tokens, so it must not be
    // moved into the first.
    const std::string secret = LoadTicketSecret(ctx.dataDir, ctx.secretFile);
    TicketSigner signer(secret);
    BackendOptions options = settings_.options;
    // Part seconds are cut off: 24 hours give 86400 seconds, 1.5 hours 5400.
    options.ticketLifetime = std::chrono::seconds(static_cast<std::int64_t>(settings_.ticketHours * 3600));
    // Must come before the store is moved into the backend below, which leaves this pointer null.
    // For PostgreSQL the address is not printed, as such an address can contain a password.
    std::cerr << "zindle-server: backend storing in " << store->Kind()
              << (settings_.dbUrl.empty() ? " in " + ctx.dataDir.string() : std::string()) << "\n";
    auto backend = std::make_unique<RunningBackend>(std::move(store), ctx.clock, std::move(signer), options);
    // Done before the service is returned, so voice tokens are enabled by the time its routes are
    // installed.
    backend->service().EnableVoiceTokens(VoiceTokenSigner(secret));
    return backend;
  }

 private:
  // Operator commands get no ServiceContext and so no shared clock; they read the system's.
  static std::int64_t Now() { return SystemWallClock().NowSeconds(); }

  // Wraps an operator command: opens the store, runs the command, turns failures into a message
  // and exit code 1.
  template <class F>
  std::function<void()> Command(const AdminContext& ctx, F body) {
    // The body is copied because the parameter is gone once Command returns. ctx is captured by
    // reference since its data directory is filled in only by parsing; the caller's AdminContext
    // must therefore live until the callback has run.
    return [this, &ctx, body]() {
      try {
        // Opened when the command runs rather than when it is registered, so the parsed --db and
        // --data apply and other command lines open no store here. It is closed when the block
        // ends.
        auto store = OpenStore(StoreSettings{ctx.dataDir, adminDb_, adminSchema_, 1});
        body(*store);
      } catch (const CLI::Error&) {
        // This handler has to stand before the next one: CLI::Error is itself a std::exception,
        // and a refusal already printed would be printed a second time.
        throw;
      } catch (const std::exception& e) {
        Refuse(e.what());
      }
    };
  }

  BackendSettings settings_;
  std::string adminDb_;
  std::string adminSchema_ = "zindle";
  // Shared by the subcommands, with a meaning that depends on the one that runs: arg1_ is a title
  // id, a key, a headline or an account id. A body may read only what its own options bind.
  std::string title_, arg1_, arg2_, file_;
  std::string reason_ = "support";
  int count_ = 20;
  int days_ = 7;
  // The news id for delete-news, the signed number of coins for grant-coins.
  std::int64_t id_ = 0;
};

}  // namespace

std::unique_ptr<ServiceModule> MakeBackendModule() { return std::make_unique<BackendModule>(); }

}  // namespace zindle::server
