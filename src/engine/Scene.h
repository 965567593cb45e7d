#pragma once
// Named scenes. A scene is built by its registered builder under a fresh root node that fills the
// design area. Loading a scene (by default replacing every loaded scene) happens at the start of
// the next frame, so a button may load a scene from its click handler; "additive" loads put the
// new scene on top of the others (the game scene's HUD). Unloading destroys the scene's nodes,
// which stops their delayed calls and tweens. Persistent nodes live under their own root, drawn
// over every scene, and survive scene changes; a second persistent node registered under a key
// already taken destroys itself.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Node.h"
#include "platform/Event.h"

namespace zindle {

enum class LoadSceneMode { Single, Additive };

class Scene {
 public:
  Scene(std::string name, Node* root) : name_(std::move(name)), root_(root) {}
  const std::string& Name() const { return name_; }
  Node& Root() const { return *root_; }

 private:
  std::string name_;
  Node* root_;
};

class SceneManager {
 public:
  using Builder = std::function<void(Scene&)>;
  // `stage` is the engine's root; scene roots and the persistent root are its children.
  explicit SceneManager(Node& stage);
  ~SceneManager();

  void Register(std::string name, Builder builder);
  bool IsRegistered(const std::string& name) const;
  // Queues the load; false (nothing queued) for an unknown name.
  bool LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
  void UnloadScene(const std::string& name);
  // Carries out queued loads and unloads now (the engine calls it at the start of each frame).
  void ProcessPending();
  bool HasPending() const { return !pending_.empty(); }

  Scene* GetScene(const std::string& name) const;
  // The scene loaded last in Single mode (or the first loaded), null when none.
  Scene* ActiveScene() const;
  std::vector<std::string> LoadedScenes() const;
  bool IsLoaded(const std::string& name) const { return GetScene(name) != nullptr; }

  Node& PersistentRoot() const { return *persistent_; }
  // Moves the node under the persistent root (keeping its world position).
  void DontDestroyOnLoad(Node* node);
  // The persistent single object of `key`: the first node registered keeps it (and becomes
  // persistent); a later one is destroyed and false returned. A destroyed holder frees the key.
  bool RegisterPersistent(const std::string& key, Node* node);
  Node* FindPersistent(const std::string& key) const;
  // A node by name in the loaded scenes and the persistent root, depth first.
  Node* FindObject(const std::string& name) const;

  Event<Scene&> onSceneLoadedEvent;
  Event<const std::string&> onSceneUnloadedEvent;

 private:
  struct Pending {
    bool load;
    std::string name;
    LoadSceneMode mode;
  };
  void DoLoad(const std::string& name, LoadSceneMode mode);
  void DoUnload(const std::string& name);

  Node& stage_;
  Node* persistent_;
  std::map<std::string, Builder> builders_;
  std::vector<std::unique_ptr<Scene>> loaded_;  // load order = draw order
  std::vector<Pending> pending_;
  std::map<std::string, NodeHandle<>> singletons_;
};

}  // namespace zindle
