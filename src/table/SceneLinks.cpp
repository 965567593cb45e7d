/*
 * Forwards dialog and scene requests made through the link interfaces to the static DialogBox and
 * the current engine, and registers those forwarders for the lifetime of a ScopedTableLinks.
 */
#include "table/SceneLinks.h"

#include <string>

#include "engine/Engine.h"
#include "engine/screens/DialogBox.h"
#include "table/GameScene.h"

namespace zindle {

void DialogBoxLink::Show(const std::string& title, const std::string& body, const std::string& ok, Callback callback) {
  DialogBox::Show(title, body, ok, std::move(callback));
}

void DialogBoxLink::Show(const std::string& title, const std::string& body, const std::string& yes,
                         const std::string& no, Callback callback) {
  DialogBox::Show(title, body, yes, no, std::move(callback));
}

void DialogBoxLink::ShowLoadingScreen(const std::string& status) { DialogBox::ShowLoadingScreen(status); }
void DialogBoxLink::HideLoadingScreen(bool quickHide) { DialogBox::HideLoadingScreen(quickHide); }
void DialogBoxLink::ShowToastMessage(const std::string& message, float showDuration) {
  DialogBox::ShowToastMessage(message, showDuration);
}

void EngineSceneLink::LoadScene(std::string_view sceneName) {
  // With no current engine the request is silently dropped.
  if (auto* engine = Engine::CurrentOrNull()) engine->Scenes().LoadScene(std::string(sceneName));
}

void EngineSceneLink::LoadGameScenes() {
  // The qualifier is needed: the member of the same name hides the free function that takes the
  // scene manager.
  if (auto* engine = Engine::CurrentOrNull()) zindle::LoadGameScenes(engine->Scenes());
}

ScopedTableLinks::ScopedTableLinks() {
  // Each link is checked separately, so one may be ours while the other was installed earlier.
  if (!DialogLink::Instance()) {
    DialogLink::SetInstance(&dialogs_);
    ownsDialogs_ = true;
  }
  if (!SceneLink::Instance()) {
    SceneLink::SetInstance(&scenes_);
    ownsScenes_ = true;
  }
}

ScopedTableLinks::~ScopedTableLinks() {
  // A link that replaced ours meanwhile stays installed; ours is cleared before the member it
  // points to is destroyed.
  if (ownsDialogs_ && DialogLink::Instance() == &dialogs_) DialogLink::SetInstance(nullptr);
  if (ownsScenes_ && SceneLink::Instance() == &scenes_) SceneLink::SetInstance(nullptr);
}

}  // namespace zindle
