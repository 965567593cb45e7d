/*
 * Shares the list of rooms among several nodes through two PostgreSQL tables, while the Room
 * objects themselves stay in local_, the in-memory directory of this node. A new room must win its
 * name in the database before it enters local_; lookups return a local room as a pointer and a
 * remote one as a node id and address. Calls borrow a pooled connection through Use, which bounds
 * the wait and turns failures into false. A heartbeat thread, started by SetUrl, keeps this node's
 * row fresh, removes nodes that fell silent and publishes its rooms again if its own row was
 * removed. Clear ends that thread before it takes the node out.
 */
#include "server/rooms/PgRoomDirectory.h"

#include <pqxx/pqxx>

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zindle::server {

namespace {

// How long past the statement time limit a call still waits for the database's answer (its own
// cancellation included) before its connection is taken for lost.
constexpr std::chrono::milliseconds kAnswerGrace{1000};

// The primary key is what makes a name unique within a space across all nodes. Deleting a node's
// row takes its rooms along through the cascade, and the created sequence gives one order of age
// for the rooms of all nodes.
const char* kTables = R"sql(
CREATE TABLE IF NOT EXISTS room_nodes(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  region TEXT NOT NULL,
  url TEXT NOT NULL DEFAULT '',
  last_seen TIMESTAMPTZ NOT NULL DEFAULT now());
CREATE TABLE IF NOT EXISTS room_directory(
  space TEXT NOT NULL,
  name TEXT NOT NULL,
  node TEXT NOT NULL REFERENCES room_nodes(id) ON DELETE CASCADE,
  created BIGSERIAL,
  members INTEGER NOT NULL,
  max_members INTEGER NOT NULL,
  open BOOLEAN NOT NULL,
  visible BOOLEAN NOT NULL,
  lobby TEXT NOT NULL,
  PRIMARY KEY(space, name));
CREATE INDEX IF NOT EXISTS room_directory_by_age ON room_directory(space, created);
CREATE INDEX IF NOT EXISTS room_directory_by_node ON room_directory(node);
)sql";

// Eight random bytes become 16 hex digits. Each directory object draws its own id, so a restarted
// node does not take over the rows of its earlier run.
std::string RandomId() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the node id");
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Lobby properties as JSON: values are opaque bytes, so they travel in hex.
std::string EncodeLobby(const online::Properties& p) {
  static const char* digits = "0123456789abcdef";
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [k, v] : p) {
    std::string hex;
    for (unsigned char c : v) {
      hex.push_back(digits[c >> 4]);
      hex.push_back(digits[c & 15]);
    }
    j[k] = hex;
  }
  // Property names are not hex coded, so one that is not valid UTF-8 gets replacement characters
  // here instead of making dump throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Undoes EncodeLobby: "4a" becomes 4 * 16 + 10 = 74. Text that does not parse gives empty
// properties without an exception, and values that are not strings are left out. The digits must
// be lower case, as EncodeLobby writes them.
online::Properties DecodeLobby(const std::string& text) {
  online::Properties out;
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (const auto& [k, v] : j.items()) {
    if (!v.is_string()) continue;
    const std::string hex = v.get<std::string>();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    out[k] = bytes;
  }
  return out;
}

// Every filter entry must be present with the same bytes; an empty filter matches any lobby.
bool Matches(const online::Properties& lobby, const online::Properties& filter) {
  for (const auto& [key, value] : filter) {
    auto it = lobby.find(key);
    if (it == lobby.end() || it->second != value) return false;
  }
  return true;
}

// Text parameters travel as C strings; a key with a NUL could stand for another one.
bool Storable(const RoomKey& key) {
  return key.space.find('\0') == std::string::npos && key.name.find('\0') == std::string::npos;
}

// The database's own time limit ends a statement that runs or waits too long; these limits end
// the client's wait when the link itself goes quiet: the connection attempt (connect_timeout, in
// whole seconds, 2 at least), data the peer never acknowledges (tcp_user_timeout), and an idle
// connection whose peer is gone (keepalives). Settings the address already names are kept.
std::string WithClientLimits(const std::string& url, std::chrono::milliseconds answer) {
  const long long ms = std::max<long long>(answer.count(), 1);
  // Rounded up to whole seconds, so 5500 ms gives 6. Both values are at least 1, because libpq
  // reads 0 in these settings as the system's default.
  const long long seconds = std::max<long long>((ms + 999) / 1000, 1);
  const std::pair<const char*, std::string> limits[] = {
      {"connect_timeout", std::to_string(std::max<long long>(seconds, 2))},
      {"keepalives", "1"},
      {"keepalives_idle", std::to_string(seconds)},
      {"keepalives_interval", "1"},
      {"keepalives_count", "3"},
      {"tcp_user_timeout", std::to_string(ms)},
  };
  // libpq takes either a URI, whose parameters follow '?' and '&', or a list of key=value words
  // parted by spaces. The additions must follow the form of the address.
  const bool uri = url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
  std::string out = url;
  for (const auto& [name, value] : limits) {
    if (url.find(std::string(name) + "=") != std::string::npos) continue;
    if (uri) {
      out += out.find('?') == std::string::npos ? '?' : '&';
    } else if (!out.empty()) {
      out += ' ';
    }
    out += std::string(name) + "=" + value;
  }
  return out;
}

// Opening the link is bounded by the client limits in the address; the watch, which needs a
// socket, bounds the two settings made after it. Throws when the database cannot be reached or
// answers too late.
std::unique_ptr<pqxx::connection> Connect(const PgDirectorySettings& s, QueryWatchdog& watchdog) {
  auto c = std::make_unique<pqxx::connection>(WithClientLimits(s.url, watchdog.Limit()));
  auto watch = watchdog.Watch(c->sock());
  // The statements name their tables without a schema, so each connection has to be pointed at the
  // configured one.
  c->set_variable("search_path", c->quote_name(s.schema));
  // PostgreSQL takes 0 as no time limit at all, hence the minimum of 1 ms.
  c->set_variable("statement_timeout", std::to_string(std::max<std::int64_t>(s.queryTimeout.count(), 1)));
  // A true result means the watchdog has already ended the wait on this socket, so the connection
  // cannot be handed out even though the calls returned.
  if (watch.Release()) throw pqxx::broken_connection("the database did not answer in time");
  return c;
}

}  // namespace

