#pragma once
// The small shared vocabulary of the game model: where a card is played from, what kind of pile
// it is dropped on, and whose seat a player is on this device. The numbers are stored in saved
// games and room messages, so they never change.
#include <memory>
#include <string_view>
#include <vector>

namespace zindle {

enum class CardDragSourceType { None = 0, Hand = 1, DiscardPile = 2, StockPile = 3 };
enum class CellType { DiscardPile = 0, BuildPile = 1 };
enum class PlayerType { LocalPlayer = 0, Opponent = 1 };

// The room's game state, as the room manager keeps it.
enum class NetGameStates { None = 0, JoinedGame = 1, GameStarted = 2, GameOver = 3 };

// How an effect clip over a build pile plays.
enum class AnimationLoopMode { Once = 0, Loop = 1 };

std::string_view EnumName(CardDragSourceType v);
std::string_view EnumName(CellType v);
std::string_view EnumName(PlayerType v);

class Card;
class Player;
using CardPtr = std::shared_ptr<Card>;
using CardList = std::vector<CardPtr>;
using PlayerPtr = std::shared_ptr<Player>;

}  // namespace zindle
