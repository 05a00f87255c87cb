/*
 * Checks text fields that share one Keyboard, and the overlays that block them. The keyboard sends
 * typed text and editing keys to the field with the focus, and that field reports what happens to
 * its listener. The fixture makes fields in the native layer whose listeners write lines of id,
 * phase and text to a common log, so the order of events across fields can be compared. Focus
 * comes from a tap or from focus(), and typing before that has no effect. The last test covers the
 * busy indicator without any field.
 */
#include "engine/widget/text_field.hpp"

#include <gtest/gtest.h>

#include "engine/testing/harness.hpp"
#include "engine/widget/busy_indicator.hpp"
#include "engine/widget/button.hpp"

namespace {

using engine::TextField;
using engine::testing::SceneHarness;

const char* phaseName(TextField::Phase p) {
  // There is no default case, so a compiler can warn when a phase is added; the return at the end
  // is for values outside the list.
  switch (p) {
    case TextField::Phase::Began:
      return "began";
    case TextField::Phase::Editing:
      return "editing";
    case TextField::Phase::Submitted:
      return "submitted";
    case TextField::Phase::Ended:
      return "ended";
  }
  return "?";
}

class TextFieldTest : public ::testing::Test {
 protected:
  // The initializer uses h, so h must stay declared before keyboard.
  TextFieldTest() : keyboard(engine::Keyboard::make(h.runtime().input())) {}
  engine::Ref<TextField> field(const std::string& id, double top, TextField::Kind kind = TextField::Kind::Plain) {
    TextField::Options o;
    o.id = id;
    o.left = 100;
    o.top = top;
    o.width = 170;
    o.height = 25;
    o.kind = kind;
    auto f = TextField::make(keyboard, h.runtime().nativeLayer(), o, h.runtime().fontMetrics());
    f->setListener(
        [this, id](const TextField::Event& e) { log.push_back(id + ":" + phaseName(e.phase) + ":" + e.text); });
    return f;
  }
  SceneHarness h;
  std::shared_ptr<engine::Keyboard> keyboard;
  std::vector<std::string> log;
};

TEST_F(TextFieldTest, TapTypeEditSubmitAndEnd) {
  auto name = field("username", 100);
  EXPECT_FALSE(keyboard->type("x"));  // nothing has the focus
  h.tap(name);
  EXPECT_TRUE(name->hasFocus());
  // Text typed in one call gives one editing event, not one per character: "ab" appears in the log
  // as a single step.
  EXPECT_TRUE(keyboard->type("ab"));
  EXPECT_TRUE(keyboard->type("c"));
  h.pressKey("backspace");
  h.pressKey("enter");
  EXPECT_TRUE(name->hasFocus());  // submitting keeps the focus until the game drops it
  keyboard->setFocus(nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"username:began:", "username:editing:ab", "username:editing:abc",
                                           "username:editing:ab", "username:submitted:ab", "username:ended:ab"}));
  EXPECT_EQ(name->text(), "ab");
}

TEST_F(TextFieldTest, EditingEventsDescribeTheChange) {
  auto f = field("f", 100);
  std::vector<TextField::Event> events;
  // Takes the place of the fixture's listener, so the log stays empty and whole events are kept
  // instead.
  f->setListener([&](const TextField::Event& e) { events.push_back(e); });
  f->setText("héllo");  // no event
  EXPECT_TRUE(events.empty());
  f->focus();
  // setText leaves the caret at the end, 5; two steps left bring it to 3, where the X goes in.
  h.pressKey("left");
  h.pressKey("left");
  keyboard->type("X");
  h.pressKey("home");
  h.pressKey("delete");
  // The focus gives the first event, the X and the delete the other two. Moving the caret reports
  // nothing.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].text, "hélXlo");
  EXPECT_EQ(events[1].oldText, "héllo");
  EXPECT_EQ(events[1].newCharacters, "X");
  // Positions count characters, not bytes: é takes two bytes in UTF-8, so a byte position would be
  // 4.
  EXPECT_EQ(events[1].startPosition, 3);
  EXPECT_EQ(events[2].text, "élXlo");
  EXPECT_EQ(events[2].numDeleted, 1);
  EXPECT_EQ(f->caret(), 0u);
}

