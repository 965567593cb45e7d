/*
 * Keeps named scenes as node trees under one stage and swaps them through a queue. LoadScene and
 * UnloadScene add requests to pending_; ProcessPending later runs them in order through DoLoad and
 * DoUnload, so a handler inside a scene is not cut off by the removal of its own nodes. loaded_
 * holds the scenes in load order, and the persistent root is moved behind them as the stage's last
 * child after a load.
 */
#include "engine/Scene.h"

#include <algorithm>

namespace zindle {

SceneManager::SceneManager(Node& stage) : stage_(stage) {
  persistent_ = stage_.AddChild<Node>("DontDestroyOnLoad");
  persistent_->Stretch();
}

// onSceneUnloadedEvent is still raised for the scenes unloaded here, so its listeners must cope
// with being called during shutdown.
SceneManager::~SceneManager() {
  // Scenes go first (their nodes may still talk to persistent ones), then the persistent root.
  while (!loaded_.empty()) DoUnload(loaded_.back()->Name());
  if (Node* p = persistent_) p->Destroy();
}

void SceneManager::Register(std::string name, Builder builder) { builders_[std::move(name)] = std::move(builder); }

bool SceneManager::IsRegistered(const std::string& name) const { return builders_.contains(name); }

bool SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
  if (!IsRegistered(name)) return false;
  pending_.push_back({true, name, mode});
  return true;
}

void SceneManager::UnloadScene(const std::string& name) { pending_.push_back({false, name, LoadSceneMode::Single}); }

void SceneManager::ProcessPending() {
  while (!pending_.empty()) {
    // Copied and removed before it runs, since a builder or listener may queue more and move the
    // vector's storage. Such requests run in this same call.
    Pending p = pending_.front();
    pending_.erase(pending_.begin());
    if (p.load) {
      DoLoad(p.name, p.mode);
    } else {
      DoUnload(p.name);
    }
  }
}

void SceneManager::DoLoad(const std::string& name, LoadSceneMode mode) {
  auto it = builders_.find(name);
  if (it == builders_.end()) return;
  if (mode == LoadSceneMode::Single) {
    while (!loaded_.empty()) DoUnload(loaded_.back()->Name());
  } else if (IsLoaded(name)) {
    DoUnload(name);  // loading a loaded scene again replaces it
  }
  Node* root = stage_.AddChild<Node>(name);
  root->Stretch();
  persistent_->SetAsLastSibling();  // persistent objects draw over every scene
  // Listed before the builder runs, so that the builder can already find its scene by name.
  loaded_.push_back(std::make_unique<Scene>(name, root));
  Scene& scene = *loaded_.back();
  Builder builder = it->second;  // the builder may register scenes
  builder(scene);
  onSceneLoadedEvent.Raise(scene);
}

void SceneManager::DoUnload(const std::string& name) {
  auto it = std::find_if(loaded_.begin(), loaded_.end(), [&](const auto& s) { return s->Name() == name; });
  if (it == loaded_.end()) return;
  // Held until the function ends: `name` may be a reference into this very scene, as in
  // DoUnload(loaded_.back()->Name()), and the event below still reads it.
  std::unique_ptr<Scene> scene = std::move(*it);
  loaded_.erase(it);
  scene->Root().Destroy();
  onSceneUnloadedEvent.Raise(name);
}

Scene* SceneManager::GetScene(const std::string& name) const {
  for (auto& s : loaded_) {
    if (s->Name() == name) return s.get();
  }
  return nullptr;
}

// A Single load empties the list first, so its scene lands in front and additive ones follow.
Scene* SceneManager::ActiveScene() const { return loaded_.empty() ? nullptr : loaded_.front().get(); }

std::vector<std::string> SceneManager::LoadedScenes() const {
  std::vector<std::string> names;
  for (auto& s : loaded_) names.push_back(s->Name());
  return names;
}

void SceneManager::DontDestroyOnLoad(Node* node) {
  if (!node || node->IsDestroyed() || node == persistent_ || persistent_->IsAncestorOf(node)) return;
  node->SetParent(persistent_, true);
}

bool SceneManager::RegisterPersistent(const std::string& key, Node* node) {
  if (!node || node->IsDestroyed()) return false;
  auto it = singletons_.find(key);
  // Registering the holder again succeeds; only another live node counts as a duplicate.
  if (it != singletons_.end() && it->second && it->second.Get() != node) {
    node->Destroy();
    return false;
  }
  singletons_[key] = node->Handle();
  DontDestroyOnLoad(node);
  return true;
}

Node* SceneManager::FindPersistent(const std::string& key) const {
  auto it = singletons_.find(key);
  return it == singletons_.end() ? nullptr : it->second.Get();
}

Node* SceneManager::FindObject(const std::string& name) const {
  for (auto& s : loaded_) {
    if (Node* n = s->Root().FindDescendant(name)) return n;
  }
  return persistent_->FindDescendant(name);
}

}  // namespace zindle

