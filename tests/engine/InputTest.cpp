/*
 * Follows input from injected pointers, keys and SDL events to the nodes that react: dragged cards
 * and drop cells, buttons, toggles, sliders and scroll lists. Injected positions are design units
 * with y up on a 1280 x 720 stage, and their effects are checked straight after the call, with no
 * frame between. Tweens and scroll inertia need Step to move on. The test card and cell write to a
 * shared log, so the order of the drag callbacks can be compared as a list.
 */
#include "engine/Button.h"
#include "engine/Input.h"
#include "engine/ScrollList.h"
#include "engine/Slider.h"
#include "engine/Toggle.h"
#include "engine/Tween.h"
#include "engine/EngineTestSupport.h"

namespace zindle {
namespace {

using testing::EngineTest;

// A drop cell that accepts every dragged node and records what it got.
class TestDropCell : public Image, public DropTarget {
 public:
  explicit TestDropCell(std::vector<std::string>* log) : Image("Cell"), log_(log) {}
  // Runs before the card's OnEndDrag. Re-parenting the card here is the sign that it was taken,
  // because OnEndDrag looks at the parent to decide whether to fly back.
  void OnDrop(PointerEvent& e) override {
    log_->push_back("drop:" + (e.pointerDrag ? e.pointerDrag->Name() : std::string("none")));
    // Kept as a handle and not a pointer, so it can tell when the card has been destroyed since.
    dropped = e.pointerDrag ? e.pointerDrag->Handle() : NodeHandle<>();
    if (accept && e.pointerDrag) {
      // The cell takes the card: re-parent it keeping its place, then settle it at the centre.
      e.pointerDrag->SetParent(this, true);
      Tweens::AnchoredPosition(e.pointerDrag, {0, 0}, 0.1);
      // The rename comes after the log entry, so the log shows the name the card had when it was
      // dropped.
      if (auto* card = dynamic_cast<Image*>(e.pointerDrag)) card->SetName(card->Name() + "-accepted");
    }
  }
  bool accept = true;
  NodeHandle<> dropped;

 private:
  std::vector<std::string>* log_;
};

// A draggable card in the manner of the table's card views: untouchable while dragged, floats
// in a root, flies back when no cell took it.
class TestCard : public Image, public DragHandler {
 public:
  TestCard(std::vector<std::string>* log, Node* dragRoot) : Image("Card"), log_(log), dragRoot_(dragRoot) {}
  // Parent and position must be saved before SetParent, which changes both. Raycasts are switched
  // off so that the hit test at release finds the cell beneath the pointer and not the card
  // itself.
  void OnBeginDrag(PointerEvent&) override {
    log_->push_back("begin");
    startParent_ = Parent()->Handle();
    startPos_ = AnchoredPosition();
    SetBlocksRaycasts(false);
    SetParent(dragRoot_, true);
  }
  void OnDrag(PointerEvent& e) override {
    // The card's pivot goes to the pointer itself; the offset at which it was grabbed is not kept.
    SetWorldPosition(e.position);
    ++drags;
  }
  // Raycasts come back on whether or not the card was taken, or it could not be picked up again.
  // If the card still sits in the drag root, no cell took it. It then returns to its old parent
  // first, because startPos_ is measured in that parent, and keeps its world place so the tween
  // starts from where it was released. A start parent destroyed meanwhile leaves the card in the
  // drag root.
  void OnEndDrag(PointerEvent&) override {
    log_->push_back("end");
    SetBlocksRaycasts(true);
    if (Parent() == dragRoot_ && startParent_) {
      SetParent(startParent_.Get(), true);
      Tweens::AnchoredPosition(this, startPos_, 0.1);
    }
  }
  int drags = 0;

