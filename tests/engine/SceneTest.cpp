/*
 * Checks how scenes replace, join and outlive one another. The fixture registers a builder per
 * scene name; a load request only queues, and the builder fills the new scene's root on a later
 * frame, so the tests step frames before looking. Counters and a node handle held by the fixture
 * show what was destroyed or still ran after a scene was left.
 */
#include "engine/Image.h"
#include "engine/Tween.h"
#include "engine/EngineTestSupport.h"

namespace zindle {
namespace {

using testing::EngineTest;

// A manager that keeps itself across scenes; a second one destroys itself.
class Manager : public Node {
 public:
  explicit Manager(int* destroyed) : Node("GameManager"), destroyed_(destroyed) {}
  // Registering moves the node from its scene's root to the persistent root, which is why
  // unloading that scene spares it.
  void Start() override { Engine::Current().Scenes().RegisterPersistent("GameManager", this); }
  void OnDestroy() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

class SceneTest : public EngineTest {
 protected:
  SceneTest() {
    auto& scenes = engine->Scenes();
    scenes.Register("Boot", [this](Scene& s) {
      auto* boot = s.Root().AddChild<Node>("BootLoader");
      boot->Invoke(1.0, [] { Engine::Current().Scenes().LoadScene("IntroScene"); });
    });
    scenes.Register("IntroScene", [this](Scene& s) {
      s.Root().AddChild<Manager>(&managersDestroyed);
      auto* splash = s.Root().AddChild<Image>("Splash");
      splash->Stretch();
      // This call and the tween below would both finish at 5 seconds; the test leaves the scene
      // early and steps 6, so either one surviving would raise the counter.
      splash->Invoke("never", 5, [this] { ++introCallsRun; });
      Tweens::Alpha(splash, 0, 5).OnComplete([this] { ++introCallsRun; });
      introSplash = splash->Handle();
    });
    scenes.Register("GameScene", [](Scene& s) { s.Root().AddChild<Node>("Table"); });
    scenes.Register("GameSceneHUD", [](Scene& s) { s.Root().AddChild<Node>("HUD"); });
  }
  int managersDestroyed = 0;
  int introCallsRun = 0;
  NodeHandle<> introSplash;
};

TEST_F(SceneTest, BootWaitsThenLoadsTheIntroAndLeavingASceneDestroysItsNodesAndTheirWork) {
  auto& scenes = engine->Scenes();
  ASSERT_TRUE(scenes.LoadScene("Boot"));
  EXPECT_FALSE(scenes.IsLoaded("Boot"));  // loads happen at the next frame
  Frame();
  EXPECT_EQ(scenes.LoadedScenes(), (std::vector<std::string>{"Boot"}));
  Step(0.9);
  EXPECT_TRUE(scenes.IsLoaded("Boot"));
  // 0.9 + 0.2 = 1.1 seconds passes the boot node's 1.0 delay and leaves time for the frame that
  // carries out the load.
  Step(0.2);
  EXPECT_EQ(scenes.LoadedScenes(), (std::vector<std::string>{"IntroScene"}));
  EXPECT_EQ(scenes.FindObject("BootLoader"), nullptr);
  ASSERT_TRUE(introSplash);

  scenes.LoadScene("GameScene");
  // Queued behind the load above and applied in the same frame: the first replaces the intro, this
  // one joins it without becoming the active scene.
  scenes.LoadScene("GameSceneHUD", LoadSceneMode::Additive);
  Frame();
  EXPECT_EQ(scenes.LoadedScenes(), (std::vector<std::string>{"GameScene", "GameSceneHUD"}));
  EXPECT_EQ(scenes.ActiveScene()->Name(), "GameScene");
  EXPECT_FALSE(introSplash);  // the intro's nodes are gone ...
  Step(6);
  EXPECT_EQ(introCallsRun, 0);  // ... and so are their delayed calls and tweens
  // The HUD draws over the table; persistent objects over both.
  Node* table = scenes.GetScene("GameScene")->Root().Parent();
  EXPECT_LT(scenes.GetScene("GameScene")->Root().SiblingIndex(), scenes.GetScene("GameSceneHUD")->Root().SiblingIndex());
  EXPECT_EQ(table->Child(table->ChildCount() - 1), &scenes.PersistentRoot());

  scenes.UnloadScene("GameSceneHUD");
  Frame();
  EXPECT_EQ(scenes.LoadedScenes(), (std::vector<std::string>{"GameScene"}));
  EXPECT_EQ(scenes.FindObject("HUD"), nullptr);
  EXPECT_NE(scenes.FindObject("Table"), nullptr);
  EXPECT_FALSE(scenes.LoadScene("NoSuchScene"));
}

TEST_F(SceneTest, PersistentManagerSurvivesAndADuplicateDestroysItself) {
  auto& scenes = engine->Scenes();
  scenes.LoadScene("IntroScene");
  Frame();
  Frame();  // the manager's Start registers it
  Node* first = scenes.FindPersistent("GameManager");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Parent(), &scenes.PersistentRoot());

  scenes.LoadScene("GameScene");
  Frame();
  EXPECT_EQ(scenes.FindPersistent("GameManager"), first);
  EXPECT_EQ(managersDestroyed, 0);

  scenes.LoadScene("IntroScene");  // brings a second manager
  Frame();
  Frame();
  EXPECT_EQ(scenes.FindPersistent("GameManager"), first);
  EXPECT_EQ(managersDestroyed, 1);
  // Counts under both roots, since a surviving duplicate could sit in either.
  int managers = 0;
  scenes.PersistentRoot().ForEachDescendantOfType<Manager>([&](Manager&) { ++managers; });
  scenes.GetScene("IntroScene")->Root().ForEachDescendantOfType<Manager>([&](Manager&) { ++managers; });
  EXPECT_EQ(managers, 1);

  // A destroyed holder frees its key.
  first->Destroy();
  // No frame is stepped after Destroy, so the key must be free at once.
  EXPECT_EQ(scenes.FindPersistent("GameManager"), nullptr);
}

TEST_F(SceneTest, ASceneMayLoadTheNextFromItsOwnHandler) {
  auto& scenes = engine->Scenes();
  scenes.Register("A", [](Scene& s) {
    auto* n = s.Root().AddChild<Node>("A-node");
    // The callback belongs to a node of the scene being replaced; because the load waits for a
    // later frame, it finishes before its node goes.
    n->Invoke(0.1, [] { Engine::Current().Scenes().LoadScene("GameScene"); });
  });
  scenes.LoadScene("A");
  Step(0.2);
  EXPECT_EQ(scenes.LoadedScenes(), (std::vector<std::string>{"GameScene"}));
}

}  // namespace
}  // namespace zindle
