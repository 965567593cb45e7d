#pragma once
// OfflineLedger: what the player did with coins and games while an online build had no network
// (wheel spins, undos, offline games with their start and end), kept on the device with the time
// of each. The next login sends it to the backend, which accepts what its rules allow for the
// time that passed and answers the balance the device then shows; the ledger is emptied then.
#include <cstdint>
#include <nlohmann/json.hpp>

namespace zindle {

class OfflineLedger {
 public:
  static constexpr const char* KEY = "offlineEvents";
  static constexpr const char* OPEN_GAME_KEY = "offlineOpenGame";
  static constexpr std::size_t kMaxEvents = 500;

  static void RecordSpin(bool paid, std::int64_t at);
  static void RecordUndo(std::int64_t at);
  // A game's start is kept until its end makes one event of the two.
  static void RecordGameStart(int stockSize, bool restored, std::int64_t at);
  static void RecordGameEnd(bool won, std::int64_t at);

  // The events in the form the backend reads ({"kind": ..., ...}), oldest first.
  static nlohmann::json Events();
  static bool Empty();
  static void Clear();

  // Unix seconds now.
  static std::int64_t Now();

 private:
  static void Append(nlohmann::json event);
};

}  // namespace zindle
