/*
 * Passes the room manager's ping and host events on to the HUD and the table, and tells the
 * manager on each frame of the gameplay screen that the scene is ready. The handlers look up the
 * manager, the engine and the scene anew at every event and keep no pointers, so an event that
 * finds one of them gone is dropped.
 */
#include "app/OnlineSceneHook.h"

#include "core/Game.h"
#include "engine/Engine.h"
#include "online/MultiplayerManager.h"
#include "table/GameSceneUIController.h"
#include "table/UIZindleGame.h"

namespace zindle {

OnlineSceneHook::OnlineSceneHook() : Node("OnlineSceneHook") {}

void OnlineSceneHook::Start() {
  subscriptions_ += MultiplayerManager::onPingBroadcastEvent.Subscribe([](int ping) {
    auto* mm = MultiplayerManager::instance;
    auto* engine = Engine::CurrentOrNull();
    if (!mm || !engine || !Game::isOnlineGame()) return;
    // The HUD is a scene of its own, apart from the table's scene used below, and either may be
    // absent when an event comes.
    if (Scene* scene = engine->Scenes().GetScene(std::string(Game::GAMESCENEHUDNAME))) {
      if (auto* hud = scene->Root().FindDescendantOfType<GameSceneUIController>())
        hud->OnPingBroadcast(ping, mm->isMasterClient());
    }
  });
  subscriptions_ += MultiplayerManager::onMasterClientSwitchedEvent.Subscribe([](int actor) {
    auto* mm = MultiplayerManager::instance;
    auto* engine = Engine::CurrentOrNull();
    if (!mm || !engine) return;
    if (Scene* scene = engine->Scenes().GetScene(std::string(Game::GAMESCENENAME))) {
      if (auto* table = scene->Root().FindDescendantOfType<UIZindleGame>())
        table->onMasterClientSwitched(actor, actor == mm->localPlayerID());
    }
  });
}

void OnlineSceneHook::Update(double) {
  if (Game::uiScreen != UIScreens::GameplayScreen) return;
  // This is called on every frame of the gameplay screen, not once, so OnGameSceneReady has to
  // bear repeated calls.
  if (auto* mm = MultiplayerManager::instance) mm->OnGameSceneReady();
}

}  // namespace zindle
