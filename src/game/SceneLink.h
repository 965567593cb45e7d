#pragma once
// What the rules need from the application around the game scene: loading another scene, the
// voice chat of private rooms, and which screen of the game scene is showing. With none
// installed, scene changes are ignored.
#include <string_view>

namespace zindle {

class SceneLink {
 public:
  virtual ~SceneLink() = default;
  static SceneLink* Instance() { return instance_; }
  static void SetInstance(SceneLink* link) { instance_ = link; }

  virtual void LoadScene(std::string_view /*sceneName*/) {}
  // When the remote voice-chat switch is on and the voice chat is not yet set up, set it up.
  virtual void InitVoiceChatIfEnabled() {}

 private:
  inline static SceneLink* instance_ = nullptr;
};

}  // namespace zindle
