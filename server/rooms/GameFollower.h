#pragma once
// The room's own copy of the game its members play, so that the result the backend credits is the
// server's and not a device's word. It is built from the same events the members see: the game
// instance the host sends, the turn announcements, the moves with the mover's seat, the draws and
// the deck and build-pile syncs, applied with the rules library (no timers: nothing here waits).
// Every report is judged against the copy before it is applied: a move must come from the member
// who holds the seat whose turn it is (the host for computer seats and seats left by their
// member), take a card the seat really has from where it says, land where the rules allow, and
// leave the seat as the copy says it must be; a deck sync may only take back completed build
// piles; every state hash a member reports must be the copy's. The first report that fails
// makes the game untrusted: it is followed no further and never credited (the reason is logged).
// When a stock pile empties in the copy, the game is over and its record is ready.
//
// One follower per room, touched on the room's strand only. What it holds is one game (bounded by
// the service's payload limits and the card count checked on load); each event costs a pass over
// at most a few hundred cards.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/backend/GameResults.h"

namespace zindle {
class ZindleGame;
}

namespace zindle::server {

class GameFollower {
 public:
  struct Sender {
    std::uint32_t actor = 0;
    std::string accountId;  // the ticket-bound account of the member
    bool isMaster = false;
  };
  // Whether the account holds an active seat of the room.
  using ActiveAccount = std::function<bool(const std::string& accountId)>;

  // `roomName` names the room in the log; `title` is the backend title of the room's members.
  GameFollower(std::string roomName, std::string title);
  ~GameFollower();
  GameFollower(const GameFollower&) = delete;
  GameFollower& operator=(const GameFollower&) = delete;

  // One game event raised in the room (codes up to 199), in room order. `now` is Unix seconds.
  // Returns the record of a trusted game that this event ended (once per game).
  std::optional<OnlineGameRecord> OnEvent(const Sender& sender, std::uint8_t code, const std::string& payload,
                                          const ActiveAccount& active, double now);

  bool Following() const { return game_ != nullptr; }
  bool Trusted() const { return trusted_; }
  const std::string& Refusal() const { return refusal_; }
  int GamesSeen() const { return gameNumber_; }
  int HashesChecked() const { return hashesChecked_; }

 private:
  struct Applied;
  void LoadInstance(const Sender& sender, const std::string& payload, const ActiveAccount& active, double now);
  void ApplyMove(const Sender& sender, const std::string& payload, const ActiveAccount& active);
  void ApplyDraw(const Sender& sender, const std::string& payload, const ActiveAccount& active);
  void ApplyDeck(const Sender& sender, const std::string& payload, const ActiveAccount& active);
  void ApplyBuildPiles(const Sender& sender, const std::string& payload, const ActiveAccount& active);
  void CheckHash(const Sender& sender, const std::string& payload);
  // Whether `sender` may report for seat `seatId`.
  bool Controls(const Sender& sender, int seatId, const ActiveAccount& active) const;
  // Every card of the game, each exactly once.
  bool CardsConserved() const;
  void Refuse(const Sender& sender, const std::string& why);
  std::optional<OnlineGameRecord> Finish(double now);

  std::string roomName_;
  std::string title_;
  std::string idPrefix_;
  int gameNumber_ = 0;
  std::shared_ptr<ZindleGame> game_;
  std::vector<int> cardIds_;  // sorted, of the game as dealt
  std::vector<std::string> seatAccounts_;  // by seat id; empty for a computer seat
  bool trusted_ = false;
  bool over_ = false;
  std::string refusal_;
  int hashesChecked_ = 0;
  int moves_ = 0;
  double startedAt_ = 0;
};

}  // namespace zindle::server
