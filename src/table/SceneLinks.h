#pragma once
// The rules' ways out of the game scene, carried out by the engine: dialogs, the loading overlay
// and toasts through the scene's DialogBox, and scene loads through the engine's scene manager.
// The game scene installs them while it runs unless the application already installed its own.
#include "game/DialogLink.h"
#include "game/SceneLink.h"

namespace zindle {

class DialogBoxLink final : public DialogLink {
 public:
  void Show(const std::string& title, const std::string& body, const std::string& ok, Callback callback) override;
  void Show(const std::string& title, const std::string& body, const std::string& yes, const std::string& no,
            Callback callback) override;
  void ShowLoadingScreen(const std::string& status) override;
  void HideLoadingScreen(bool quickHide) override;
  void ShowToastMessage(const std::string& message, float showDuration) override;
};

class EngineSceneLink final : public SceneLink {
 public:
  void LoadScene(std::string_view sceneName) override;
  void LoadGameScenes() override;
};

// Installs both for as long as it lives, where nothing else is installed.
class ScopedTableLinks {
 public:
  ScopedTableLinks();
  ~ScopedTableLinks();
  ScopedTableLinks(const ScopedTableLinks&) = delete;
  ScopedTableLinks& operator=(const ScopedTableLinks&) = delete;

 private:
  DialogBoxLink dialogs_;
  EngineSceneLink scenes_;
  bool ownsDialogs_ = false;
  bool ownsScenes_ = false;
};

}  // namespace zindle
