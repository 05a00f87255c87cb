/*
 * Checks how a ScrollView measures, moves and clips its content and how it shares touches with a
 * button inside it. The fixture fills a view with rows and puts it on the stage of a SceneHarness.
 * Tests move the content by scrollTo or by simulated drags, and advance the harness clock to let
 * animations, flicks and bounces run. Time stands still between those calls, so positions can be
 * compared exactly.
 */
#include "engine/widget/scroll_view.hpp"

#include <gtest/gtest.h>

#include "engine/display/find.hpp"
#include "engine/testing/harness.hpp"
#include "engine/widget/button.hpp"

namespace {

using engine::ScrollView;
using engine::testing::SceneHarness;

// A 200-point-high view at (20, 100) over 10 rows of 50 points: 500 points of content.
class ScrollViewTest : public ::testing::Test {
 protected:
  ScrollViewTest() {
    ScrollView::Options o;
    o.id = "list";
    o.left = 20;
    o.top = 100;
    o.width = 200;
    o.height = 200;
    o.background = engine::Color::white();
    view = ScrollView::make(h.runtime().input(), h.runtime().timers(), h.runtime().clock(), o);
    for (int i = 0; i < 10; ++i) {
      auto row = engine::Rect::make(200, 50);
      row->id = "row" + std::to_string(i);
      // Rows are placed end to end, so row i covers content y from i * 50 to i * 50 + 50 and the
      // tenth ends at 500.
      row->y = i * 50;
      view->insertContent(row);
    }
    h.runtime().stage()->insert(view);
  }
  // Leaves the finger down, so a test can look at the view in the middle of a drag; the caller
  // must end the touch itself.
  void drag(double fromY, double toY, int steps = 5) {
    h.touchBegan(100, fromY);
    for (int i = 1; i <= steps; ++i) {
      // Each move gets its own time, 16 ms after the last, so the drag has a speed that can turn
      // into a flick.
      h.advance(16);
      h.touchMoved(100, fromY + (toY - fromY) * i / steps);
    }
  }
  SceneHarness h;
  engine::Ref<ScrollView> view;
};

TEST_F(ScrollViewTest, MeasuresContentAndClampsScrollTo) {
  EXPECT_DOUBLE_EQ(view->contentHeight(), 500);
  // 500 points of content less the 200 that are visible.
  EXPECT_DOUBLE_EQ(view->maxScroll(), 300);
  view->scrollTo(120);
  EXPECT_DOUBLE_EQ(view->scrollY(), 120);
  // Scrolling down moves the content up, hence the opposite sign.
  EXPECT_DOUBLE_EQ(view->content()->y, -120);
  view->scrollTo(1000);
  EXPECT_DOUBLE_EQ(view->scrollY(), 300);
  view->scrollTo(-5);
  EXPECT_DOUBLE_EQ(view->scrollY(), 0);
  view->scrollTo(200, 300);  // animated
  // Half of the 300 ms, so the view must be strictly between start and goal; the next advance goes
  // 50 ms past the end.
  h.advance(150);
  EXPECT_GT(view->scrollY(), 0);
  EXPECT_LT(view->scrollY(), 200);
  h.advance(200);
  EXPECT_DOUBLE_EQ(view->scrollY(), 200);
  EXPECT_FALSE(view->isMoving());
}

TEST_F(ScrollViewTest, PaddingShiftsTheContentAndTheEnd) {
  ScrollView::Options o;
  o.height = 200;
  o.topPadding = 30;
  o.bottomPadding = 20;
  auto v = ScrollView::make(h.runtime().input(), h.runtime().timers(), h.runtime().clock(), o);
  v->insertContent(engine::Rect::make(10, 400));
  EXPECT_DOUBLE_EQ(v->content()->y, 30);
  // 30 + 400 + 20 points make 450, less the view's 200.
  EXPECT_DOUBLE_EQ(v->maxScroll(), 250);
  // With padding this is 150 points, less than the view's 200, and the range stops at 0 instead of
  // going negative.
  v->setContentHeight(100);  // shorter than the view: nothing to scroll
  EXPECT_DOUBLE_EQ(v->maxScroll(), 0);
}

TEST_F(ScrollViewTest, DragFollowsTheFingerWithoutMomentumWhenHeld) {
  drag(280, 180);
  EXPECT_TRUE(view->isDragging());
  EXPECT_DOUBLE_EQ(view->scrollY(), 100);
  h.advance(300);  // the finger rests: no flick
  // A move to the same place after the rest makes the latest speed zero, so letting go must leave
  // the view at 100.
  h.touchMoved(100, 180);
  h.touchEnded(100, 180);
  h.advance(1000);
  EXPECT_DOUBLE_EQ(view->scrollY(), 100);
  EXPECT_FALSE(view->isMoving());
}

TEST_F(ScrollViewTest, PullPastTheTopGoesHalfWayAndBouncesBack) {
  drag(120, 220);
  EXPECT_DOUBLE_EQ(view->scrollY(), -50);  // 100 points of finger, 50 of content
  h.touchEnded(100, 220);
  EXPECT_TRUE(view->isMoving());
  // The bounce takes kBounceMs; the extra 50 ms make sure its last step has run.
  h.advance(ScrollView::kBounceMs + 50);
  EXPECT_DOUBLE_EQ(view->scrollY(), 0);
  EXPECT_FALSE(view->isMoving());

  // Starts at the very end, so all 100 points of the drag are past it and count half: 300 + 50.
  view->scrollTo(300);
  drag(280, 180);  // past the bottom
  EXPECT_DOUBLE_EQ(view->scrollY(), 350);
  h.touchEnded(100, 180);
  h.advance(ScrollView::kBounceMs + 50);
  EXPECT_DOUBLE_EQ(view->scrollY(), 300);
}

TEST_F(ScrollViewTest, FlickCarriesOnAndComesToRestInRange) {
  // Three steps of 20 points, with the finger still moving at the release.
  drag(290, 230, 3);  // 60 points in 48 ms
  const double atRelease = view->scrollY();
  h.touchEnded(100, 230);
  EXPECT_TRUE(view->isMoving());
  h.advance(100);
  EXPECT_GT(view->scrollY(), atRelease);
  // Long enough for the flick to die out. Where it stops is left open; it must only be further on
  // and within the range.
  h.advance(5000);
  EXPECT_FALSE(view->isMoving());
  EXPECT_GE(view->scrollY(), 0);
  EXPECT_LE(view->scrollY(), view->maxScroll());
  EXPECT_GT(view->scrollY(), atRelease);
  // A finger on moving content stops it.
  view->scrollTo(0);
  drag(290, 230, 3);
  h.touchEnded(100, 230);
  h.advance(50);
  // The flick is still running after 50 ms; the touch alone, without a move, must hold the content
  // where it is.
  h.touchBegan(100, 200);
  const double caught = view->scrollY();
  h.advance(500);
  EXPECT_DOUBLE_EQ(view->scrollY(), caught);
  h.touchEnded(100, 200);
}

TEST_F(ScrollViewTest, ClipsContentOutsideItsBounds) {
  ASSERT_TRUE(view->clip().has_value());
  // Row 5 lies at content y 250..300, below the view's bottom (y 300 on screen is its edge).
  auto hits = engine::hitTest(h.runtime().root(), {100, 360});
  for (auto& o : hits) EXPECT_NE(o->id, "row5");
  view->scrollTo(200);  // row 5 now at 50..100 in the view: 150..200 on screen
  hits = engine::hitTest(h.runtime().root(), {100, 175});
  // Checked first because front() needs at least one hit; the front one is the topmost object.
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front()->id, "row5");
}

