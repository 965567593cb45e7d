/*
 * Checks the node tree: where nodes land from anchors, pivots, offsets and their ancestors' scale
 * and rotation, how re-parenting and sibling order work, when lifecycle callbacks run, and which
 * node a hit test returns. World positions are design units with y up, so the middle of the stage
 * is (640, 360). Layout is read straight after the setters, with no frame between, so the getters
 * must already reflect every change.
 */
#include "engine/Image.h"
#include "engine/EngineTestSupport.h"

namespace zindle {
namespace {

using testing::EngineTest;

// A parent of 400 x 300 with its pivot at its centre, so its local space spans -200..200, -150..150.
class NodeLayout : public EngineTest {
 protected:
  NodeLayout() {
    parent = Stage().AddChild<Node>("Parent");
    parent->Place({0.5f, 0.5f}, {0, 0}, {400, 300});
  }
  Node* parent;
};

TEST_F(NodeLayout, AnchorsPivotAndSizeResolveLikeAnchoredRectangles) {
  struct Case {
    const char* what;
    Vec2 anchorMin, anchorMax, pivot, anchoredPos, sizeDelta;
    Vec2 size, localPos;  // expected
  };
  // Size is the anchor span times the parent's size plus sizeDelta; the local position is the
  // anchor point plus anchoredPos, measured from the parent's pivot. For the top-left case the
  // corner is (-200, 150), and adding (10, -20) gives (-190, 130). With insets, the size is 400 -
  // 20 = 380 by 300 - 40 = 260.
  const Case cases[] = {
      {"centred fixed size", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {100, 50}, {0, 0}},
      {"top-left corner", {0, 1}, {0, 1}, {0, 1}, {10, -20}, {100, 50}, {100, 50}, {-190, 130}},
      {"bottom-right, pivot at centre", {1, 0}, {1, 0}, {0.5f, 0.5f}, {-50, 25}, {100, 50}, {100, 50}, {150, -125}},
      {"stretched fully", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {400, 300}, {0, 0}},
      {"stretched with insets", {0, 0}, {1, 1}, {0.5f, 0.5f}, {5, 0}, {-20, -40}, {380, 260}, {5, 0}},
      {"stretched across the top", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 60}, {400, 60}, {0, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* n = parent->AddChild<Node>();
    n->SetAnchors(c.anchorMin, c.anchorMax);
    n->SetPivot(c.pivot);
    n->SetAnchoredPosition(c.anchoredPos);
    n->SetSizeDelta(c.sizeDelta);
    EXPECT_TRUE(NearlyEqual(n->Size(), c.size));
    EXPECT_TRUE(NearlyEqual(n->LocalPosition(), c.localPos));
    // The parent sits at the centre of the 1280 x 720 design area.
    EXPECT_TRUE(NearlyEqual(n->WorldPosition(), c.localPos + Vec2{640, 360}));
  }
}

TEST_F(NodeLayout, OffsetsAndStretchSetCornersFromTheAnchors) {
  auto* n = parent->AddChild<Node>();
  // The first pair insets the left and bottom, the second the right and top: 400 - 10 - 30 = 360
  // and 300 - 20 - 40 = 240.
  n->Stretch({10, 20}, {30, 40});
  EXPECT_TRUE(NearlyEqual(n->Size(), {360, 240}));
  const Rect b = n->WorldBounds();
  EXPECT_TRUE(NearlyEqual(b.Min(), {640 - 200 + 10, 360 - 150 + 20}));
  EXPECT_TRUE(NearlyEqual(b.Max(), {640 + 200 - 30, 360 + 150 - 40}));
  EXPECT_TRUE(NearlyEqual(n->OffsetMin(), {10, 20}));
  // OffsetMax is measured from the top-right anchor, so the insets of 30 and 40 read back as
  // negative.
  EXPECT_TRUE(NearlyEqual(n->OffsetMax(), {-30, -40}));
  // Resizing the parent moves the stretched child's corners with it.
  parent->SetSize({500, 300});
  EXPECT_TRUE(NearlyEqual(n->Size(), {460, 240}));
}

TEST_F(NodeLayout, WorldAndLocalConversionsFollowScaleAndRotation) {
  parent->SetRotation(90);
  parent->SetScale({2, 2});
  auto* child = parent->AddChild<Node>();
  child->SetAnchoredPosition({10, 0});
  // Local x of the parent points up in the world after a quarter turn, doubled.
  EXPECT_TRUE(NearlyEqual(child->WorldPosition(), {640, 360 + 20}));
  // The way back undoes both steps: the world offset (0, 20) turned by -90 degrees is (20, 0), and
  // halved it is (10, 0).
  EXPECT_TRUE(NearlyEqual(parent->WorldToLocal({640, 380}), {10, 0}));
  EXPECT_TRUE(NearlyEqual(parent->LocalToWorld(parent->WorldToLocal({123, 456})), {123, 456}));
  EXPECT_NEAR(child->WorldRotation(), 90, 1e-4);
  EXPECT_TRUE(NearlyEqual(child->WorldScale(), {2, 2}));
  child->SetWorldPosition({600, 300});
  EXPECT_TRUE(NearlyEqual(child->WorldPosition(), {600, 300}));
}

TEST_F(NodeLayout, SetParentKeepsTheWorldPlaceOrTheLocalValues) {
  auto* a = Stage().AddChild<Node>("A");
  a->Place({0, 0}, {100, 100}, {50, 50});
  a->SetScale(0.5f);
  auto* b = Stage().AddChild<Node>("B");
  b->Place({1, 1}, {-100, -100}, {50, 50});
  b->SetRotation(30);
  auto* card = a->AddChild<Node>("Card");
  card->SetAnchoredPosition({40, -20});
  card->SetRotation(10);

  const Vec2 before = card->WorldPosition();
  // Keeping the world place means new local values. The card stays at (100, 100) + 0.5 * (40, -20)
  // = (120, 90), and under a parent turned by 30 degrees its own rotation becomes 10 - 30 = -20.
  ASSERT_TRUE(card->SetParent(b, true));
  EXPECT_EQ(card->Parent(), b);
  EXPECT_EQ(card->SiblingIndex(), static_cast<int>(b->ChildCount()) - 1);
  EXPECT_TRUE(NearlyEqual(card->WorldPosition(), before, 1e-2f));
  EXPECT_NEAR(card->WorldRotation(), 10, 1e-3);
  EXPECT_TRUE(NearlyEqual(card->WorldScale(), {0.5f, 0.5f}));

  // Here the local values stay and the world ones change: a local scale of 0.5 under a parent of
  // 0.5 now shows at 0.25.
  ASSERT_TRUE(card->SetParent(a, false));
  EXPECT_TRUE(NearlyEqual(card->Scale(), {0.5f, 0.5f}));  // local values kept as they were
  EXPECT_NEAR(card->Rotation(), -20, 1e-3);

  // A node cannot go under itself or its descendants.
  auto* grandChild = card->AddChild<Node>();
  EXPECT_FALSE(card->SetParent(grandChild));
  EXPECT_FALSE(card->SetParent(card));
  EXPECT_FALSE(card->SetParent(nullptr));
}

TEST_F(NodeLayout, SiblingOrderAndLookUps) {
  auto* a = parent->AddChild<Node>("a");
  auto* b = parent->AddChild<Node>("b");
  auto* c = parent->AddChild<Node>("c");
  // The order goes from a, b, c to b, c, a, and then to c, b, a once c is moved first.
  a->SetAsLastSibling();
  EXPECT_EQ(parent->Child(0), b);
  EXPECT_EQ(parent->Child(2), a);
  c->SetAsFirstSibling();
  EXPECT_EQ(parent->Child(0), c);
  // An index past the end is clamped to the last place, which leaves c, a, b.
  b->SetSiblingIndex(99);
  EXPECT_EQ(b->SiblingIndex(), 2);
  b->AddChild<Node>("deep")->AddChild<Node>("deeper");
  // FindChild follows a path of names level by level, while FindDescendant searches by one name at
  // any depth.
  EXPECT_NE(parent->FindChild("b/deep/deeper"), nullptr);
  EXPECT_EQ(parent->FindChild("b/nothing"), nullptr);
  EXPECT_NE(Stage().FindDescendant("deeper"), nullptr);
}

// Records the enable/disable/destroy calls a node receives.
class Probe : public Node {
 public:
  explicit Probe(std::vector<std::string>* log, std::string name) : Node(std::move(name)), log_(log) {}

 protected:
  void OnEnable() override { log_->push_back(Name() + ":enable"); }
  void OnDisable() override { log_->push_back(Name() + ":disable"); }
  void OnDestroy() override { log_->push_back(Name() + ":destroy"); }
  void Start() override { log_->push_back(Name() + ":start"); }

 private:
  // Borrowed, so it must outlive the callbacks. The test below destroys its probes before its
  // local log goes out of scope.
  std::vector<std::string>* log_;
};

TEST_F(NodeLayout, ActivityPropagatesAndDestroyRunsOnceAndFreesAtTheEndOfTheFrame) {
  std::vector<std::string> log;
  auto* outer = parent->AddChild<Probe>(&log, "outer");
  auto* inner = outer->AddChild<Probe>(&log, "inner");
  EXPECT_EQ(log, (std::vector<std::string>{"outer:enable", "inner:enable"}));
  log.clear();
  parent->SetActive(false);
  EXPECT_FALSE(inner->ActiveInHierarchy());
  EXPECT_TRUE(inner->ActiveSelf());
  EXPECT_EQ(log, (std::vector<std::string>{"outer:disable", "inner:disable"}));
  log.clear();
  // The inner node is already inactive through its ancestor, so clearing its own flag calls
  // nothing, and the parent's return enables the outer node alone.
  inner->SetActive(false);
  parent->SetActive(true);
  EXPECT_EQ(log, (std::vector<std::string>{"outer:enable"}));
  log.clear();
  Frame();
  EXPECT_EQ(log, (std::vector<std::string>{"outer:start"}));  // inactive nodes do not start
  log.clear();

  auto handle = inner->Handle();
  // The second call must do nothing. The inner node gets no disable because it was already
  // inactive, and the parent's destroy comes before the child's.
  outer->Destroy();
  outer->Destroy();
  EXPECT_FALSE(handle);
  EXPECT_EQ(parent->ChildCount(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"outer:disable", "outer:destroy", "inner:destroy"}));
  Frame();  // freed here; nothing more is called
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(EngineTest, HitTestFindsTheTopmostNodeThatTakesHits) {
  auto* back = Stage().AddChild<Image>("back");
  back->Place({0.5f, 0.5f}, {0, 0}, {400, 400});
  auto* front = Stage().AddChild<Image>("front");
  front->Place({0.5f, 0.5f}, {100, 0}, {200, 200});
  auto* label = front->AddChild<Node>("label");  // does not take hits itself
  label->Stretch();
  // The front image covers x 640 to 840 and the back one 440 to 840, so the first point lies in
  // both and the second in the back one alone.
  const Vec2 overlap{740, 360}, backOnly{500, 360}, outside{100, 100};

  EXPECT_EQ(Stage().HitTest(overlap), front);
  EXPECT_EQ(Stage().HitTest(backOnly), back);
  EXPECT_EQ(Stage().HitTest(outside), nullptr);

  front->SetBlocksRaycasts(false);  // drops fall through to what is beneath
  EXPECT_EQ(Stage().HitTest(overlap), back);
  front->SetBlocksRaycasts(true);
  front->SetRaycastTarget(false);
  EXPECT_EQ(Stage().HitTest(overlap), back);
  front->SetRaycastTarget(true);
  front->SetActive(false);
  EXPECT_EQ(Stage().HitTest(overlap), back);
  front->SetActive(true);
  front->SetAlpha(0);  // invisible but still there
  EXPECT_EQ(Stage().HitTest(overlap), front);

  // Rotated and clipped.
  front->SetRotation(45);
  // Turned by 45 degrees, the square of 200 reaches 100 * 1.414 = 141 straight up, so 130 is
  // inside. At (95, 95) the offsets add up to 190, more than 141, so that point is outside.
  EXPECT_EQ(Stage().HitTest({740, 360 + 130}), front);  // inside the diamond's top corner
  EXPECT_EQ(Stage().HitTest({740 + 95, 360 + 95}), back);  // the square's old corner
  front->SetActive(false);
  back->SetClipsChildren(true);
  auto* spill = back->AddChild<Image>("spill");
  spill->Place({0.5f, 0.5f}, {300, 0}, {300, 100});  // half outside its clipping parent
  // The spill covers x 790 to 1090 and y 310 to 410, and the clipping parent ends at x 840. The
  // first point is just below the spill, the second is in both, and the third, at x 990, is in the
  // part cut off.
  EXPECT_EQ(Stage().HitTest({640 + 180, 300}), back);
  EXPECT_EQ(Stage().HitTest({640 + 190, 360}), spill);
  EXPECT_EQ(Stage().HitTest({640 + 350, 360}), nullptr);
}

}  // namespace
}  // namespace zindle