struct PgRoomDirectory::Connection {
  std::unique_ptr<pqxx::connection> c;
};

// Throws std::runtime_error when the database cannot be reached or set up, so a constructed
// directory has its tables and its node row. expiry_ is kept as text, such as "15000
// milliseconds", because the statements cast it to an interval.
PgRoomDirectory::PgRoomDirectory(PgDirectorySettings settings)
    : settings_(std::move(settings)),
      nodeId_(RandomId()),
      expiry_(std::to_string(settings_.expiry.count()) + " milliseconds"),
      local_(settings_.maxRooms),
      watchdog_(std::make_unique<QueryWatchdog>(settings_.queryTimeout + kAnswerGrace)) {
  try {
    auto conn = std::make_unique<Connection>(Connection{Connect(settings_, *watchdog_)});
    auto watch = watchdog_->Watch(conn->c->sock());
    pqxx::work tx(*conn->c);
    // Nodes that start together take turns here, since concurrent CREATE IF NOT EXISTS statements
    // can still collide in PostgreSQL. The lock belongs to the transaction and ends with it.
    tx.exec("SELECT pg_advisory_xact_lock(7306143)");
    tx.exec("CREATE SCHEMA IF NOT EXISTS " + tx.quote_name(settings_.schema));
    tx.exec(kTables);
    // The row starts with an empty url. Other nodes pass over this node's rooms until SetUrl fills
    // it in.
    tx.exec_params("INSERT INTO room_nodes(id, name, region) VALUES ($1, $2, $3)", nodeId_, settings_.node,
                   settings_.region);
    tx.commit();
    if (watch.Release()) throw std::runtime_error("no answer in time");
    idle_.push_back(std::move(conn));
    while (idle_.size() < settings_.connections) idle_.push_back(std::make_unique<Connection>(Connection{Connect(settings_, *watchdog_)}));
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the room directory in PostgreSQL: ") + e.what());
  }
}

// The heartbeat thread uses this object's members and must be joined before they are destroyed;
// Clear does that and may have run before.
PgRoomDirectory::~PgRoomDirectory() { Clear(); }

