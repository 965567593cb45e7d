#pragma once
// How another service of this process (the room service) hands the backend the result of an
// online game it followed to its end. The backend credits every seated account once per game:
// games played, XP, the win, the statistics and any coins the game moved; what the players' own
// devices report about online games is ignored.
#include <cstdint>
#include <string>
#include <vector>

namespace zindle::server {

struct OnlineSeatResult {
  std::string accountId;        // empty for a computer seat, which is skipped
  bool won = false;
  std::int64_t coinDelta = 0;   // coins this game moved for the seat (0 when none were at stake)
};

struct OnlineGameRecord {
  std::string gameId;           // unique per game, e.g. room name + game number; 1-64 of A-Z a-z 0-9 _ - . :
  std::string title;            // every account must belong to this title
  int stockSize = 0;
  std::int64_t startedAt = 0;   // Unix seconds
  std::int64_t endedAt = 0;
  std::string agreedStateHash;  // the final state hash every device reported
  std::vector<OnlineSeatResult> seats;
};

struct OnlineSeatOutcome {
  std::string accountId;
  bool recorded = false;
  std::string refusal;          // why not ("AlreadyRecorded", "AccountNotFound", "DailyLimit", ...)
  std::int64_t xp = 0, gamesPlayed = 0, winCount = 0, balance = 0;
};

class GameResultRecorder {
 public:
  virtual ~GameResultRecorder() = default;
  // Checks the record (one game id, 2-4 seats, at most one winner, a plausible length for its
  // stock size) and credits each seat; a repeat of a recorded game id changes nothing. Throws
  // std::invalid_argument for a record that fails the checks, StoreError when the store fails.
  virtual std::vector<OnlineSeatOutcome> RecordOnlineGame(const OnlineGameRecord& record) = 0;
};

// The backend of this process, set while it runs (null when the process runs no backend).
GameResultRecorder* ProcessGameResultRecorder();
void SetProcessGameResultRecorder(GameResultRecorder* recorder);

}  // namespace zindle::server
