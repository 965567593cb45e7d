#pragma once
// The game scene ("GameScene": the table, its game manager and the save file) and the HUD scene
// loaded on top of it ("GameSceneHUD"). The game scene's root owns the game manager for as long
// as the scene lives; unloading the scene takes the game down with it.
#include <memory>
#include <vector>

#include "engine/Node.h"
#include "engine/Scene.h"
#include "game/GameAssetsReference.h"
#include "game/ZindleGameManager.h"
#include "platform/SaveFileStore.h"

namespace zindle {

class UIZindleGame;
class ScopedTableLinks;

struct TableSceneSettings {
  // The device player's seat is played by the demo player (AutoPlayer).
  static inline bool autoplay = false;
};

class GameSceneRoot final : public Node {
 public:
  GameSceneRoot();
  ~GameSceneRoot() override;

  ZindleGameManager* manager() const { return manager_.get(); }
  UIZindleGame* table() const { return table_; }

 protected:
  void Start() override;
  void OnDestroy() override;

 private:
  std::unique_ptr<ScopedTableLinks> links_;
  std::unique_ptr<SaveFileStore> saves_;
  std::unique_ptr<ZindleGameManager> manager_;
  UIZindleGame* table_ = nullptr;
};

// The colours of the cards' bands come from the table's skin (its game assets file); every
// card drawn anywhere (the splash's fan included) uses them once this has run.
void UseTableCardColors();
void UseCardColorsOf(const std::vector<GameAssetsReference>& refs);

void BuildGameScene(Scene& scene);
void BuildGameSceneHUD(Scene& scene);
// Registers both scenes under Game::GAMESCENENAME and Game::GAMESCENEHUDNAME.
void RegisterTableScenes(SceneManager& scenes);
// Loads the game scene in place of every scene, with the HUD on top.
void LoadGameScenes(SceneManager& scenes);

}  // namespace zindle