TEST_F(TextFieldTest, SecureFieldDrawsDotsOnly) {
  auto pw = field("password", 140, TextField::Kind::Secure);
  pw->focus();
  keyboard->type("s3cr3t");
  EXPECT_EQ(pw->text(), "s3cr3t");
  // Six dots of three bytes each, one for each character typed.
  EXPECT_EQ(pw->displayedText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  EXPECT_EQ(pw->textObject()->text(), pw->displayedText());
  // The scene must not hold the real text anywhere, only the field's own text() gives it.
  EXPECT_FALSE(h.hasText("s3cr3t"));
}

TEST_F(TextFieldTest, FocusMovesBetweenFieldsAndTypingFollowsIt) {
  auto a = field("a", 100);
  auto b = field("b", 140);
  h.tap(a);
  keyboard->type("1");
  // The old field ends before the new one begins, so two fields never have the focus at once in
  // the log.
  h.tap(b);
  keyboard->type("2");
  EXPECT_EQ(a->text(), "1");
  EXPECT_EQ(b->text(), "2");
  EXPECT_EQ(log, (std::vector<std::string>{"a:began:", "a:editing:1", "a:ended:1", "b:began:", "b:editing:2"}));
}

TEST_F(TextFieldTest, HiddenOrRemovedFieldsTakeNoTyping) {
  auto a = field("a", 100);
  a->focus();
  // Hiding takes the focus away by itself, so typing is refused without a call to setFocus.
  a->hide();
  EXPECT_FALSE(a->hasFocus());
  EXPECT_FALSE(keyboard->type("x"));
  a->show();
  a->focus();
  a->remove();
  EXPECT_FALSE(keyboard->type("x"));
  EXPECT_EQ(a->text(), "");
  EXPECT_FALSE(h.hasId("a"));
  // A field dropped from the tree by its parent without remove() cannot be typed into either.
  auto b = field("b", 140);
  b->focus();
  // Goes past the field's own remove(), so the keyboard has to notice by itself that the focused
  // field has left the tree.
  h.runtime().nativeLayer()->remove(*b);
  EXPECT_FALSE(keyboard->type("y"));
}

TEST_F(TextFieldTest, TypingIsOneLineWithinTheLimit) {
  TextField::Options o;
  o.maxLength = 5;
  auto f = TextField::make(keyboard, h.runtime().nativeLayer(), o);
  f->focus();
  // The line break and the tab are left out and do not count towards the limit: abcdef remains and
  // is cut to five characters.
  keyboard->type("ab\ncd\tef");
  EXPECT_EQ(f->text(), "abcde");
  keyboard->type("zz");
  EXPECT_EQ(f->text(), "abcde");
}

TEST_F(TextFieldTest, FieldsLieAboveTheStageAndTakeEnterOnlyWithTheFocus) {
  int stagePresses = 0;
  engine::Button::Options bo;
  // As large as the whole stage, so a tap that passed through the field would be sure to hit it.
  bo.width = 320;
  bo.height = 480;
  bo.onRelease = [&](const engine::ButtonEvent&) { ++stagePresses; };
  h.runtime().stage()->insert(engine::Button::make(h.runtime().input(), bo));
  std::vector<std::string> gameKeys;
  h.runtime().input().addKeyListener([&](const engine::KeyEvent& e) {
    if (e.phase == engine::KeyPhase::Down) gameKeys.push_back(e.keyName);
    // Returning false lets the key go on, so the listener sees enter and the field still gets it.
    return false;
  });
  auto f = field("f", 100);
  h.tap(f);
  EXPECT_EQ(stagePresses, 0);
  EXPECT_TRUE(f->hasFocus());
  // True means that something used the key. The field does so with enter while it has the focus;
  // without it, the same key comes back false.
  EXPECT_TRUE(h.pressKey("enter"));
  EXPECT_FALSE(h.pressKey("back"));  // not an editing key: the game's
  keyboard->setFocus(nullptr);
  EXPECT_FALSE(h.pressKey("enter"));
  EXPECT_EQ(gameKeys, (std::vector<std::string>{"enter", "back", "enter"}));
  EXPECT_EQ(log, (std::vector<std::string>{"f:began:", "f:submitted:", "f:ended:"}));
}

TEST_F(TextFieldTest, ListenerMayDropTheFocusOnSubmit) {
  auto f = field("f", 100);
  f->setListener([&](const TextField::Event& e) {
    // Logged before the focus is dropped, because setFocus reports the end from inside this call;
    // the other way round "ended" would come before "submitted".
    log.push_back(phaseName(e.phase));
    if (e.phase == TextField::Phase::Submitted) keyboard->setFocus(nullptr);
  });
  f->focus();
  h.pressKey("enter");
  EXPECT_EQ(log, (std::vector<std::string>{"began", "submitted", "ended"}));
  EXPECT_FALSE(f->hasFocus());
}

TEST_F(TextFieldTest, AlertsAndTheBusyIndicatorCoverFields) {
  engine::BusyIndicator busy(h.runtime().nativeLayer(), h.runtime().timers(), 320, 480);
  busy.setActive(true);
  auto f = field("late", 100);  // made while the indicator is on
  // The field covers (100, 100) to (270, 125), so this point would give it the focus if nothing
  // lay above it.
  h.touch(150, 112);
  EXPECT_FALSE(f->hasFocus());
  // Switched off first, so that only the alert can be what stops the second touch.
  busy.setActive(false);
  h.runtime().alerts().show("Pobble Social", "Message", {"OK"});
  h.touch(150, 112);
  EXPECT_FALSE(f->hasFocus());
}

TEST(BusyIndicator, SwallowsTouchesAndSpinsWhileOn) {
  SceneHarness h;
  int presses = 0;
  engine::Button::Options bo;
  bo.id = "under";
  bo.width = 320;
  bo.height = 480;
  bo.onRelease = [&](const engine::ButtonEvent&) { ++presses; };
  h.runtime().stage()->insert(engine::Button::make(h.runtime().input(), bo));
  engine::BusyIndicator busy(h.runtime().nativeLayer(), h.runtime().timers(), 320, 480);
  busy.setActive(true);
  // A repeated call must neither add a second indicator nor need a second switch-off; the single
  // setActive(false) below removes it.
  busy.setActive(true);
  EXPECT_EQ(engine::findAllById(h.runtime().root(), engine::BusyIndicator::kId).size(), 1u);
  h.touch(160, 240);
  EXPECT_EQ(presses, 0);
  const double before = busy.spinner()->rotation;
  // The spinner turns by timer, so it moves only when the harness clock does.
  h.advance(200);
  EXPECT_NE(busy.spinner()->rotation, before);
  busy.setActive(false);
  EXPECT_FALSE(h.hasId(engine::BusyIndicator::kId));
  // The same touch as before now reaches the button, which shows that the indicator was what had
  // stopped it.
  h.touch(160, 240);
  EXPECT_EQ(presses, 1);
}

}  // namespace
