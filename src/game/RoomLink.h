#pragma once
// What the rules need from the room manager of online play. The online layer implements it and
// installs itself with RoomLink::SetInstance; with none installed (offline, tests, simulator)
// every report goes nowhere. The operations carry the room manager's own names.
#include <optional>
#include <string>
#include <vector>

#include "game/GameTypes.h"
#include "game/NetJoinGameMessage.h"
#include "game/PlayerProfileCC.h"
#include "platform/Event.h"

namespace zindle {

class Deck;
class ZindleGame;
struct NetMoveMessage;
struct NetBuildPilesSyncMessage;

// A member of the current room, in the room's order.
struct RoomPlayer {
  int actorNumber = -1;
  bool isLocal = false;
  // The member's "ppCc" property, when it has one.
  std::optional<PlayerProfileCC> profile;
};

class RoomLink {
 public:
  virtual ~RoomLink() = default;

  static RoomLink* Instance() { return instance_; }
  // The installed link stays until replaced or cleared with nullptr.
  static void SetInstance(RoomLink* link) { instance_ = link; }

  // Raised by the implementation when a member leaves the room.
  Event<const RoomPlayer&> onNetPlayerLeftTheRoomEvent;

  // --- state ---
  virtual bool isMasterClient() const { return false; }
  virtual bool inRoom() const { return false; }
  virtual std::vector<RoomPlayer> players() const { return {}; }
  virtual int totalActivePlayers() const { return 0; }
  virtual NetGameStates netGameState() const { return NetGameStates::None; }
  virtual std::vector<NetJoinGameMessage> playerProfiles() const { return {}; }
  virtual std::optional<std::vector<PlayerProfileCC>> lastGamePlayerProfiles() const { return std::nullopt; }
  virtual void CachePlayerProfiles(const std::vector<PlayerProfileCC>& /*profiles*/) {}
  virtual void ClearPlayerProfilesCache() {}

  // --- reports of the model ---
  virtual void SendTheGameInstanceToOtherPlayers(const ZindleGame& /*game*/) {}
  virtual void SetTurn(int /*playerIndex*/) {}
  virtual void OnMyTurnBegin(int /*myIndex*/) {}
  virtual void OnMyTurnEnd(int /*playerID*/) {}
  virtual void OnValidDrop(const NetMoveMessage& /*move*/) {}
  virtual void OnCardAddedToHand(int /*count*/) {}
  virtual void OnCardAddedToStockPile(int /*count*/) {}
  virtual void SendDeckToOtherPlayers(const Deck& /*deck*/) {}
  virtual void SendBuildPilesToOtherPlayers(const NetBuildPilesSyncMessage& /*message*/) {}
  virtual void OnBuildPileComplete(int /*buildPileIndex*/) {}
  virtual void OnStockPileComplete() {}
  virtual void CancelHandleTurnEndedCallWhenMCSwitched() {}

  // --- room control used by the game manager ---
  virtual void Connect() {}
  virtual void LeaveRoom() {}
  virtual void DisconnectFromRoomService() {}
  virtual void ResetEventsReceived() {}
  virtual void RestartPrivateGame() {}
  virtual void RestartOnlineRandomGame() {}
  virtual void SendStartGameMessage() {}
  virtual void OpenRoomAndWaitAgain() {}
  virtual void CheckIfAnyRandomPlayerFound() {}

 private:
  inline static RoomLink* instance_ = nullptr;
};

}  // namespace zindle
