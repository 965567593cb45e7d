#pragma once
// The result on the game-over screen: the big "you won" or "you lost" clip with its sounds, and
// the standings, the device player first and then the others in finishing order. Raises
// onStandingsShownEvent once the standings are on screen.
#include <array>
#include <vector>

#include "engine/EffectPlayer.h"
#include "engine/Text.h"
#include "engine/Node.h"
#include "game/Player.h"
#include "platform/Event.h"

namespace zindle {

class UIGameOverScreenPlayer;

class UIGameOverPanel final : public Node {
 public:
  explicit UIGameOverPanel(std::string name = "UIGameOverPanel");

  // (players in finishing order, the device player)
  static inline Event<const std::vector<PlayerPtr>&, const PlayerPtr&> onStandingsShownEvent;

  void Init(bool won, const std::vector<PlayerPtr>& winners, const PlayerPtr& localPlayer);
  void PopulatePlayers(const std::vector<PlayerPtr>& winners, const PlayerPtr& localPlayer);

  EffectPlayer* animController() const { return animController_; }
  // "You won!" or "You lost" in the player's language.
  Text* resultLabel() const { return resultLabel_; }
  UIGameOverScreenPlayer* entry(int i) const;

 protected:
  void OnEnable() override;

 private:
  EffectPlayer* animController_ = nullptr;
  Text* resultLabel_ = nullptr;
  std::array<UIGameOverScreenPlayer*, 4> players_{};
};

}  // namespace zindle