 private:
  std::vector<std::string>* log_;
  Node* dragRoot_;
  NodeHandle<> startParent_;
  Vec2 startPos_;
};

class DragAndDrop : public EngineTest {
 protected:
  // The hand's pivot lands at (640, 100) and the cell's at (940, 460), well apart, so a drag
  // between them crosses open stage. The card floats in the same root that holds both. Its scale
  // of 0.8 is there to show whether re-parenting keeps the world scale.
  DragAndDrop() {
    root = Stage().AddChild<Node>("GameSceneRoot");
    root->Stretch();
    hand = root->AddChild<Node>("Hand");
    hand->Place({0.5f, 0}, {0, 100}, {200, 200});
    cell = root->AddChild<TestDropCell>(&log);
    cell->Place({0.5f, 0.5f}, {300, 100}, {120, 160});
    card = hand->AddChild<TestCard>(&log, root);
    card->SetSize({80, 110});
    card->SetScale(0.8f);
  }
  Node* root;
  Node* hand;
  TestDropCell* cell;
  TestCard* card;
  // Cell and card hold a pointer to this log. The engine sits in the base class and is torn down
  // after this member, so the nodes must not write to the log from their destructors.
  std::vector<std::string> log;
};

TEST_F(DragAndDrop, CardDroppedOnACellIsGivenToItBeforeTheDragEnds) {
  // The release point is (960, 430), off the cell's centre but inside its 120 x 160 box, so the
  // settling tween has a distance to cover.
  const Vec2 from = card->WorldPosition(), to = cell->WorldPosition() + Vec2{20, -30};
  Input().InjectDrag(from, to, 10);
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "drop:Card", "end"}));
  EXPECT_GT(card->drags, 0);
  EXPECT_EQ(card->Parent(), cell);
  EXPECT_EQ(cell->dropped.Get(), card);
  Step(0.2);
  EXPECT_TRUE(NearlyEqual(card->WorldPosition(), cell->WorldPosition(), 0.5f));
  EXPECT_TRUE(NearlyEqual(card->WorldScale(), {0.8f, 0.8f}));
}

TEST_F(DragAndDrop, CardReleasedElsewhereFliesBackToWhereItWas) {
  const Vec2 home = card->WorldPosition();
  Input().InjectDrag(home, {100, 650}, 6);
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(card->Parent(), hand);
  // The card is still at the release point here: the tween home has been created but no time has
  // passed. Its 0.1 s is half over after the first step below and finished after the second, at
  // 0.15 s in total.
  EXPECT_FALSE(NearlyEqual(card->WorldPosition(), home, 1));
  Step(0.05);
  EXPECT_FALSE(NearlyEqual(card->WorldPosition(), home, 1));  // on its way
  Step(0.1);
  EXPECT_TRUE(NearlyEqual(card->WorldPosition(), home, 0.5f));
}

TEST_F(DragAndDrop, SmallMovesAreNotDragsAndOnlyOneFingerDrags) {
  const Vec2 home = card->WorldPosition();
  Input().InjectDrag(home, home + Vec2{3, 3}, 3);  // under the threshold
  EXPECT_TRUE(log.empty());

  // A second finger pressing and moving while the first drags changes nothing.
  Input().InjectPointerDown(home, 1);
  // 40 units is past the drag threshold, while the move of about 4.2 units above was not.
  Input().InjectPointerMove(home + Vec2{40, 0}, 1);
  ASSERT_EQ(log, (std::vector<std::string>{"begin"}));
  Input().InjectPointerDown(cell->WorldPosition(), 2);
  Input().InjectPointerMove(cell->WorldPosition() + Vec2{50, 50}, 2);
  Input().InjectPointerUp(cell->WorldPosition(), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"begin"}));
  EXPECT_TRUE(Input().IsDragging());
  EXPECT_EQ(Input().DraggedNode(), card);
  // No move to the cell comes first: the position given with the release decides where the drop
  // lands.
  Input().InjectPointerUp(cell->WorldPosition(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "drop:Card", "end"}));
  EXPECT_FALSE(Input().IsPointerHeld());
}

TEST_F(DragAndDrop, DestroyingTheDraggedCardMidDragIsSafe) {
  Input().InjectPointerDown(card->WorldPosition());
  Input().InjectPointerMove(card->WorldPosition() + Vec2{50, 50});
  card->Destroy();
  // This frame frees the destroyed card, so the move and release that follow would reach freed
  // memory if input kept a plain pointer to it. The log must gain neither a drop nor an end.
  Frame();
  Input().InjectPointerMove({500, 500});
  Input().InjectPointerUp(cell->WorldPosition());
  EXPECT_EQ(log, (std::vector<std::string>{"begin"}));
  EXPECT_FALSE(Input().IsPointerHeld());
}

