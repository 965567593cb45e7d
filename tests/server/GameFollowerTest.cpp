// The room's copy of a game judging what the members report: honest moves and hashes keep the
// game trusted, and each kind of false report leaves it uncredited.
#include "server/rooms/GameFollower.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/GameStateHash.h"
#include "game/NetMoveMessage.h"
#include "game/Player.h"
#include "game/ZindleGame.h"
#include "online/NetEvents.h"
#include "online/NetPayload.h"

namespace zindle::server {
namespace {

// Encodes the value as the room receives it and copies the bytes with an explicit length, so zero
// bytes inside the payload survive.
std::string Payload(NetEvents code, const Value& v) {
  const auto byte = static_cast<std::uint8_t>(code);
  const Bytes b = NetPayload::Encode(byte, v);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// A dealt two-seat game of two people (accounts AAAA and BBBB); actor 1 is the host.
class Follow : public ::testing::Test {
 public:
  // The second argument comes back as the title of the finished game's record.
  GameFollower follower{"room", "zindle-main"};
  // The JSON that seats, cards and moves are built from. A test that edits it has to send the
  // instance again, or the follower still judges by the earlier deal.
  ordered_json dealt;
  const GameFollower::Sender host{1, "AAAA", true};
  const GameFollower::Sender guest{2, "BBBB", false};
  // Tells the follower which accounts count as present: any id but these two, such as CCCC, is
  // outside the room.
  GameFollower::ActiveAccount active = [](const std::string& a) { return a == "AAAA" || a == "BBBB"; };

  // Also called by hand between cases, so it has to work on a follower that has already seen
  // games: it deals anew, sends the instance, then the turn.
  void SetUp() override {
    ZindleGame game(2, 5, PlayModes::OnlinePrivate, false, 1);
    game.CreateOnlineGame();
    dealt = game.ToJson(SerialForm::Message);
    const char* accounts[] = {"AAAA", "BBBB"};
    for (int i = 0; i < 2; ++i) {
      // Both seats become people whose account ids match the two senders; the record later names
      // the seats by these ids.
      dealt["_players"][i]["_isAI"] = false;
      dealt["_players"][i]["_playerProfile"]["_backendID"] = accounts[i];
    }
    Send(host, NetEvents::SEND_GAME_INSTANCE, NetPayload::FromJson(dealt));
    Send(host, NetEvents::SET_TURN, Value(std::int32_t{0}));
    ASSERT_TRUE(follower.Trusted()) << follower.Refusal();
  }
  // Returns a record only for the event that ends the game, and nothing for other events.
  std::optional<OnlineGameRecord> Send(const GameFollower::Sender& s, NetEvents code, const Value& v) {
    return follower.OnEvent(s, static_cast<std::uint8_t>(code), Payload(code, v), active, 1000);
  }
  // Seat 0 as dealt, with `edit` applied to its JSON.
  PlayerPtr Seat0(const std::function<void(ordered_json&)>& edit) {
    // Works on a copy, so the edit never reaches the dealt game.
    ordered_json seat = dealt["_players"][0];
    edit(seat);
    return Player::FromJson(seat, SerialForm::Message);
  }
  CardPtr HandCard(int i) { return Seat0([](ordered_json&) {})->Hand()[static_cast<std::size_t>(i)]; }
  // Seat 0 moves its first hand card to discard pile 0, reporting `after` as its seat.
  Value Discard(const PlayerPtr& after) {
    // The card is always taken from the seat as dealt, while the reported seat is the caller's, so
    // a test can falsify one and keep the other honest.
    NetMoveMessage m(0, after, CellType::DiscardPile, 0, CardDragSourceType::Hand, HandCard(0));
    return NetPayload::FromJson(m.ToJson());
  }
  PlayerPtr HonestDiscard() {
    return Seat0([](ordered_json& s) {
      // The card is copied to the pile before it leaves the hand; the other way round, index 0
      // would already be the next card.
      s["discardPileStackOne"] = ordered_json::array({s["hand"][0]});
      s["hand"].erase(0);
    });
  }
};

TEST_F(Follow, HonestDiscardAndTheCopysHashKeepTheGameTrusted) {
  Send(host, NetEvents::ON_VALID_DROP, Discard(HonestDiscard()));
  EXPECT_TRUE(follower.Trusted()) << follower.Refusal();
  // The copy after the move is what every member's copy is: the seat as reported.
  auto copy = ZindleGame::FromJson(dealt, SerialForm::Message);
  copy->SyncCurPlayerIndexAfterReconnect(0);
  copy->OnSyncPlayer(HonestDiscard(), false);
  ordered_json hash{{"playerID", 0}, {"hash", GameStateHash::ToText(GameStateHash::Of(*copy))}};
  Send(host, NetEvents::ON_GAME_STATE_HASH, NetPayload::FromJson(hash));
  EXPECT_TRUE(follower.Trusted()) << follower.Refusal();
  // Only the hash report counts here; the move before it adds nothing.
  EXPECT_EQ(follower.HashesChecked(), 1);
}

TEST_F(Follow, FalseReportsLeaveTheGameUncredited) {
  struct Case {
    const char* name;
    std::function<void(Follow&)> lie;
  };
  const std::vector<Case> cases = {
      {"a seat whose stock pile emptied without a move",
       [](Follow& t) {
         // The discard itself is honest, so the emptied stock pile is the only lie.
         auto after = t.Seat0([](ordered_json& s) {
           s["discardPileStackOne"] = ordered_json::array({s["hand"][0]});
           s["hand"].erase(0);
           s["stockPile"] = ordered_json::array();
         });
         // An empty stock pile would mean a win, so no record may come out of this move.
         EXPECT_FALSE(t.Send(t.host, NetEvents::ON_VALID_DROP, t.Discard(after)));
       }},
      {"a move for a seat the sender does not hold",
       [](Follow& t) { t.Send(t.guest, NetEvents::ON_VALID_DROP, t.Discard(t.HonestDiscard())); }},
      {"a card the seat does not have",
       [](Follow& t) {
         // The other seat's card.
         const CardPtr foreign = Player::FromJson(t.dealt["_players"][1], SerialForm::Message)->Hand()[0];
         NetMoveMessage m(0, t.HonestDiscard(), CellType::DiscardPile, 0, CardDragSourceType::Hand, foreign);
         t.Send(t.host, NetEvents::ON_VALID_DROP, NetPayload::FromJson(m.ToJson()));
       }},
      {"a state hash that is not the copy's",
       [](Follow& t) {
         // Has the 16 characters of a real hash text, so it fails by its value and not by its
         // length.
         t.Send(t.host, NetEvents::ON_GAME_STATE_HASH,
                NetPayload::FromJson(ordered_json{{"playerID", 0}, {"hash", "0123456789abcdef"}}));
       }},
      {"an end the copy does not show",
       [](Follow& t) { t.Send(t.guest, NetEvents::ON_STOCK_PILE_COMPLETE, Value()); }},
      {"a draw past a full hand", [](Follow& t) { t.Send(t.host, NetEvents::ON_CARD_ADDED_TO_HAND, Value(std::int32_t{1})); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new instance makes the same follower trust again; without it, each case would pass on the
    // distrust left by the one before.
    SetUp();
    c.lie(*this);
    EXPECT_FALSE(follower.Trusted());
    EXPECT_FALSE(follower.Following());
    EXPECT_FALSE(follower.Refusal().empty());
    // Nothing more is judged or credited for that game.
    EXPECT_FALSE(Send(host, NetEvents::ON_VALID_DROP, Discard(HonestDiscard())));
  }
}

TEST_F(Follow, TheMoveThatEmptiesAStockPileEndsTheGameWithOneRecord) {
  // Seat 0 keeps a single stock card, a 1 taken from the deck.
  auto& deck = dealt["deck"]["_cards"];
  auto one = std::find_if(deck.begin(), deck.end(), [](const ordered_json& c) { return c["_rank"] == 1; });
  ASSERT_NE(one, deck.end());
  // Copied before the erase, which invalidates the iterator; the card then leaves the deck so that
  // it exists only once.
  dealt["_players"][0]["stockPile"] = ordered_json::array({*one});
  deck.erase(one);
  Send(host, NetEvents::SEND_GAME_INSTANCE, NetPayload::FromJson(dealt));
  Send(host, NetEvents::SET_TURN, Value(std::int32_t{0}));
  const CardPtr card = Seat0([](ordered_json&) {})->StockPile().back();
  // Only the stock pile differs from the dealt seat, since the card goes from there straight to
  // the build pile.
  NetMoveMessage m(0, Seat0([](ordered_json& s) { s["stockPile"] = ordered_json::array(); }), CellType::BuildPile, 2,
                   CardDragSourceType::StockPile, card);
  const Value move = NetPayload::FromJson(m.ToJson());

  auto record = Send(host, NetEvents::ON_VALID_DROP, move);
  ASSERT_TRUE(record) << follower.Refusal();
  EXPECT_EQ(record->title, "zindle-main");
  // Still the 5 the game was made with, although the edited pile held one card.
  EXPECT_EQ(record->stockSize, 5);
  ASSERT_EQ(record->seats.size(), 2u);
  EXPECT_EQ(record->seats[0].accountId, "AAAA");
  EXPECT_TRUE(record->seats[0].won);
  EXPECT_EQ(record->seats[1].accountId, "BBBB");
  EXPECT_FALSE(record->seats[1].won);
  // No member reported a hash in this test, so the text does not depend on such a report.
  EXPECT_EQ(record->agreedStateHash.size(), 16u);
  // The end told again, or the move sent again, makes no second record.
  EXPECT_FALSE(Send(host, NetEvents::ON_STOCK_PILE_COMPLETE, Value()));
  // A repeat after the end is ignored, not judged as a false move, so trust remains.
  EXPECT_FALSE(Send(host, NetEvents::ON_VALID_DROP, move));
  EXPECT_TRUE(follower.Trusted());
}

TEST_F(Follow, AnInstanceNamingAnAccountOutsideTheRoomIsNotFollowed) {
  dealt["_players"][1]["_playerProfile"]["_backendID"] = "CCCC";
  Send(host, NetEvents::SEND_GAME_INSTANCE, NetPayload::FromJson(dealt));
  EXPECT_FALSE(follower.Trusted());
  // The refused instance counts too: one from SetUp and this one make 2.
  EXPECT_EQ(follower.GamesSeen(), 2);
}

}  // namespace
}  // namespace zindle::server
