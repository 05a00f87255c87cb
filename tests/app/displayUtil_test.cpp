/*
 * Exercises the display helpers and the bounce animation inside an app rig. The placing helpers
 * take a position and a reference point that says which point of the object lands there, so the
 * tests read back the bounds instead of x and y. Taps and the passing of time go through the rig's
 * harness. Two further rigs, built as an iPad and as an Android device, show how font sizes depend
 * on the device.
 */
#include <gtest/gtest.h>

#include "appRig.hpp"
#include "src/ui/bounce.hpp"
#include "src/ui/displayUtil.hpp"

namespace quarrimo {
namespace {

using testing::AppRig;

struct Kit : ::testing::Test {
  AppRig rig;
  DisplayUtil& ui() { return rig.app->displayUtil(); }
  // Puts a fresh group on the stage, so each parent starts empty and what a test adds to it can be
  // reached by the harness.
  engine::Ref<engine::Group> screen() {
    auto g = engine::Group::make();
    rig.harness.runtime().stage()->insert(g);
    return g;
  }
};

TEST_F(Kit, NewTextPlacesByReferencePoint) {
  auto parent = screen();
  auto t = ui().newText(parent, std::string("Hello"), 160, 100, "HoboStd", 20, rgb(10, 20, 30, 128), RP_C);
  EXPECT_EQ(t->parent(), parent);
  EXPECT_EQ(parent->children().back(), t);
  EXPECT_EQ(t->text(), "Hello");
  EXPECT_EQ(t->font(), "HoboStd");
  EXPECT_EQ(t->size(), 20);
  EXPECT_EQ(t->color, rgb(10, 20, 30));  // red, green and blue only
  auto box = t->contentBounds();
  EXPECT_NEAR(box.center().x, 160, 1e-9);
  EXPECT_NEAR(box.center().y, 100, 1e-9);

  // With no reference point given, the position is that of the top left corner.
  auto topLeft = ui().newText(parent, std::string("x"), 5, 7, "Helvetica", 12, rgb(0, 0, 0));
  EXPECT_NEAR(topLeft->contentBounds().xMin, 5, 1e-9);
  EXPECT_NEAR(topLeft->contentBounds().yMin, 7, 1e-9);
  auto bottomRight = ui().newText(parent, std::string("x"), 300, 400, "Helvetica", 12, rgb(0, 0, 0), RP_BR);
  EXPECT_NEAR(bottomRight->contentBounds().xMax, 300, 1e-9);
  EXPECT_NEAR(bottomRight->contentBounds().yMax, 400, 1e-9);
}

TEST_F(Kit, NewTextWithoutTextOrParent) {
  // Absent text still yields an object, with an empty string as its text.
  auto empty = ui().newText(screen(), std::nullopt, 0, 0, "Helvetica", 12, rgb(255, 255, 255));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text(), "");
  // A null parent is accepted and leaves the text outside any group.
  auto loose = ui().newText(nullptr, std::string("alone"), 0, 0, "Helvetica", 12, rgb(255, 255, 255));
  EXPECT_EQ(loose->parent(), nullptr);
}

TEST_F(Kit, ButtonLabelColourAndRelease) {
  auto parent = screen();
  int released = 0;
  DisplayUtil::ButtonOptions white;
  white.defaultImage = "images/btn_up_ios.png";
  white.overImage = "images/btn_down_ios.png";
  white.width = 200;
  white.height = 47.7;
  white.label = "PLAY";
  white.font = "HoboStd";
  white.size = 18;
  white.id = "playBtn";
  // The handler counts through a reference, so the counter must live as long as a button that can
  // fire it. The second button gets a copy of this handler.
  white.onRelease = [&](const engine::ButtonEvent&) { ++released; };
  auto b = ui().wBtn(parent, white, 160, 240, RP_C);
  EXPECT_EQ(b->parent(), parent);
  EXPECT_EQ(b->id, "playBtn");
  ASSERT_TRUE(b->labelText());
  // No labelColor was set in the options, so white is the default.
  EXPECT_EQ(b->labelText()->color, engine::Color::white());
  EXPECT_EQ(b->labelText()->size(), 18);
  EXPECT_EQ(b->labelText()->font(), "HoboStd");
  EXPECT_NEAR(b->contentBounds().center().x, 160, 1e-6);
  EXPECT_NEAR(b->contentBounds().center().y, 240, 1e-6);
  rig.harness.tapId("playBtn");
  EXPECT_EQ(released, 1);

  DisplayUtil::ButtonOptions black = white;
  // The copy keeps the images, size and font but needs its own id, since the harness finds the
  // button to tap by id.
  black.id = "blackBtn";
  black.labelColor = rgb(0, 0, 0);
  auto k = ui().wBtn(parent, black, 10, 10, RP_TL);
  EXPECT_EQ(k->labelText()->color, engine::Color::black());
  EXPECT_NEAR(k->contentBounds().xMin, 10, 1e-6);
}

TEST_F(Kit, ImageRectAndRects) {
  auto parent = screen();
  auto img = ui().newImageRect(parent, "images/bg.png", 320, 0, 100, 50, RP_TR);
  EXPECT_EQ(img->path(), "images/bg.png");
  // The top right corner is at (320, 0), so the left edge lies at 320 - 100 = 220 and the foot at
  // 0 + 50 = 50.
  EXPECT_NEAR(img->contentBounds().xMin, 220, 1e-9);
  EXPECT_NEAR(img->contentBounds().yMax, 50, 1e-9);

  auto loose = ui()._makeRect(10, 20, 30, 40, RP_TL, 2, rgb(1, 2, 3), rgb(4, 5, 6));
  EXPECT_EQ(loose->parent(), nullptr);
  EXPECT_EQ(loose->strokeWidth, 2);
  EXPECT_EQ(loose->fill, rgb(1, 2, 3));
  EXPECT_EQ(loose->stroke, rgb(4, 5, 6));
  auto placed = ui()._insertRect(parent, 160, 240, 20, 20, RP_C, 0, rgb(0, 0, 0), rgb(0, 0, 0));
  EXPECT_EQ(placed->parent(), parent);
  // Centred on 160 with a width of 20, the rect begins at 160 - 10 = 150.
  EXPECT_NEAR(placed->contentBounds().xMin, 150, 1e-9);
}

TEST_F(Kit, BoxIsTwoRoundedRectsAndAnOptionalCorner) {
  auto parent = screen();
  auto box = ui().newBox(parent, 20, 30, 200, 100, rgb(255, 255, 255), rgb(0, 0, 255), rgb(200, 200, 200));
  ASSERT_EQ(box->numChildren(), 2u);
  auto outer = std::dynamic_pointer_cast<engine::RoundedRect>(box->child(0));
  auto inner = std::dynamic_pointer_cast<engine::RoundedRect>(box->child(1));
  // The casts give null for any other type, so the test stops here before the pointers are used.
  ASSERT_TRUE(outer && inner);
  EXPECT_EQ(outer->cornerRadius, 9);
  EXPECT_EQ(outer->strokeWidth, 4);
  EXPECT_EQ(outer->stroke, rgb(0, 0, 255));
  auto o = outer->contentBounds();
  EXPECT_DOUBLE_EQ(o.xMin, 20);
  EXPECT_DOUBLE_EQ(o.yMin, 30);
  EXPECT_DOUBLE_EQ(o.width(), 200);
  EXPECT_DOUBLE_EQ(o.height(), 100);
  EXPECT_EQ(inner->cornerRadius, 9);
  EXPECT_EQ(inner->strokeWidth, 1);
  EXPECT_EQ(inner->fill, rgb(255, 255, 255));
  EXPECT_EQ(inner->stroke, rgb(200, 200, 200));
  auto i = inner->contentBounds();
  // The inner rect is inset by 2 on each side, half the outer stroke width of 4: 20 + 2 = 22 on
  // the left and 20 + 200 - 2 = 218 on the right.
  EXPECT_DOUBLE_EQ(i.xMin, 22);
  EXPECT_DOUBLE_EQ(i.yMin, 32);
  EXPECT_DOUBLE_EQ(i.xMax, 218);
  EXPECT_DOUBLE_EQ(i.yMax, 128);

  auto withCorner = ui().newBox(parent, 20, 30, 200, 100, rgb(255, 255, 255), rgb(0, 0, 255), rgb(200, 200, 200),
                                "images/corner.png", 40, 30);
  ASSERT_EQ(withCorner->numChildren(), 3u);
  auto corner = std::dynamic_pointer_cast<engine::Image>(withCorner->child(2));
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->path(), "images/corner.png");
  // The corner image is 40 wide and starts at 182, so it ends at 222, 2 past the box's right edge
  // at 220. Its top is likewise 2 above the box, at 30 - 2 = 28.
  EXPECT_DOUBLE_EQ(corner->contentBounds().xMin, 20 + 200 - 40 + 2);
  EXPECT_DOUBLE_EQ(corner->contentBounds().yMin, 28);
  EXPECT_DOUBLE_EQ(corner->contentBounds().width(), 40);
}