TEST(ScrollViewMask, UsesTheMaskImage) {
  SceneHarness h;
  ScrollView::Options o;
  o.height = 356;
  o.maskImage = "widget_ios/scrollView/mask-356.png";
  auto v = ScrollView::make(h.runtime().input(), h.runtime().timers(), h.runtime().clock(), o);
  EXPECT_EQ(v->maskImage(), o.maskImage);
  // The mask image comes on top of the rectangular clip and does not replace it: the clip still
  // ends at the view's height.
  ASSERT_TRUE(v->clip().has_value());
  EXPECT_DOUBLE_EQ(v->clip()->yMax, 356);
}

TEST_F(ScrollViewTest, AButtonInsideIsTappedButADragScrolls) {
  int released = 0;
  std::vector<std::string> phases;
  engine::Button::Options bo;
  bo.width = 100;
  bo.height = 40;
  bo.label = "visit";
  bo.onRelease = [&](const engine::ButtonEvent&) { ++released; };
  bo.onEvent = [&](const engine::ButtonEvent& e) { phases.push_back(engine::buttonPhaseName(e.phase)); };
  auto b = engine::Button::make(h.runtime().input(), bo);
  b->y = 55;  // on screen: (20, 155) - (120, 195)
  view->insertContent(b);

  // The tap comes first to show that the button works inside the view; the count of 1 is then the
  // base for the drag.
  h.tapText("visit");
  EXPECT_EQ(released, 1);

  phases.clear();
  // The button gets the press first. Once the finger has moved far enough the view takes the touch
  // over and the button hears a cancel, so its look resets and no release follows.
  drag(175, 115, 6);  // starts on the button, drags up 60 points
  EXPECT_EQ(phases.front(), "press");
  EXPECT_EQ(phases.back(), "cancelled");
  EXPECT_FALSE(b->isPressed());
  EXPECT_TRUE(view->isDragging());
  // The full 60 points count, including the part moved before the view took over.
  EXPECT_NEAR(view->scrollY(), 60, 1e-9);
  h.touchEnded(100, 115);
  EXPECT_EQ(released, 1);
}

}  // namespace
