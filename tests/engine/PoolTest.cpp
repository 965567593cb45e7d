/*
 * Checks that a node pool hands back used nodes in a fresh state and keeps its counts right. The
 * fixture gives the pool a factory that counts what it builds, plus a slot to spawn under. One
 * test follows a node through spawn, despawn and reuse; the other covers nodes destroyed outside
 * the pool and nodes it never owned.
 */
#include "engine/Image.h"
#include "engine/ObjectPool.h"
#include "engine/Tween.h"
#include "engine/EngineTestSupport.h"

namespace zindle {
namespace {

using testing::EngineTest;

class PoolTest : public EngineTest {
 protected:
  PoolTest()
      : pool(Stage(), [this] {
          ++made;
          return std::make_unique<Image>("CardView");
        }) {
    slot = Stage().AddChild<Node>("Slot");
    slot->Place({0.5f, 0.5f}, {200, 100}, {50, 50});
  }
  int made = 0;
  ObjectPool<Image> pool;
  Node* slot;
};

TEST_F(PoolTest, SpawnPlacesAtTheParentsOriginAndDespawnReusesTheNode) {
  Image* a = pool.Spawn(slot);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Parent(), slot);
  EXPECT_TRUE(a->ActiveInHierarchy());
  EXPECT_TRUE(NearlyEqual(a->WorldPosition(), slot->WorldPosition()));
  EXPECT_EQ(a->OwningPool(), &pool);
  a->SetRotation(40);
  int calls = 0;
  // Both callbacks fall due within the 2 seconds stepped after the despawn, at 1 and 0.5, so a
  // count of 0 means they were cancelled, not still waiting.
  Tweens::AnchoredPosition(a, {300, 0}, 1).OnComplete([&] { ++calls; });
  a->Invoke(0.5, [&] { ++calls; });

  pool.Despawn(a);
  EXPECT_FALSE(a->ActiveSelf());
  EXPECT_EQ(a->Parent(), pool.Container());
  EXPECT_EQ(pool.CountFree(), 1u);
  Step(2);
  EXPECT_EQ(calls, 0);  // its tweens and delayed calls stopped

  Image* b = pool.Spawn(slot);
  EXPECT_EQ(b, a);
  EXPECT_EQ(made, 1);
  EXPECT_FLOAT_EQ(b->Rotation(), 0);
  EXPECT_TRUE(NearlyEqual(b->WorldPosition(), slot->WorldPosition()));
  Image* c = pool.Spawn(slot);
  EXPECT_NE(c, b);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(pool.CountSpawned(), 2u);
  pool.DespawnAll();
  EXPECT_EQ(pool.CountSpawned(), 0u);
  pool.Despawn(c);  // twice: no duplicate entry
  EXPECT_EQ(pool.CountFree(), 2u);
}

TEST_F(PoolTest, NodesDestroyedElsewhereDropOutAndForeignNodesAreDestroyed) {
  Image* a = pool.Spawn(slot);
  slot->Destroy();  // e.g. the scene holding it went away
  Frame();
  EXPECT_EQ(pool.CountAll(), 0u);
  Image* b = pool.Spawn(&Stage());
  EXPECT_NE(b, nullptr);
  (void)a;

  auto* stray = Stage().AddChild<Image>("Stray");
  auto handle = stray->Handle();
  DespawnOrDestroy(stray);  // belongs to no pool
  EXPECT_FALSE(handle);
  DespawnOrDestroy(b);
  // Only b is counted: a left the pool when slot was destroyed, and stray never entered it.
  EXPECT_EQ(pool.CountFree(), 1u);
}

}  // namespace
}  // namespace zindle