TEST_F(Kit, ScrollViewMaskAndMargins) {
  auto view = ui()._makeScrollView({10, 60, 300, 340, rgb(1, 2, 3)});
  // The mask's file name is built from the view's height, so a view of another height needs an
  // image of its own.
  EXPECT_EQ(view->maskImage(), "widget_ios/scrollView/mask-340.png");
  EXPECT_EQ(view->viewHeight(), 340);
  EXPECT_EQ(DisplayUtil::scrollViewMask(212), "widget_ios/scrollView/mask-212.png");

  // The first row starts at the view's top edge, and scrolled to the end the last row's foot
  // meets its bottom edge: the margins do not repeat the view's own position.
  auto parent = engine::Group::make();
  parent->insert(view);
  auto first = engine::Rect::make(300, 84);
  auto last = engine::Rect::make(300, 84);
  // As the tenth row of 84 it ends at 840 in the content. The view shows 340, so reaching the end
  // means scrolling by 500, which puts the row's foot at 60 + 340 = 400.
  last->y = 9 * 84;
  view->insertContent(first);
  view->insertContent(last);
  EXPECT_DOUBLE_EQ(first->contentBounds().yMin, 60);
  view->scrollToBottom();
  EXPECT_DOUBLE_EQ(last->contentBounds().yMax, 60 + 340);
}

