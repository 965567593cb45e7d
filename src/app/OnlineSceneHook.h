#pragma once
// The room manager's part in the game scene and its HUD: a game that arrived while the scene was
// still coming up is loaded once the gameplay screen shows, and the ping and host counters of
// developer builds are kept current. It lives in the scene and unsubscribes with it.
#include "engine/Node.h"
#include "platform/Event.h"

namespace zindle {

class OnlineSceneHook final : public Node {
 public:
  OnlineSceneHook();

 protected:
  void Start() override;
  void Update(double dt) override;

 private:
  SubscriptionBag subscriptions_;
};

}  // namespace zindle
