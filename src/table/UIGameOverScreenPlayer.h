#pragma once
// One line of the game-over standings: the player's avatar, short name and standing, with the
// winner's flash. The device player's own line also credits the result: a win counts a win,
// 200 experience and the win achievements; any other finish 50 experience.
#include <string>

#include "engine/EffectPlayer.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Text.h"
#include "game/GameTypes.h"
#include "game/PlayerProfileCC.h"
#include "platform/Event.h"

namespace zindle {

class UIGameOverScreenPlayer final : public Node {
 public:
  explicit UIGameOverScreenPlayer(std::string name = {});

  void Populate(const PlayerProfileCC& profile, const std::string& standing, bool isWinner, int playerID, bool isAI,
                PlayerType playerType, bool isLastGamesGhost);
  // The cards the player still had in the stock pile.
  void SetCardsLeft(int cards);

  Text* nameLabel() const { return nameLabel_; }
  Text* standingLabel() const { return standingLabel_; }
  Text* cardsLeftLabel() const { return cardsLeftLabel_; }
  EffectPlayer* winFlashAnimation() const { return winFlashAnimation_; }
  Image* profileImage() const { return profileImage_; }

 private:
  Image* background_ = nullptr;
  Text* nameLabel_ = nullptr;
  Text* standingLabel_ = nullptr;
  Text* cardsLeftLabel_ = nullptr;
  Image* profileImage_ = nullptr;
  EffectPlayer* winFlashAnimation_ = nullptr;
  Subscription flashLoop_;
};

}  // namespace zindle
