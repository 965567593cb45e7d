#pragma once
// How the views of the table reach one another and the model: always through the game manager
// of the scene (the model is reached only through it, the table view is the one it holds), so
// that no view keeps a pointer to another scene's objects.
#include "game/Player.h"
#include "game/ZindleGameManager.h"

namespace zindle {

class UIZindleGame;
class UIPlayer;

// The table view of the current game scene, or null.
UIZindleGame* CurrentTable();
// The device's model player, or null.
PlayerPtr LocalModelPlayer();
// The seat view of the device's player, or null.
UIPlayer* LocalSeat();
// True when the device's player exists and it is its turn.
bool IsLocalPlayersTurn();

}  // namespace zindle