TEST_F(EngineTest, ButtonClicksOnlyWhenPressedAndReleasedOnItWhileInteractable) {
  auto* button = Stage().AddChild<Button>("Ok");
  button->Place({0.5f, 0.5f}, {0, 0}, {200, 80});
  int clicks = 0;
  auto sub = button->onClick.Subscribe([&] { ++clicks; });
  const Vec2 at = button->WorldPosition();

  Input().InjectPointerDown(at);
  EXPECT_TRUE(button->IsPressed());
  Input().InjectPointerUp(at);
  EXPECT_FALSE(button->IsPressed());
  EXPECT_EQ(clicks, 1);

  Input().InjectPointerDown(at);
  Input().InjectPointerUp({10, 10});  // released elsewhere
  EXPECT_EQ(clicks, 1);

  button->SetButtonInteractable(false);
  Input().InjectClick(at);
  EXPECT_EQ(clicks, 1);
  button->SetButtonInteractable(true);
  // The button's parent here is the stage itself, so the switch must be inherited by what lies
  // under it. It is turned back on below for the rest of the test.
  button->Parent()->SetInteractable(false);  // a group switched off
  Input().InjectClick(at);
  EXPECT_EQ(clicks, 1);
  button->Parent()->SetInteractable(true);

  // A node over the button takes the press; one that lets hits through does not.
  auto* cover = Stage().AddChild<Image>("Cover");
  cover->Stretch();
  // A fully transparent image still takes the press; being invisible does not let hits through.
  cover->SetColor(Color::Clear());
  Input().InjectClick(at);
  EXPECT_EQ(clicks, 1);
  cover->SetBlocksRaycasts(false);
  Input().InjectClick(at);
  EXPECT_EQ(clicks, 2);
}

TEST_F(EngineTest, BackKeyIsRaisedOnReleaseOfEscape) {
  int backs = 0;
  auto sub = Input().onBackKeyEvent.Subscribe([&] { ++backs; });
  Input().InjectKeyDown(SDLK_ESCAPE);
  EXPECT_EQ(backs, 0);
  Input().InjectKeyUp(SDLK_ESCAPE);
  EXPECT_EQ(backs, 1);
  Input().InjectKeyUp(SDLK_a);
  EXPECT_EQ(backs, 1);
  // The same through SDL's own events.
  SDL_Event ev{};
  ev.type = SDL_KEYUP;
  ev.key.keysym.sym = SDLK_ESCAPE;
  // True means the event was used. No SDL key press came before it, so the release alone is enough
  // to raise the back event.
  EXPECT_TRUE(Input().HandleSdlEvent(ev));
  EXPECT_EQ(backs, 2);
}

TEST_F(EngineTest, SdlMouseEventsAreMappedThroughTheLetterbox) {
  // The scale is the smaller of 640 / 1280 = 0.5 and 500 / 720 = 0.69, which gives a picture of
  // 640 x 360. The 140 px of height left over are split between the two bars.
  engine->GetWindow().SetOutputSize(640, 500);  // scale 0.5, bars of 70 px above and below
  auto* button = Stage().AddChild<Button>("Ok");
  button->Place({0, 1}, {100, -100}, {100, 100}, {0, 1});  // design (100..200, 520..620) y-up
  int clicks = 0;
  auto sub = button->onClick.Subscribe([&] { ++clicks; });
  // Takes output pixels, which SDL counts downwards from the top, while design y counts upwards
  // from the bottom.
  auto mouse = [&](Uint32 type, int x, int y) {
    SDL_Event ev{};
    ev.type = type;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.x = x;
    ev.button.y = y;
    Input().HandleSdlEvent(ev);
  };
  // Design (150, 570) -> output (75, 70 + (720 - 570) * 0.5 = 145).
  mouse(SDL_MOUSEBUTTONDOWN, 75, 145);
  mouse(SDL_MOUSEBUTTONUP, 75, 145);
  EXPECT_EQ(clicks, 1);
  // Output y 30 would map to 720 + (70 - 30) / 0.5 = 800, above the design area.
  mouse(SDL_MOUSEBUTTONDOWN, 75, 30);  // in the bar
  mouse(SDL_MOUSEBUTTONUP, 75, 30);
  EXPECT_EQ(clicks, 1);
}