TEST_F(Kit, BackgroundDimensionsAndFlags) {
  // The background is larger than the 320 by 480 content area reported by W and H.
  EXPECT_EQ(ui().getBGDimensions(), std::make_pair(380.0, 570.0));
  EXPECT_EQ(ui().W(), 320);
  EXPECT_EQ(ui().H(), 480);
  EXPECT_EQ(ui().iPadAdjustFont(15), 15);  // the desktop is neither an iPad nor Android
}

TEST(KitFonts, IpadAndAndroidAdjustTheSize) {
  engine::DeviceInfo ipad = AppRig::desktop();
  ipad.platformName = "iPhone OS";
  ipad.platformVersion = "5.1";
  ipad.model = "iPad";
  AppRig onIpad(ipad);
  // The iPad multiplies by a fixed factor, which takes 15 to about 32. Android divides by the
  // content scale instead: 15 / 1.5 = 10 below.
  EXPECT_DOUBLE_EQ(onIpad.app->displayUtil().iPadAdjustFont(15), 15 * 2.1333);

  engine::DeviceInfo android = AppRig::android();
  android.contentScale = 1.5;
  AppRig onAndroid(android);
  EXPECT_DOUBLE_EQ(onAndroid.app->displayUtil().iPadAdjustFont(15), 10);
  EXPECT_TRUE(onAndroid.app->displayUtil().IS_ANDROID());
}

TEST_F(Kit, BounceBobsAroundTheFirstPositionUntilTheObjectGoes) {
  auto parent = screen();
  auto button = ui().newImageRect(parent, "images/b.png", 100, 200, 50, 20);
  animations::bounce(rig.harness.runtime().timers(), rig.harness.runtime().tweens(), button);
  button->y = 260;  // moved after the call: it still bobs around 200

  // The first tween leaves from wherever the object is; from the second cycle on it stays
  // within 2 points of 200, going up in the first half of each cycle and down in the second.
  rig.harness.advance(500);
  for (int cycle = 1; cycle <= 4; ++cycle) {
    SCOPED_TRACE(cycle);
    // Both start far outside the range of motion, so the first frame sets them.
    double lo = 1e9, hi = -1e9;
    int64_t loAt = 0, hiAt = 0;
    // Steps frame by frame through one cycle, from 500 to 1000 for the first. The strict
    // comparisons keep the time at which each extreme was first reached, and the commas put both
    // assignments under the if.
    while (rig.harness.now() < 500 * (cycle + 1)) {
      rig.harness.stepFrames(1);
      if (button->y < lo) lo = button->y, loAt = rig.harness.now();
      if (button->y > hi) hi = button->y, hiAt = rig.harness.now();
    }
    // Frames only sample the movement and can miss its exact peak, hence the tolerance of 0.6. The
    // two bounds that follow still forbid going past 198 or 202.
    EXPECT_NEAR(lo, 198, 0.6);
    EXPECT_NEAR(hi, 202, 0.6);
    EXPECT_GE(lo, 198 - 1e-9);
    EXPECT_LE(hi, 202 + 1e-9);
    EXPECT_LT(loAt, hiAt);
    // Since y grows downwards, the smallest y is the highest point. It must come within 300 of the
    // cycle's start, about the first half plus a few frames.
    EXPECT_LE(loAt - 500 * cycle, 300);
  }

  // Once the object is gone the repeating timer ends too.
  const size_t timersBefore = rig.harness.runtime().timers().size();
  // A weak pointer observes the button without keeping it alive. Its expiry after removeSelf and
  // reset shows that neither the timer nor a tween still owns the object.
  std::weak_ptr<engine::DisplayObject> weak = button;
  button->removeSelf();
  button.reset();
  EXPECT_TRUE(weak.expired());
  // The wait spans two cycles of 500, time for the timer to come round, find the object gone and
  // end.
  rig.harness.advance(1000);
  EXPECT_EQ(rig.harness.runtime().timers().size(), timersBefore - 1);
}

}  // namespace
}  // namespace quarrimo
