#include "server/backend/StoreFactory.h"

#include "server/backend/PgStore.h"
#include "server/backend/RankedStore.h"
#include "server/backend/SqliteStore.h"

namespace zindle::server {

std::unique_ptr<Store> OpenStore(const StoreSettings& settings) {
  if (settings.dbUrl.empty()) {
    std::error_code ec;
    if (std::filesystem::create_directories(settings.dataDir, ec)) {
      // A new data folder is its owner's alone: it holds the players' data and the ticket secret.
      std::filesystem::permissions(settings.dataDir, std::filesystem::perms::owner_all, ec);
    }
    if (ec) throw StoreError("cannot create the data folder " + settings.dataDir.string() + ": " + ec.message());
    return std::make_unique<RankedStore>(
        std::make_unique<SqliteStore>(settings.dataDir / "backend.sqlite3", settings.connections));
  }
  if (settings.dbUrl.rfind("postgresql://", 0) != 0 && settings.dbUrl.rfind("postgres://", 0) != 0) {
    // Not echoed back: the text may hold a password.
    throw StoreError("--db must be a postgresql:// address");
  }
  return std::make_unique<RankedStore>(std::make_unique<PgStore>(settings.dbUrl, settings.dbSchema, settings.connections));
}

}  // namespace zindle::server