TEST_F(EngineTest, ToggleFlipsAndAGroupKeepsOneOn) {
  auto group = std::make_shared<ToggleGroup>();
  auto* a = Stage().AddChild<Toggle>("a");
  a->Place({0.5f, 0.5f}, {-100, 0}, {48, 48});
  auto* b = Stage().AddChild<Toggle>("b");
  b->Place({0.5f, 0.5f}, {100, 0}, {48, 48});
  std::vector<bool> changes;
  auto sub = a->onValueChanged.Subscribe([&](bool on) { changes.push_back(on); });
  Input().InjectClick(a->WorldPosition());
  EXPECT_TRUE(a->IsOn());
  EXPECT_TRUE(a->Checkmark()->ActiveSelf());
  Input().InjectClick(a->WorldPosition());
  EXPECT_FALSE(a->IsOn());
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));

  // Both toggles are off when they join, so the group has none on until a is set from code. After
  // that a click moves the on state from one to the other, and clicking the one that is on no
  // longer clears it as it did for a alone.
  a->SetGroup(group);
  b->SetGroup(group);
  a->SetIsOn(true);
  Input().InjectClick(b->WorldPosition());
  EXPECT_TRUE(b->IsOn());
  EXPECT_FALSE(a->IsOn());
  Input().InjectClick(b->WorldPosition());  // the on one stays on
  EXPECT_TRUE(b->IsOn());
  EXPECT_EQ(group->ActiveToggle(), b);
}

TEST_F(EngineTest, SliderFollowsPressesAndDragsWithinItsRange) {
  auto* slider = Stage().AddChild<Slider>("Volume");
  slider->Place({0.5f, 0.5f}, {0, 0}, {400, 20});
  slider->SetRange(0, 10);
  slider->SetWholeNumbers(true);
  std::vector<float> values;
  auto sub = slider->onValueChanged.Subscribe([&](float v) { values.push_back(v); });
  // The track runs from x 440 to 840, so 740 is (740 - 440) / 400 = 0.75 of it, or 7.5 in a range
  // of ten.
  Input().InjectClick({640 + 100, 360});  // three quarters along
  EXPECT_FLOAT_EQ(slider->Value(), 8);  // 7.5 rounds to 8
  // x 200 lies left of the track's start at 440: the slider keeps following the pointer outside
  // its bounds and clamps to the minimum.
  Input().InjectDrag({640 + 100, 360}, {200, 360}, 5);
  EXPECT_FLOAT_EQ(slider->Value(), 0);
  EXPECT_FLOAT_EQ(values.back(), 0);
  slider->SetValue(99);
  EXPECT_FLOAT_EQ(slider->Value(), 10);
}

class ScrollListTest : public EngineTest {
 protected:
  // Spacing, padding and row sizes are set first and RebuildLayout comes last, so the tests can
  // read heights and row places at once. With no padding, each row starts 100 below the one before
  // it: 90 of height and 10 of gap.
  ScrollListTest() {
    list = Stage().AddChild<ScrollList>("List");
    list->Place({0.5f, 0.5f}, {0, 0}, {300, 400});
    list->spacing = 10;
    list->paddingTop = list->paddingBottom = 0;
    for (int i = 0; i < 10; ++i) {
      auto* row = list->Content()->AddChild<Button>("row" + std::to_string(i));
      row->SetSize({300, 90});
      rows.push_back(row);
    }
    list->RebuildLayout();
  }
  ScrollList* list;
  std::vector<Button*> rows;
};