// Runs f on a connection that no other thread holds and returns whether f completed. The pool
// mutex is not held while f runs, so slow statements do not block each other. Failures are logged
// with `what` and do not escape as long as they derive from std::exception. After a lost pooled
// connection f can run a second time, so it has to start its results afresh.
template <class F>
bool PgRoomDirectory::Use(const char* what, F&& f) const {
  // At least one connection is kept for reuse, even with a setting of 0.
  const std::size_t kMaxIdle = std::max<std::size_t>(settings_.connections, 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::unique_ptr<Connection> conn;
    {
      std::lock_guard lock(poolMutex_);
      if (!idle_.empty()) {
        conn = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    bool late = false;   // the answer did not come in time: the link is no good now
    bool fresh = false;  // the connection was made for this attempt
    try {
      // An empty pool does not make the caller wait: a further connection is opened, and on return
      // it is kept only if the pool has room. The setting thus limits idle connections, not those
      // in use.
      if (!conn || !conn->c || !conn->c->is_open()) {
        fresh = true;
        conn = std::make_unique<Connection>(Connection{Connect(settings_, *watchdog_)});
      }
      auto watch = watchdog_->Watch(conn->c->sock());
      try {
        f(*conn->c);
      } catch (...) {
        // Asked before the exception travels on, because only the watch can tell a wait it ended
        // itself from a link that broke by other means.
        late = watch.Release();
        throw;
      }
      if (watch.Release()) {
        // The answer came as the socket was shut down: the call stands, the connection goes.
        conn.reset();
        return true;
      }
    } catch (const std::exception& e) {
      if (late) {
        // Trying again would wait as long once more on a link that is no good now.
        std::cerr << "zindle-server: room directory (" << what << "): no answer within "
                  << watchdog_->Limit().count() << " ms; the connection is given up\n";
        return false;
      }
      // Losing a pooled connection is expected after a database restart, so the first such loss is
      // retried without a log line.
      if (dynamic_cast<const pqxx::broken_connection*>(&e)) {
        if (attempt == 1 || fresh) std::cerr << "zindle-server: room directory (" << what << "): " << e.what() << "\n";
        if (fresh) return false;  // a new connection failed: the database cannot be reached now
        continue;  // a pooled connection that was lost meanwhile is dropped; the next attempt makes a new one
      }
      std::cerr << "zindle-server: room directory (" << what << "): " << e.what() << "\n";
      // An error in a statement leaves the link usable: f's transaction object was destroyed, and
      // so rolled back, while the exception left f. The connection can go back to the pool.
      if (conn && conn->c && conn->c->is_open()) {
        std::lock_guard lock(poolMutex_);
        if (idle_.size() < kMaxIdle) idle_.push_back(std::move(conn));
      }
      return false;
    }
    std::lock_guard lock(poolMutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(conn));
    return true;
  }
  // Reached when both attempts drew pooled connections that looked open and were then lost.
  return false;
}

// Makes this node's rooms reachable for the others and starts the heartbeat. The thread is started
// once, and not at all after StopHeartbeat.
void PgRoomDirectory::SetUrl(const std::string& url) {
  Use("register", [&](pqxx::connection& c) {
    pqxx::work tx(c);
    tx.exec_params("UPDATE room_nodes SET url = $2, last_seen = now() WHERE id = $1", nodeId_, url);
    tx.commit();
  });
  std::lock_guard lock(beatMutex_);
  if (heartbeat_.joinable() || stop_) return;
  url_ = url;
  heartbeat_ = std::thread([this] {
    // The thread keeps a connection of its own, outside the pool, and opens a new one on the next
    // beat after a failure.
    std::unique_ptr<pqxx::connection> conn;
    std::unique_lock held(beatMutex_);
    while (!stop_) {
      // The mutex covers only stop_ and the wait, so StopHeartbeat need not wait for the database
      // to set its flag. url_ can be read without it, being written before the thread starts and
      // not after.
      held.unlock();
      try {
        if (!conn || !conn->is_open()) conn = Connect(settings_, *watchdog_);
        auto watch = watchdog_->Watch(conn->sock());
        pqxx::work tx(*conn);
        auto beat = tx.exec_params("UPDATE room_nodes SET last_seen = now() WHERE id = $1", nodeId_);
        std::vector<RoomKey> published;
        // No row updated means another node's sweep removed this one as expired, and the cascade
        // took its rooms too. Both are put back in the same transaction.
        if (beat.affected_rows() == 0) published = Reregister(tx);
        // Nodes that stopped beating go, and their rooms with them.
        tx.exec_params("DELETE FROM room_nodes WHERE last_seen < now() - $1::interval", expiry_);
        tx.commit();
        // The commit went through, but the watchdog shut the socket down, so the next beat needs a
        // new connection.
        if (watch.Release()) conn.reset();
        if (beat.affected_rows() == 0) {
          std::cerr << "zindle-server: this room node was taken for gone by the directory (its heartbeats did not "
                       "reach it in time); registered again with "
                    << published.size() << " of its rooms\n";
        }
        // A room that closed while it was being published again must not stay listed.
        for (const RoomKey& key : published) {
          // Remove may have run after Reregister copied the listings but before the commit made
          // the new row visible. Its own DELETE then found nothing, and this one has to take the
          // row out.
          if (!local_.Find(key).local) {
            Use("remove", [&](pqxx::connection& c) {
              pqxx::work again(c);
              again.exec_params("DELETE FROM room_directory WHERE space = $1 AND name = $2 AND node = $3", key.space,
                                key.name, nodeId_);
              again.commit();
            });
          }
        }
      } catch (const std::exception& e) {
        conn.reset();  // a wait the watchdog ended shows here as a lost connection
        std::cerr << "zindle-server: room directory heartbeat: " << e.what() << "\n";
      }
      held.lock();
      // Sleeps one heartbeat interval with the mutex released; the predicate ends the wait at once
      // on stop and ignores spurious wakeups.
      beatWake_.wait_for(held, settings_.heartbeat, [this] { return stop_; });
    }
  });
}

// Runs inside the caller's transaction, so nothing it writes counts before the caller commits.
// Returns the keys whose rows were really inserted. Those rows draw new created numbers, so the
// rooms now rank as younger than the ones that stayed listed.
std::vector<RoomKey> PgRoomDirectory::Reregister(pqxx::transaction_base& tx) const {
  tx.exec_params("INSERT INTO room_nodes(id, name, region, url) VALUES ($1, $2, $3, $4) ON CONFLICT (id) DO UPDATE "
                 "SET last_seen = now()",
                 nodeId_, settings_.node, settings_.region, url_);
  // A name another node's room took meanwhile stays with that room; this node's room of that
  // name is then found on this node only.
  std::vector<RoomKey> published;
  for (const RoomListing& listing : local_.Listings()) {
    if (!Storable(listing.key)) continue;
    auto r = tx.exec_params(
        "INSERT INTO room_directory(space, name, node, members, max_members, open, visible, lobby) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (space, name) DO NOTHING",
        listing.key.space, listing.key.name, nodeId_, static_cast<int>(listing.members),
        static_cast<int>(listing.maxMembers), listing.open, listing.visible, EncodeLobby(listing.lobbyProperties));
    // A name conflict inserts nothing and reports 0 rows.
    if (r.affected_rows() == 1) published.push_back(listing.key);
  }
  return published;
}

void PgRoomDirectory::StopHeartbeat() {
  {
    // Setting the flag under the mutex keeps the wakeup from falling between the thread's check of
    // stop_ and its wait.
    std::lock_guard lock(beatMutex_);
    stop_ = true;
  }
  beatWake_.notify_all();
  // Joined without the mutex, which the thread must take again before it can see the flag. A
  // second call finds nothing to join.
  if (heartbeat_.joinable()) heartbeat_.join();
}

// The database decides first, since only it sees the names of all nodes; local_ follows once the
// row is committed. The caller's listing gets its created number from local_, not from the table.
AddOutcome PgRoomDirectory::Add(std::shared_ptr<Room> room, RoomListing& listing) {
  // A name the table cannot hold is reported as taken, before anything is stored.
  if (!Storable(listing.key)) return AddOutcome::NameTaken;
  // Spares the database a call when this node is full. local_.Add checks again, because other
  // threads can add rooms in between.
  if (local_.RoomCount() >= settings_.maxRooms) return AddOutcome::Full;
  bool inserted = false;
  const bool ok = Use("add", [&](pqxx::connection& c) {
    pqxx::work tx(c);
    // A row left by a node that stopped beating does not hold the name.
    tx.exec_params(
        "DELETE FROM room_directory d USING room_nodes n WHERE d.space = $1 AND d.name = $2 AND d.node = n.id "
        "AND n.last_seen < now() - $3::interval",
        listing.key.space, listing.key.name, expiry_);
    auto r = tx.exec_params(
        "INSERT INTO room_directory(space, name, node, members, max_members, open, visible, lobby) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (space, name) DO NOTHING RETURNING created",
        listing.key.space, listing.key.name, nodeId_, static_cast<int>(listing.members),
        static_cast<int>(listing.maxMembers), listing.open, listing.visible, EncodeLobby(listing.lobbyProperties));
    tx.commit();
    // RETURNING yields a row only for a real insert, so an empty result means the name is held by
    // another room. The flag is set after the commit, and a failed commit leaves it false.
    inserted = !r.empty();
  });
  if (!ok) return AddOutcome::Unavailable;  // no answer from the database: no room can be made now
  if (!inserted) return AddOutcome::NameTaken;
  const AddOutcome outcome = local_.Add(std::move(room), listing);
  // The row is already visible to other nodes but has no room behind it, for instance when another
  // thread took the last place; it is withdrawn.
  if (outcome != AddOutcome::Added) {
    Use("add", [&](pqxx::connection& c) {
      pqxx::work tx(c);
      tx.exec_params("DELETE FROM room_directory WHERE space = $1 AND name = $2 AND node = $3", listing.key.space,
                     listing.key.name, nodeId_);
      tx.commit();
    });
  }
  return outcome;
}

// A room on this node is found without asking the database. Otherwise the result names the hosting
// node, is empty when no live node has the room, or has unavailable set when the database gave no
// answer.
RoomLocation PgRoomDirectory::Find(const RoomKey& key) const {
  RoomLocation here = local_.Find(key);
  if (here.local || !Storable(key)) return here;
  RoomLocation out;
  // The lambda may replace the whole of out; unavailable is assigned after Use returns and so is
  // not overwritten.
  out.unavailable = !Use("find", [&](pqxx::connection& c) {
    pqxx::nontransaction tx(c);
    auto r = tx.exec_params(
        "SELECT n.id, n.url FROM room_directory d JOIN room_nodes n ON n.id = d.node "
        "WHERE d.space = $1 AND d.name = $2 AND n.id <> $3 AND n.url <> '' AND n.last_seen >= now() - $4::interval",
        key.space, key.name, nodeId_, expiry_);
    // The query leaves out this node's own rows, as local_ has just said the room is not here, and
    // nodes without an address, to which no client could be sent.
    if (!r.empty()) out = RoomLocation{nullptr, r[0][0].as<std::string>(), r[0][1].as<std::string>()};
  });
  return out;
}

// An empty list means that no room fits, while std::nullopt means that the database could not be
// asked. Unlike Find, it takes this node's rooms from the table too, so that age is compared
// across all nodes.
std::optional<std::vector<RoomLocation>> PgRoomDirectory::JoinCandidates(const std::string& space,
                                                                         const online::Properties& filter,
                                                                         std::uint8_t maxMembers,
                                                                         std::size_t limit) const {
  std::vector<RoomLocation> out;
  if (space.find('\0') != std::string::npos) return out;
  const bool answered = Use("join-random", [&](pqxx::connection& c) {
    out.clear();  // a second attempt on a new connection starts over
    pqxx::nontransaction tx(c);
    // Oldest first across the nodes; the lobby filter is applied here, so read a few more.
    auto r = tx.exec_params(
        "SELECT d.name, n.id, n.url, d.lobby FROM room_directory d JOIN room_nodes n ON n.id = d.node "
        "WHERE d.space = $1 AND d.open AND d.visible AND d.members < d.max_members "
        "AND ($2 = 0 OR d.max_members = $2) AND (n.id = $3 OR n.url <> '') AND n.last_seen >= now() - $4::interval "
        "ORDER BY d.created LIMIT $5",
        space, static_cast<int>(maxMembers), nodeId_, expiry_, static_cast<long long>(limit * 8 + 16));
    // With a limit of 5 the query reads up to 5 * 8 + 16 = 56 rows, and the lobby filter picks at
    // most 5 of them. Rooms beyond those rows are not considered.
    for (const auto& row : r) {
      if (out.size() >= limit) break;
      if (!Matches(DecodeLobby(row[3].as<std::string>()), filter)) continue;
      const std::string node = row[1].as<std::string>();
      if (node == nodeId_) {
        // The row can outlive the room for a moment, as Remove clears local_ first; such a row is
        // passed over.
        RoomLocation here = local_.Find(RoomKey{space, row[0].as<std::string>()});
        if (here.local) out.push_back(std::move(here));
      } else {
        out.push_back(RoomLocation{nullptr, node, row[2].as<std::string>(), row[0].as<std::string>()});
      }
    }
  });
  if (!answered) return std::nullopt;
  return out;
}

// Unlike JoinCandidates it also shows full and closed rooms and those of nodes without an address,
// as long as they are visible. A database failure gives an empty list and a log line.
std::vector<online::RoomSummary> PgRoomDirectory::List(const std::string& space, std::size_t limit) const {
  std::vector<online::RoomSummary> out;
  if (space.find('\0') != std::string::npos) return out;
  Use("list", [&](pqxx::connection& c) {
    pqxx::nontransaction tx(c);
    auto r = tx.exec_params(
        "SELECT d.name, d.members, d.max_members, d.open, d.lobby FROM room_directory d JOIN room_nodes n "
        "ON n.id = d.node WHERE d.space = $1 AND d.visible AND n.last_seen >= now() - $2::interval "
        "ORDER BY d.created LIMIT $3",
        space, expiry_, static_cast<long long>(limit));
    for (const auto& row : r) {
      out.push_back(online::RoomSummary{row[0].as<std::string>(), static_cast<std::uint8_t>(row[1].as<int>()),
                                        static_cast<std::uint8_t>(row[2].as<int>()), row[3].as<bool>(),
                                        DecodeLobby(row[4].as<std::string>())});
    }
  });
  return out;
}

// local_ is brought up to date even when the database fails; the shared row then stays behind
// until a later update succeeds. The node condition protects a row of the same name that another
// node has taken meanwhile.
void PgRoomDirectory::Update(const Room* room, const RoomListing& listing) {
  if (local_.Find(listing.key).local.get() != room) return;
  local_.Update(room, listing);
  Use("update", [&](pqxx::connection& c) {
    pqxx::work tx(c);
    tx.exec_params(
        "UPDATE room_directory SET members = $4, max_members = $5, open = $6, visible = $7, lobby = $8 "
        "WHERE space = $1 AND name = $2 AND node = $3",
        listing.key.space, listing.key.name, nodeId_, static_cast<int>(listing.members),
        static_cast<int>(listing.maxMembers), listing.open, listing.visible, EncodeLobby(listing.lobbyProperties));
    tx.commit();
  });
}

void PgRoomDirectory::Remove(const Room* room, const RoomKey& key) {
  if (local_.Find(key).local.get() != room) return;
  // local_ must lose the room before the row is deleted. If the heartbeat publishes the row again
  // in between, either the DELETE below finds it or the heartbeat's later check sees the room
  // gone.
  local_.Remove(room, key);
  Use("remove", [&](pqxx::connection& c) {
    pqxx::work tx(c);
    tx.exec_params("DELETE FROM room_directory WHERE space = $1 AND name = $2 AND node = $3", key.space, key.name,
                   nodeId_);
    tx.commit();
  });
}

// Counts the rooms of this node only, the same number Add holds against maxRooms.
std::size_t PgRoomDirectory::RoomCount() const { return local_.RoomCount(); }

void PgRoomDirectory::Clear() {
  // A heartbeat still running would find the node's row missing and register it again, so the
  // thread ends before the row goes. It is not started again afterwards.
  StopHeartbeat();
  local_.Clear();
  // The node leaves the directory, and its rooms with it.
  Use("leave", [&](pqxx::connection& c) {
    pqxx::work tx(c);
    tx.exec_params("DELETE FROM room_nodes WHERE id = $1", nodeId_);
    tx.commit();
  });
}

}  // namespace zindle::server
