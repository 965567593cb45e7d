#pragma once
// Opens the store the settings name: SQLite in the data folder by default, PostgreSQL when a
// postgresql:// address is given; its leaderboards answered from memory (RankedStore).
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "server/backend/Store.h"

namespace zindle::server {

struct StoreSettings {
  std::filesystem::path dataDir;
  std::string dbUrl;             // empty: SQLite file backend.sqlite3 in dataDir
  std::string dbSchema = "zindle";  // PostgreSQL schema that holds the tables
  std::size_t connections = 4;
};

std::unique_ptr<Store> OpenStore(const StoreSettings& settings);

}  // namespace zindle::server
