/*
 * Drives a Button with simulated touches and checks which events it reports and how it looks
 * meanwhile. The fixture puts one button with images on the stage of a SceneHarness and connects
 * its press and release handlers to a Recorder, which turns events into short strings. Tests send
 * touches at screen points, then compare the log and the button's state. The last test builds its
 * own scene for a button without images.
 */
#include "engine/widget/button.hpp"

#include <gtest/gtest.h>

#include "engine/testing/harness.hpp"
#include "engine/widget/scroll_view.hpp"

namespace {

using engine::Button;
using engine::ButtonEvent;
using engine::testing::SceneHarness;

struct Recorder {
  std::vector<std::string> log;
  // The handler keeps a pointer to this recorder, so the recorder must stay in place for as long
  // as events can arrive. The tag is copied and tells handlers apart in one log.
  Button::Handler handler(const std::string& tag) {
    return [this, tag](const ButtonEvent& e) {
      // A touch outside the button at the time of the event is marked, as in "any:moved(out)".
      log.push_back(tag + ":" + engine::buttonPhaseName(e.phase) + (e.inside ? "" : "(out)"));
    };
  }
};

class ButtonTest : public ::testing::Test {
 protected:
  ButtonTest() {
    Button::Options o;
    o.id = "okBtn";
    o.defaultImage = "images/btn.png";
    o.overImage = "images/btn_over.png";
    o.width = 100;
    o.height = 40;
    o.label = "OK";
    o.labelColor = engine::Color::white();
    o.labelOverColor = engine::Color::black();
    o.emboss = true;
    // Only press and release are connected here; moves and cancels stay out of the log unless a
    // test sets the handler for all events.
    o.onPress = rec.handler("press");
    o.onRelease = rec.handler("release");
    button = Button::make(h.runtime().input(), o, h.runtime().fontMetrics());
    button->x = 100;  // covers (100, 200) - (200, 240)
    button->y = 200;
    h.runtime().stage()->insert(button);
  }
  // Declared first and so destroyed last: the recorder and the button reference go before the
  // runtime they were used with.
  SceneHarness h;
  Recorder rec;
  engine::Ref<Button> button;
};

TEST_F(ButtonTest, ReleaseOnlyWhenTheTouchEndsOverTheButton) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, engine::Point>> touches;  // b(egan) m(oved) e(nded)
    std::vector<std::string> expected;
  };
  // The button ends at y 240, so out at y 300 is below it, while in2 at (190, 235) is just inside
  // the far corner.
  const engine::Point in{150, 220}, in2{190, 235}, out{150, 300};
  const Case cases[] = {
      {"tap", {{'b', in}, {'e', in}}, {"press:press", "release:release"}},
      {"slide within", {{'b', in}, {'m', in2}, {'e', in2}}, {"press:press", "release:release"}},
      {"slide off", {{'b', in}, {'m', out}, {'e', out}}, {"press:press"}},
      {"off and back", {{'b', in}, {'m', out}, {'m', in}, {'e', in}}, {"press:press", "release:release"}},
      {"began elsewhere", {{'b', out}, {'m', in}, {'e', in}}, {}},
  };
  // All cases share one button, so each must leave it unpressed or the next would start from a
  // wrong state. Where the touch began and where it ends both count: sliding off and back still
  // releases, sliding on from elsewhere reports nothing.
  for (const Case& c : cases) {
    rec.log.clear();
    for (auto [kind, p] : c.touches) {
      if (kind == 'b') h.touchBegan(p.x, p.y);
      if (kind == 'm') h.touchMoved(p.x, p.y);
      if (kind == 'e') h.touchEnded(p.x, p.y);
    }
    EXPECT_EQ(rec.log, c.expected) << c.name;
    EXPECT_FALSE(button->isPressed()) << c.name;
  }
}

TEST_F(ButtonTest, PressedLookFollowsTheFinger) {
  // Child 0 is the normal image and child 1 the pressed one; exactly one of them shows during a
  // press.
  auto over = button->child(1);
  ASSERT_TRUE(over);
  EXPECT_FALSE(over->isVisible);
  h.touchBegan(150, 220);
  EXPECT_TRUE(button->isPressed());
  EXPECT_TRUE(over->isVisible);
  EXPECT_FALSE(button->child(0)->isVisible);
  EXPECT_EQ(button->labelText()->color, engine::Color::black());
  h.touchMoved(150, 300);  // off the button: normal look, still tracking
  EXPECT_FALSE(button->isPressed());
  EXPECT_TRUE(button->isTracking());
  EXPECT_EQ(button->labelText()->color, engine::Color::white());
  h.touchMoved(150, 220);
  EXPECT_TRUE(button->isPressed());
  h.touchEnded(150, 220);
  EXPECT_FALSE(over->isVisible);
}

TEST_F(ButtonTest, AnInactiveButtonShowsThePressButReportsNoRelease) {
  // Inactive affects the release only: the look and the press event stay, and the release comes
  // back once the button is active again.
  button->setActive(false);
  h.touchBegan(150, 220);
  EXPECT_TRUE(button->isPressed());
  h.touchEnded(150, 220);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"press:press"}));
  button->setActive(true);
  rec.log.clear();
  h.touch(150, 220);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"press:press", "release:release"}));
}

TEST_F(ButtonTest, FoundByIdAndLabelAndTappable) {
  EXPECT_EQ(h.byId("okBtn"), button);
  h.tapText("OK");
  EXPECT_EQ(rec.log, (std::vector<std::string>{"press:press", "release:release"}));
}

TEST_F(ButtonTest, OnEventHearsEveryPhaseAndAHandlerMayRemoveTheButton) {
  Recorder all;
  button->setOnEvent(all.handler("any"));
  // Replaces the fixture's release handler. It drops the stage's and the test's references while
  // the button is still reporting the event, so the button must survive its own handler.
  button->setOnRelease([this](const ButtonEvent&) { button->removeSelf(), button.reset(); });
  h.touchBegan(150, 220);
  h.touchMoved(150, 300);
  // Ending outside gives a cancel and no release, so the button is still there for the second
  // touch, which removes it.
  h.touchEnded(150, 300);
  h.touchBegan(150, 220);
  h.touchEnded(150, 220);
  EXPECT_EQ(all.log, (std::vector<std::string>{"any:press", "any:moved(out)", "any:cancelled(out)", "any:press",
                                               "any:release"}));
  EXPECT_FALSE(h.hasId("okBtn"));
}

TEST(ButtonShapes, DrawnButtonWithoutImages) {
  SceneHarness h;
  Button::Options o;
  o.width = 80;
  o.height = 30;
  o.label = "go";
  int released = 0;
  o.onRelease = [&](const ButtonEvent&) { ++released; };
  // No images and no font metrics are given, so the background is a drawn rounded rectangle of the
  // size in the options.
  auto b = Button::make(h.runtime().input(), o);
  h.runtime().stage()->insert(b);
  EXPECT_EQ(b->child(0)->kind(), engine::DisplayKind::RoundedRect);
  EXPECT_DOUBLE_EQ(b->width(), 80);
  h.tap(b);
  EXPECT_EQ(released, 1);
}

}  // namespace