TEST_F(ScrollListTest, StacksRowsDragScrollsAndStopsAtTheEnds) {
  EXPECT_FLOAT_EQ(list->ContentHeight(), 10 * 90 + 9 * 10);
  EXPECT_FLOAT_EQ(list->MaxOffset(), 990 - 400);
  // Row 0 at the top of the viewport, row 1 below it.
  const float top = list->WorldBounds().y + 400;
  EXPECT_NEAR(rows[0]->WorldBounds().y + 90, top, 0.5f);
  EXPECT_NEAR(rows[1]->WorldBounds().y + 90, top - 100, 0.5f);

  // All 200 units count, so the distance used up in passing the drag threshold is not lost. Two
  // row steps of 100 bring row 2 to the top.
  Input().InjectDrag({640, 300}, {640, 500}, 10);  // pull up by 200
  EXPECT_NEAR(list->ScrollOffset(), 200, 0.5f);
  EXPECT_NEAR(rows[2]->WorldBounds().y + 90, top, 0.5f);
  // 200 + 400 would be 600, so the offset is clamped to the maximum of 590.
  Input().InjectDrag({640, 200}, {640, 600}, 10);  // past the end
  EXPECT_NEAR(list->ScrollOffset(), 590, 0.5f);
  Input().InjectScroll({640, 360}, {0, 100});  // the wheel back to the top
  EXPECT_NEAR(list->ScrollOffset(), 0, 0.5f);
  // Normalized positions run the other way from offsets: 0 is the bottom of the content.
  list->SetVerticalNormalizedPosition(0);
  EXPECT_NEAR(list->ScrollOffset(), 590, 0.5f);
  Step(0.5);  // inertia never carries past the end
  EXPECT_LE(list->ScrollOffset(), 590.01f);
}

TEST_F(ScrollListTest, RowsClickUnlessTheTouchTurnsIntoAScrollAndHiddenRowsDoNotTakeHits) {
  int clicks = 0;
  auto sub = rows[1]->onClick.Subscribe([&] { ++clicks; });
  const Vec2 at = rows[1]->WorldPosition() + Vec2{0, -45};
  Input().InjectClick(at);
  EXPECT_EQ(clicks, 1);
  // The row moves along with the finger, so the release is still over it. No click comes because
  // the press has become a scroll.
  Input().InjectDrag(at, at + Vec2{0, 60}, 6);
  EXPECT_EQ(clicks, 1);
  EXPECT_GT(list->ScrollOffset(), 50);
  // Rows scrolled out of the viewport are clipped: a touch there finds nothing of the list.
  list->SetScrollOffset(590);
  Frame();
  ASSERT_NE(Stage().HitTest({640, 360 + 150}), nullptr);
  // The viewport's top is at y 560, so y 510 is 50 + 590 = 640 below the content's top, and row 6
  // covers 600 to 690.
  EXPECT_EQ(Stage().HitTest({640, 360 + 150})->Name(), "row6");
  // y 610 is above the viewport. Row 5 would lie there, but clipping keeps it from being hit.
  EXPECT_EQ(Stage().HitTest({640, 360 + 250}), nullptr);
}

}  // namespace
}  // namespace zindle

namespace zindle {
namespace {

TEST_F(EngineTest, AClickHandlerMayDestroyThePanelHoldingItsButton) {
  auto* panel = Stage().AddChild<Image>("Dialog");
  panel->Place({0.5f, 0.5f}, {0, 0}, {400, 300});
  auto* ok = panel->AddChild<Button>("Ok");
  ok->Place({0.5f, 0.5f}, {0, 0}, {120, 60});
  int answered = 0;
  // The handler destroys the parent of the button whose event is still being raised. This relies
  // on Destroy detaching nodes at once but freeing them later, so that the raise can finish.
  auto sub = ok->onClick.Subscribe([&] {
    ++answered;
    panel->Destroy();
  });
  auto handle = panel->Handle();
  Input().InjectClick(ok->WorldPosition());
  EXPECT_EQ(answered, 1);
  // The handle reads as empty straight after Destroy, although the frame that frees the panel has
  // not run yet.
  EXPECT_FALSE(handle);
  Frame();  // freed at the end of the frame
  Input().InjectClick({640, 360});
  EXPECT_EQ(answered, 1);
}

}  // namespace
}  // namespace zindle
