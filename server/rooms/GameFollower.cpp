/*
 * Replays a room's game on a copy of its own from the events the members send, and gives a result
 * record only if the copy could follow them to the end. OnEvent is the way in: the host's game
 * instance makes LoadInstance build the copy, later moves, draws and syncs are checked against it
 * and applied, and state hashes are compared with it. An event that does not fit goes to Refuse,
 * which drops the copy, so what follows is ignored until a new instance comes. A move that empties
 * a stock pile sets over_, and Finish then writes the record.
 */
#include "server/rooms/GameFollower.h"

#include <algorithm>
#include <iostream>
#include <random>

#include "game/Deck.h"
#include "game/GameStateHash.h"
#include "game/NetBuildPilesSyncMessage.h"
#include "game/NetMoveMessage.h"
#include "game/Player.h"
#include "game/ZindleGame.h"
#include "online/NetEvents.h"
#include "online/NetPayload.h"

namespace zindle::server {

namespace {

// A dealt game holds a few decks at most; anything larger is not a game of this kind.
constexpr std::size_t kMaxCards = 1000;

std::optional<Value> DecodePayload(std::uint8_t code, const std::string& payload) {
  auto decoded = NetPayload::Decode(code, ByteView(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
  if (!decoded) return std::nullopt;
  return *decoded;
}

std::optional<ordered_json> JsonOf(std::uint8_t code, const std::string& payload) {
  auto value = DecodePayload(code, payload);
  if (!value) return std::nullopt;
  return NetPayload::ToJson(*value);
}

// Both bounds are included. An unreadable payload, a value that is no integer and one out of range
// all give the same empty answer, so callers have one failure to test: for 4 seats the range 0 to
// 3 lets 3 through and stops 4.
std::optional<int> IntOf(std::uint8_t code, const std::string& payload, int min, int max) {
  auto value = DecodePayload(code, payload);
  if (!value) return std::nullopt;
  auto n = value->AsInt32();
  if (!n || *n < min || *n > max) return std::nullopt;
  return *n;
}

// A null card becomes -1 and keeps its place, so a missing card shows up as a difference instead
// of shifting the ones after it.
std::vector<int> Ids(const CardList& cards) {
  std::vector<int> ids;
  ids.reserve(cards.size());
  for (const auto& c : cards) ids.push_back(c ? c->uniqueID() : -1);
  return ids;
}

// For comparisons where order does not count: the cards 7, 2 and the cards 2, 7 both give 2, 7.
std::vector<int> SortedIds(const CardList& cards) {
  auto ids = Ids(cards);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The same pile, card by card, with the values the build piles carry.
bool SamePile(const CardList& a, const CardList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A null card matches nothing, not even another null. The rank is compared as well as the id
    // because a wild card's rank is set by the pile it lands on, so the same card can carry
    // different values.
    if (!a[i] || !b[i] || a[i]->uniqueID() != b[i]->uniqueID() || a[i]->rank() != b[i]->rank()) return false;
  }
  return true;
}

// Two draws fill the upper and lower half of a 64-bit number. The prefix is drawn once per
// follower; the game number put after it tells that follower's games apart.
std::string RandomPrefix() {
  std::random_device rd;
  const std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  return "room-" + GameStateHash::ToText(v);
}

}  // namespace

GameFollower::GameFollower(std::string roomName, std::string title)
    : roomName_(std::move(roomName)), title_(std::move(title)), idPrefix_(RandomPrefix()) {}

GameFollower::~GameFollower() = default;

// Does nothing without a game, so the first refusal's reason stands, and LoadInstance sets the
// refusal fields itself while it has no copy yet. Callers must return right after this call,
// because game_ is null from here on.
void GameFollower::Refuse(const Sender& sender, const std::string& why) {
  if (!game_) return;
  trusted_ = false;
  refusal_ = "actor " + std::to_string(sender.actor) + ": " + why;
  std::cerr << "zindle-server: rooms: game " << idPrefix_ << "-" << gameNumber_ << " of room " << roomName_
            << " is not credited: " << refusal_ << "\n";
  game_.reset();  // followed no further
}

// Decides whether a member may act for a seat. The seat's own account always may; the host may too
// when the seat has no account, is played by the computer, or its account is no longer active.
// With the account still active in a person's seat, even the host is turned away.
bool GameFollower::Controls(const Sender& sender, int seatId, const ActiveAccount& active) const {
  if (!game_ || seatId < 0 || seatId >= static_cast<int>(seatAccounts_.size())) return false;
  const auto seat = game_->FindPlayerWithID(seatId);
  if (!seat) return false;
  const std::string& account = seatAccounts_[static_cast<std::size_t>(seatId)];
  if (!account.empty() && sender.accountId == account) return true;
  // The host plays the computer seats, and the seats whose member is gone.
  return sender.isMaster && (account.empty() || seat->isAI() || !active(account));
}

// Compares the sorted ids of all cards in the copy with those LoadInstance stored, so a lost,
// added or doubled card is noticed wherever it lies: 1, 2, 3 at the start and 1, 2, 2 now do not
// match.
bool GameFollower::CardsConserved() const {
  std::vector<int> ids;
  ids.reserve(cardIds_.size());
  game_->ForEachCard([&](const CardPtr& c) { ids.push_back(c ? c->uniqueID() : -1); });
  std::sort(ids.begin(), ids.end());
  return ids == cardIds_;
}

// Gives a record only for the move that ends a game; every other path returns nothing, refusals
// included. The caller learns of a refusal through the follower's state, not through this result.
std::optional<OnlineGameRecord> GameFollower::OnEvent(const Sender& sender, std::uint8_t code, const std::string& payload,
                                                      const ActiveAccount& active, double now) {
  if (code > kLastGameEventCode) return std::nullopt;
  try {
    switch (static_cast<NetEvents>(code)) {
      // Handled ahead of the test for a running game, since this event is what creates one. An
      // instance from anyone but the host is passed over without a refusal.
      case NetEvents::SEND_GAME_INSTANCE:
        if (sender.isMaster) LoadInstance(sender, payload, active, now);
        return std::nullopt;
      case NetEvents::ON_RESTART_GAME:
        return std::nullopt;
      default:
        break;
    }
    // Once a game is over its later events are passed over, so Finish runs once per game, and the
    // usual announcement of an empty stock pile after the last move never reaches the refusal
    // below.
    if (!game_ || over_) {
      return std::nullopt;
    }
    switch (static_cast<NetEvents>(code)) {
      case NetEvents::SET_TURN: {
        // The members take turns from the host only.
        if (!sender.isMaster) break;
        auto i = IntOf(code, payload, 0, game_->totalPlayers() - 1);
        // Refuse returns nothing, so the comma runs it first and then hands back the empty result.
        if (!i) return Refuse(sender, "a turn announcement that names no seat"), std::nullopt;
        game_->SyncCurPlayerIndexAfterReconnect(*i);
        break;
      }
      case NetEvents::ON_VALID_DROP:
        ApplyMove(sender, payload, active);
        // ApplyMove may have refused the move and dropped the copy, so game_ is tested before the
        // end is looked at.
        if (game_ && over_) return Finish(now);
        break;
      case NetEvents::ON_CARD_ADDED_TO_HAND:
        ApplyDraw(sender, payload, active);
        break;
      case NetEvents::SYNC_DECK:
        ApplyDeck(sender, payload, active);
        break;
      case NetEvents::SYNC_BUILD_PILES:
        ApplyBuildPiles(sender, payload, active);
        break;
      case NetEvents::ON_GAME_STATE_HASH:
        CheckHash(sender, payload);
        break;
      case NetEvents::ON_STOCK_PILE_COMPLETE:
        // The end comes from the copy; an end the copy does not show is a false claim.
        Refuse(sender, "claims the end of a game whose stock piles are not empty");
        break;
      default:
        // Turn beginnings and ends, pauses, profiles and repairs change nothing the result rests on.
        break;
    }
  } catch (const std::exception& e) {
    // The readers and the game's own methods may throw on odd content. Catching it here turns that
    // into a refusal of this game and keeps the exception from the caller.
    Refuse(sender, std::string("an event that does not read: ") + e.what());
  }
  return std::nullopt;
}

// Starts a new game from the host's instance, replacing the copy whether or not the last game
// ended. The number goes up even if the instance is then refused, so no two instances share a game
// id.
void GameFollower::LoadInstance(const Sender& sender, const std::string& payload, const ActiveAccount& active,
                                double now) {
  if (game_ && !over_) {
    std::cerr << "zindle-server: rooms: game " << idPrefix_ << "-" << gameNumber_ << " of room " << roomName_
              << " was not played to its end\n";
  }
  ++gameNumber_;
  game_.reset();
  over_ = false;
  trusted_ = true;
  refusal_.clear();
  hashesChecked_ = 0;
  moves_ = 0;
  startedAt_ = now;
  auto j = JsonOf(static_cast<std::uint8_t>(NetEvents::SEND_GAME_INSTANCE), payload);
  if (!j) {
    trusted_ = false;
    refusal_ = "the game instance does not read";
    return;
  }
  auto game = ZindleGame::FromJson(*j, SerialForm::Message);
  // The seat list must be as long as the announced player count, because later loops run to
  // totalPlayers() while seatAccounts_ is sized by the list.
  if (!game || game->players().size() < 2 || game->players().size() > 4 ||
      static_cast<int>(game->players().size()) != game->totalPlayers()) {
    trusted_ = false;
    refusal_ = "the game instance is not a game of 2-4 seats";
    return;
  }
  game_ = std::move(game);
  cardIds_.clear();
  game_->ForEachCard([&](const CardPtr& c) { cardIds_.push_back(c ? c->uniqueID() : -1); });
  // Sorting puts equal ids side by side, which the search for duplicates needs, and is the form
  // CardsConserved compares with. A null card was stored as -1 and so comes first: -1, 4, 9 is
  // refused by the test on the front.
  std::sort(cardIds_.begin(), cardIds_.end());
  if (cardIds_.size() > kMaxCards || std::adjacent_find(cardIds_.begin(), cardIds_.end()) != cardIds_.end() ||
      (!cardIds_.empty() && cardIds_.front() < 0)) {
    return Refuse(sender, "the game instance holds a card twice");
  }
  seatAccounts_.assign(game_->players().size(), std::string());
  for (const auto& p : game_->players()) {
    // Seat ids serve as indexes into seatAccounts_, so they must lie within it: with 3 seats, 0 to
    // 2.
    if (!p || p->id() < 0 || p->id() >= static_cast<int>(seatAccounts_.size())) {
      return Refuse(sender, "the game instance numbers its seats wrongly");
    }
    // An empty stock pile is refused at the start because it is the sign of a win: Finish looks
    // for the seat whose stock is empty.
    if (p->StockPile().size() > static_cast<std::size_t>(game_->StockPileCount()) + 1 ||
        p->StockPile().empty()) {
      return Refuse(sender, "a seat's stock pile is not the game's stock size");
    }
    const std::string& account = p->playerProfile().backendID();
    // The account stays empty for these seats, which Controls reads as a seat the host plays.
    if (p->isAI() || account.empty()) continue;
    // A person's seat belongs to a member of this room, each member one seat.
    if (!active(account)) return Refuse(sender, "a seat names an account that is not in the room");
    if (std::find(seatAccounts_.begin(), seatAccounts_.end(), account) != seatAccounts_.end()) {
      return Refuse(sender, "two seats name the same account");
    }
    seatAccounts_[static_cast<std::size_t>(p->id())] = account;
  }
}

// Checks a move in three steps: the right member moves for the seat whose turn it is, the card
// lies where the move says, and the seat as reported equals the seat worked out here. Only then
// does the copy change. A last count of the cards and the test for an empty stock pile follow.
void GameFollower::ApplyMove(const Sender& sender, const std::string& payload, const ActiveAccount& active) {
  auto j = JsonOf(static_cast<std::uint8_t>(NetEvents::ON_VALID_DROP), payload);
  if (!j) return Refuse(sender, "a move that does not read");
  const NetMoveMessage move = NetMoveMessage::FromJson(*j);
  const auto seat = game_->currentPlayer();
  if (!seat || move.playerID != seat->id()) return Refuse(sender, "a move out of its seat's turn");
  if (!Controls(sender, move.playerID, active)) return Refuse(sender, "a move for a seat the member does not hold");
  if (!move.card || !move.player || move.player->id() != seat->id()) return Refuse(sender, "a move without its card or seat");
  if (move.dropCellID < 0 || move.dropCellID >= ZindleGame::BUILDPILES) return Refuse(sender, "a move to no pile");
  const int id = move.card->uniqueID();

  // Where the card is in the copy, and the seat as the copy says it must be afterwards.
  CardList stock = seat->StockPile();
  CardList hand = seat->Hand();
  std::array<CardList, Player::DISCARDPILES> discards;
  for (int i = 0; i < Player::DISCARDPILES; ++i) discards[static_cast<std::size_t>(i)] = seat->DiscardPile(i);
  CardPtr card;
  switch (move.cardDragSourceType) {
    case CardDragSourceType::StockPile:
      // The top of a pile is its last card, and only that one may be played from the stock or a
      // discard pile, whereas a hand card may be taken from anywhere in the hand.
      if (!stock.empty() && stock.back()->uniqueID() == id) {
        card = stock.back();
        stock.pop_back();
      }
      break;
    case CardDragSourceType::Hand: {
      auto it = std::find_if(hand.begin(), hand.end(), [&](const CardPtr& c) { return c->uniqueID() == id; });
      if (it != hand.end()) {
        card = *it;
        hand.erase(it);
      }
      break;
    }
    case CardDragSourceType::DiscardPile:
      for (auto& pile : discards) {
        if (!pile.empty() && pile.back()->uniqueID() == id) {
          card = pile.back();
          pile.pop_back();
          break;
        }
      }
      break;
    case CardDragSourceType::None:
      break;
  }
  // Also reached when the move names no source, since the switch then finds no card.
  if (!card) return Refuse(sender, "a move of a card the seat does not have there");

  const bool buildPile = move.cardDropCellType == CellType::BuildPile;
  if (buildPile) {
    const CardList* pile = game_->GetBuildPile(move.dropCellID);
    if (!pile || pile->size() >= static_cast<std::size_t>(ZindleGame::BUILDPILEFULL)) {
      return Refuse(sender, "a card on a full build pile");
    }
    // An empty pile starts at 1, and a pile whose top has rank 4 takes a 5. A wild card passes
    // whatever the next rank is.
    const int next = pile->empty() ? 1 : pile->back()->rank() + 1;
    if (!card->isZindleCard() && card->rank() != next) return Refuse(sender, "a card the build pile does not take");
  } else {
    if (move.cardDragSourceType != CardDragSourceType::Hand) return Refuse(sender, "a discard that is not from the hand");
    // The discarded card goes on top of the expected pile, so the comparison below wants it there
    // in the reported seat.
    discards[static_cast<std::size_t>(move.dropCellID)].push_back(card);
  }

  // The seat the mover reports must be the copy's seat after the move.
  const Player& told = *move.player;
  if (told.playerProfile().backendID() != seat->playerProfile().backendID()) return Refuse(sender, "a move that renames its seat");
  if (Ids(told.StockPile()) != Ids(stock)) return Refuse(sender, "a stock pile the moves do not explain");
  // Stock and discard piles must match card by card, because their order decides what can be
  // played next. The hand is compared sorted, so a player who has rearranged it is not refused.
  if (SortedIds(told.Hand()) != SortedIds(hand)) return Refuse(sender, "a hand the moves do not explain");
  for (int i = 0; i < Player::DISCARDPILES; ++i) {
    if (Ids(told.DiscardPile(i)) != Ids(discards[static_cast<std::size_t>(i)])) {
      return Refuse(sender, "a discard pile the moves do not explain");
    }
  }

  // Applied as every member applies it: the reported seat takes the place of the old one, and a
  // build-pile card lands on its pile with the value a wild card takes there.
  game_->OnSyncPlayer(move.player, false);
  if (buildPile) {
    NetBuildPilesSyncMessage piles = game_->GetBuildPiles(game_->currentPlayerIndex());
    CardList& pile = piles.buildPiles[static_cast<std::size_t>(move.dropCellID)];
    CardPtr placed = move.card;
    // The card put on the pile is the object from the message, so its kind and, for an ordinary
    // card, its rank must equal those of the copy's card; the id alone would not show a changed
    // value. A wild card's rank is left out, as it is set anew just below.
    if (placed->isZindleCard() != card->isZindleCard() || (!card->isZindleCard() && placed->rank() != card->rank())) {
      return Refuse(sender, "a move that changes its card");
    }
    // The wild card takes the value the pile needs: 1 on an empty pile, 8 on a 7. Later moves and
    // SamePile read this rank.
    if (placed->isZindleCard()) placed->UpdateZindleCardValue(pile.empty() ? 1 : pile.back()->rank() + 1, false);
    pile.push_back(placed);
    game_->OnSyncBuildPiles(piles);
  }
  ++moves_;
  if (!CardsConserved()) return Refuse(sender, "a move after which the game's cards do not add up");
  // Set only after the card count holds, so a refused move cannot end the game. OnEvent sees the
  // flag and calls Finish.
  if (move.player->StockPile().empty()) over_ = true;
}

// The event carries only a count, no cards: the copy draws for itself, so its deck must be in the
// same order as the members' decks. This is why ApplyDeck refuses an unexplained reordering.
void GameFollower::ApplyDraw(const Sender& sender, const std::string& payload, const ActiveAccount& active) {
  auto n = IntOf(static_cast<std::uint8_t>(NetEvents::ON_CARD_ADDED_TO_HAND), payload, 0, ZindleGame::HANDCARDSSIZE);
  const auto seat = game_->currentPlayer();
  if (!n || !seat) return Refuse(sender, "a draw that names no count or no seat");
  if (!Controls(sender, seat->id(), active)) return Refuse(sender, "a draw for a seat the member does not hold");
  // If the hand limit were 5, a hand of 3 could take 2 more cards but not 3.
  if (seat->Hand().size() + static_cast<std::size_t>(*n) > static_cast<std::size_t>(ZindleGame::HANDCARDSSIZE)) {
    return Refuse(sender, "a draw past a full hand");
  }
  // The same cards every member's copy takes: the deck's front.
  if (auto cards = game_->GetCardsFromDeckForHand(*n, false)) seat->AddCardsToHand(*cards, false);
}

// Accepts a new deck only if it holds the old cards plus those of full build piles that went back.
// The pile's emptying comes as an event of its own, and ApplyBuildPiles counts all cards after it;
// no count is made here.
void GameFollower::ApplyDeck(const Sender& sender, const std::string& payload, const ActiveAccount& active) {
  bool seated = false;
  for (int i = 0; i < game_->totalPlayers(); ++i) seated = seated || Controls(sender, i, active);
  if (!seated) return Refuse(sender, "a deck sync from a member without a seat");
  auto j = JsonOf(static_cast<std::uint8_t>(NetEvents::SYNC_DECK), payload);
  if (!j) return Refuse(sender, "a deck that does not read");
  auto deck = Deck::FromJson(*j);
  const Deck* mine = game_->GetDeck();
  if (!deck || !mine) return Refuse(sender, "a deck that does not read");
  // A deck changes between members only when a completed build pile is shuffled back into it.
  std::vector<int> expected = SortedIds(mine->cards());
  bool returned = false;
  for (int i = 0; i < ZindleGame::BUILDPILES; ++i) {
    const CardList* pile = game_->GetBuildPile(i);
    if (!pile || pile->size() != static_cast<std::size_t>(ZindleGame::BUILDPILEFULL)) continue;
    // One card stands for the whole pile: if the first is in the new deck, all the pile's cards
    // are expected there. With deck 3, 9 and a full pile that begins with 5, a deck holding 5 must
    // hold 3, 9 and every card of that pile.
    const int first = pile->front()->uniqueID();
    const bool inNew = std::any_of(deck->cards().begin(), deck->cards().end(),
                                   [&](const CardPtr& c) { return c && c->uniqueID() == first; });
    if (!inNew) continue;
    for (const auto& c : *pile) expected.push_back(c->uniqueID());
    returned = true;
  }
  std::sort(expected.begin(), expected.end());
  if (SortedIds(deck->cards()) != expected) return Refuse(sender, "a deck with cards that cannot be in it");
  // With no pile returned the order must be unchanged too, since the next draws depend on it.
  // After a return any order is accepted, because the shuffle cannot be foretold.
  if (!returned && Ids(deck->cards()) != Ids(mine->cards())) return Refuse(sender, "a deck reordered without a reason");
  game_->OnSyncDeck(std::move(deck));
}

// Each pile must equal the copy's or be a full one that has been emptied. The deck sync has to
// come first: a pile counts as returned only when its first card is already in the copy's deck.
void GameFollower::ApplyBuildPiles(const Sender& sender, const std::string& payload, const ActiveAccount& active) {
  bool seated = false;
  for (int i = 0; i < game_->totalPlayers(); ++i) seated = seated || Controls(sender, i, active);
  if (!seated) return Refuse(sender, "a build-pile sync from a member without a seat");
  auto j = JsonOf(static_cast<std::uint8_t>(NetEvents::SYNC_BUILD_PILES), payload);
  if (!j) return Refuse(sender, "build piles that do not read");
  const NetBuildPilesSyncMessage told = NetBuildPilesSyncMessage::FromJson(*j);
  if (!told.tempDeck.empty()) return Refuse(sender, "build piles with cards in passing");
  const Deck* deck = game_->GetDeck();
  for (int i = 0; i < ZindleGame::BUILDPILES; ++i) {
    const CardList& mine = *game_->GetBuildPile(i);
    const CardList& theirs = told.buildPiles[static_cast<std::size_t>(i)];
    if (SamePile(mine, theirs)) continue;
    // Only a completed pile leaves, and only into the deck.
    const bool completed = mine.size() == static_cast<std::size_t>(ZindleGame::BUILDPILEFULL) && theirs.empty() && deck &&
                           std::any_of(deck->cards().begin(), deck->cards().end(), [&](const CardPtr& c) {
                             return c && c->uniqueID() == mine.front()->uniqueID();
                           });
    // One unexplained pile refuses the whole message before any pile is changed.
    if (!completed) return Refuse(sender, "build piles the moves do not explain");
  }
  game_->OnSyncBuildPiles(told);
  if (!CardsConserved()) return Refuse(sender, "build piles after which the game's cards do not add up");
}

// The hash is taken over the copy as it stands when the event arrives, so it agrees only if the
// events before it were applied in the sender's order. Agreement changes nothing but the count,
// which Finish logs.
void GameFollower::CheckHash(const Sender& sender, const std::string& payload) {
  auto j = JsonOf(static_cast<std::uint8_t>(NetEvents::ON_GAME_STATE_HASH), payload);
  if (!j || !j->is_object() || !j->contains("hash") || !(*j)["hash"].is_string()) {
    return Refuse(sender, "a state hash that does not read");
  }
  const std::string mine = GameStateHash::ToText(GameStateHash::Of(*game_));
  if ((*j)["hash"].get<std::string>() != mine) {
    return Refuse(sender, "a state hash " + (*j)["hash"].get<std::string>() + " that is not the room's copy " + mine);
  }
  ++hashesChecked_;
}

// Builds the record from the copy, one entry per seat in order of seat id. Nothing is reset here:
// over_ stays set until LoadInstance starts the next game.
std::optional<OnlineGameRecord> GameFollower::Finish(double now) {
  if (!trusted_) return std::nullopt;
  OnlineGameRecord record;
  record.gameId = idPrefix_ + "-" + std::to_string(gameNumber_);
  record.title = title_;
  record.stockSize = game_->StockPileCount();
  record.startedAt = static_cast<std::int64_t>(startedAt_);
  record.endedAt = static_cast<std::int64_t>(now);
  record.agreedStateHash = GameStateHash::ToText(GameStateHash::Of(*game_));
  int winner = -1;
  for (const auto& p : game_->players()) {
    // The winner is the seat with no stock left. If none were found, -1 would match no seat and
    // nobody would be marked as having won.
    if (p && p->StockPile().empty()) winner = p->id();
  }
  for (std::size_t i = 0; i < seatAccounts_.size(); ++i) {
    const auto seat = game_->FindPlayerWithID(static_cast<int>(i));
    OnlineSeatResult r;
    // A seat the computer played at the end (from the start, or since its member left) earns nothing.
    if (seat && !seat->isAI()) r.accountId = seatAccounts_[i];
    // Set for a computer's seat as well, so a game the computer wins shows a winning seat with an
    // empty account.
    r.won = static_cast<int>(i) == winner;
    record.seats.push_back(std::move(r));
  }
  std::cerr << "zindle-server: rooms: game " << record.gameId << " of room " << roomName_ << " ended after " << moves_
            << " moves and " << hashesChecked_ << " agreed state hashes; seat " << winner << " won\n";
  return record;
}

}  // namespace zindle::server
