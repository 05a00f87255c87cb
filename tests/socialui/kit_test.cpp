// The overlay kit: stored birth dates, the password rule, the profile texts, the picker, the
// device rules of text fields, failed replies, and the user row's layout.
#include <gtest/gtest.h>

#include "engine/display/find.hpp"
#include "src/socialui/birthdayPicker.hpp"
#include "src/socialui/overlayUtil.hpp"
#include "src/socialui/overlayValues.hpp"
#include "src/socialui/socialOverlay.hpp"
#include "src/socialui/socialuiConstants.hpp"
#include "tests/app/appRig.hpp"

namespace quarrimo {
namespace {

using namespace social_overlay_util;
using testing::AppRig;

// 10 May 2012, 12:00 UTC.
constexpr int64_t k10May2012 = 1336651200000;

// Every case runs through the parser alone. The text is a Json so that an absent value can stand
// in the same table as the strings. Leading zeros are accepted, and anything that is no real
// calendar date reads as nullopt. It is never moved to the nearest valid day: 1999-2-30 does not
// become the 28th.
TEST(BirthDates, ReadingAndWriting) {
  struct Case {
    Json text;
    std::optional<BirthDate> read;
  };
  const Case cases[] = {
      {"2001-3-1", BirthDate{2001, 3, 1}},
      {"2001-03-01", BirthDate{2001, 3, 1}},
      {"2000-2-29", BirthDate{2000, 2, 29}},  // a leap year
      {"1999-2-30", std::nullopt},            // February has no 30th
      {"1999-2-29", std::nullopt},
      {"1999-4-31", std::nullopt},
      {"1999-13-1", std::nullopt},
      {"1999-0-1", std::nullopt},
      {"NULL", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {Json(), std::nullopt},
      {"1999-x-1", std::nullopt},
      {"1999-2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseBirthDateStr(c.text), c.read) << c.text;

  // The arguments go month, day, year, while the string comes out as year-month-day without
  // padding. Numbers and numeric strings are both taken. The year 1899 is refused although 15
  // February is a real day in it, so the year has a lower limit of its own.
  EXPECT_EQ(makeBirthDateStr(2, 15, 1999), "1999-2-15");
  EXPECT_EQ(makeBirthDateStr("3", "1", "2001"), "2001-3-1");
  EXPECT_EQ(makeBirthDateStr(2, 15, 1899), std::nullopt);
  EXPECT_EQ(makeBirthDateStr(2, 30, 1999), std::nullopt);
  EXPECT_EQ(makeBirthDateStr(13, 1, 1999), std::nullopt);
  EXPECT_EQ(makeBirthDateStr(Json(), 1, 1999), std::nullopt);
  // The day is required as an argument but does not appear in the text.
  EXPECT_EQ(makeBirthDayDisplayStr(3, 1, 2001), "March 2001");
}

TEST(ProfileTexts, AgeGenderCountryAndPasswordRule) {
  // Age counts completed years at the given time. From 2000 to 2012 is 12, less one while the
  // birthday is still ahead: on 10 May a birth on 11 May gives 11, and one on 10 May already gives
  // 12. A birth after the given time has no age at all, not a negative one.
  EXPECT_EQ(makeAgeText("2000-5-11", k10May2012), "Age: 11");
  EXPECT_EQ(makeAgeText("2000-5-10", k10May2012), "Age: 12");
  EXPECT_EQ(makeAgeText("2000-6-1", k10May2012), "Age: 11");
  EXPECT_EQ(makeAgeText("2012-5-10", k10May2012), "Age: 0");
  EXPECT_EQ(makeAgeText("2013-1-1", k10May2012), std::nullopt);
  EXPECT_EQ(makeAgeText("1999-2-30", k10May2012), std::nullopt);

  // Codes are matched by exact case, so "M" is unknown. An unknown or absent code gives an empty
  // string here, unlike the age text, which gives nullopt.
  EXPECT_EQ(makeGenderText("m"), "Male");
  EXPECT_EQ(makeGenderText("f"), "Female");
  EXPECT_EQ(makeGenderText("M"), "");
  EXPECT_EQ(makeGenderText(Json()), "");

  EXPECT_EQ(makeCountryText("us"), "United States");
  EXPECT_EQ(makeCountryText("XX"), "");
  EXPECT_EQ(makeCountryText(Json()), "");

  // Five characters is the shortest length that passes. "tiger" has exactly five, so it can only
  // be refused for matching the name. That comparison ignores case, and an empty name matches no
  // password here.
  EXPECT_EQ(checkPasswordStrength("abcd", "pink tiger"), socialui::kCheckPasswordShort);
  EXPECT_EQ(checkPasswordStrength("abcde", "pink tiger"), socialui::kCheckOk);
  EXPECT_EQ(checkPasswordStrength("tiger", "tiger"), socialui::kCheckPasswordIsName);
  EXPECT_EQ(checkPasswordStrength("Pink Tiger", "pink tiger"), socialui::kCheckPasswordIsName);
  EXPECT_EQ(checkPasswordStrength("abcde", ""), socialui::kCheckOk);
  EXPECT_EQ(socialui::checkMessage(4), "Your password cannot be the same as your username.");
  EXPECT_EQ(socialui::monthNumber("December"), 12);
  // Month names must match in case, too.
  EXPECT_EQ(socialui::monthNumber("december"), std::nullopt);
}

TEST(FailedReplies, NoAnswerAndExpiredSession) {
  // The status alone does not decide: 500 counts as no answer with the text "No response" but not
  // with "internal error". A 556 reply with a Json problem means that something did arrive, so it
  // is not counted either.
  EXPECT_TRUE(SocialOverlayUtil::isNoResponse({{"status", 500}, {"err", "No response"}}));
  EXPECT_TRUE(SocialOverlayUtil::isNoResponse({{"status", 555}, {"err", "No response"}}));
  EXPECT_TRUE(SocialOverlayUtil::isNoResponse({{"status", 557}, {"err", "Could not connect to the server."}}));
  EXPECT_FALSE(SocialOverlayUtil::isNoResponse({{"status", 500}, {"err", "internal error"}}));
  EXPECT_FALSE(SocialOverlayUtil::isNoResponse({{"status", 556}, {"err", "Json problem:x"}}));
  // A 401 is enough by itself, without any error text. A 404 counts here because its text says the
  // access was unauthorized.
  EXPECT_TRUE(SocialOverlayUtil::isSessionExpired({{"status", 401}}));
  EXPECT_TRUE(SocialOverlayUtil::isSessionExpired({{"status", 404}, {"err", "Unauthorized access"}}));
  EXPECT_FALSE(SocialOverlayUtil::isSessionExpired({{"status", 409}}));
  // An error text outweighs a status of 200.
  EXPECT_FALSE(SocialOverlayUtil::isOk({{"status", 200}, {"err", "x"}}));
}

// Inheriting the constructors lets a test pass its own DeviceInfo. The base is built first, so app
// and harness exist by the time the members below use them; those members are then initialized in
// the order they are declared.
struct KitRig : AppRig {
  using AppRig::AppRig;
  SocialOverlayUtil util{*app};
  // The group goes on the stage at once, so whatever a test draws into it can be found and tapped
  // through the harness.
  engine::Ref<engine::Group> group = [this] {
    auto g = engine::Group::make();
    harness.runtime().stage()->insert(g);
    return g;
  }();
};

TEST(NativeTextField, AndroidRuleAndPlacement) {
  {
    KitRig rig;
    // RP_C centres the field on the given point. With no width or height passed, the expected
    // edges imply a field of 180 by 25: 160 - 90 on the left and 100 - 12.5 at the top.
    auto field = rig.util._insertNativeTextField({.id = "f", .x = 160, .y = 100, .rp = RP_C, .size = 18});
    EXPECT_DOUBLE_EQ(field->contentBounds().yMin, 100 - 12.5);
    EXPECT_DOUBLE_EQ(field->contentBounds().xMin, 160 - 90);
    // The field lives in the runtime's native layer and not in a display group, so hiding or
    // removing a group does not by itself reach it.
    EXPECT_TRUE(field->isDescendantOf(*rig.harness.runtime().nativeLayer()));
  }
  {
    engine::DeviceInfo small = AppRig::android();
    // On Android the requested height of 25 becomes 40 on both screens below, but the text size
    // depends on the width in pixels. At 480 it is a fixed 14. At 800 the requested 18 is divided
    // by the content scale, 18 / 2.5 = 7.2.
    small.contentScale = 1.5;  // 480 pixels wide
    KitRig rig(small);
    auto field = rig.util._insertNativeTextField({.id = "f", .height = 25, .size = 18});
    EXPECT_DOUBLE_EQ(field->contentBounds().height(), 40);
    EXPECT_DOUBLE_EQ(field->textObject()->size(), 14);
  }
  {
    engine::DeviceInfo wide = AppRig::android();
    wide.contentScale = 2.5;  // 800 pixels wide
    KitRig rig(wide);
    auto field = rig.util._insertNativeTextField({.id = "f", .height = 25, .size = 18});
    EXPECT_DOUBLE_EQ(field->contentBounds().height(), 40);
    EXPECT_DOUBLE_EQ(field->textObject()->size(), 18 / 2.5);
  }
}

TEST(SubmitRule, SubmittingDropsTheFocus) {
  KitRig rig;
  auto field = rig.util._insertNativeTextField({.id = "f", .listener = rig.util.dropFocusOnSubmit()});
  // The tap gives the focus, typing keeps it, and only the enter key sets off the listener that
  // drops it. The typed text has to survive that.
  rig.harness.tap(field);
  ASSERT_TRUE(field->hasFocus());
  rig.app->keyboard()->type("abc");
  EXPECT_TRUE(field->hasFocus());
  rig.app->keyboard()->key("enter");
  EXPECT_FALSE(field->hasFocus());
  EXPECT_EQ(field->text(), "abc");
}

TEST(BackgroundSwitcher, SwatchesInTwoRowsHandTheirId) {
  KitRig rig;
  int chosen = 0;
  rig.util.drawBackgroundSwitcher(rig.group, 300, [&](int id) { chosen = id; });
  // The swatch is looked up by its id as text, while the callback receives the same id as a
  // number. Its position is one step of 55 from the left edge at 24, and one row of 42 below the y
  // passed in.
  auto seven = rig.harness.byId("7");
  EXPECT_DOUBLE_EQ(seven->contentBounds().xMin, 24 + 55);
  EXPECT_DOUBLE_EQ(seven->contentBounds().yMin, 300 + 42);
  rig.harness.tap(seven);
  EXPECT_EQ(chosen, 7);
}

TEST(BirthdayPicker, KeepsTheDayAndTheLastConfirmedChoice) {
  KitRig rig;
  std::vector<BirthdayPicker::Choice> choices;
  auto callback = [&](const BirthdayPicker::Choice& c) { choices.push_back(c); };
  // The braces hold month, day, year and callback. A null last argument makes a new picker;
  // passing an existing one, as further down, opens that one again.
  auto picker = BirthdayPicker::onBdayBtnNative(rig.util, rig.group, {3, 31, 2001, callback}, nullptr);
  ASSERT_TRUE(picker->isShown());
  EXPECT_EQ(picker->wheel()->getValues()[0].value, "March");
  EXPECT_EQ(picker->wheel()->getValues()[1].value, "2001");
  EXPECT_DOUBLE_EQ(picker->wheel()->contentBounds().yMin, 258);

  // Column 0 holds the months and its items count from zero, so 1 is February. The wheel has no
  // column for the day: it is carried over from the opening arguments and cut to the length of the
  // chosen month.
  picker->wheel()->setSelected(0, 1);  // February
  rig.harness.tapId("bdayDoneBtn");
  // Stops the test here if nothing was confirmed, since the next lines index into the vector.
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].mo, 2);
  EXPECT_EQ(choices[0].dy, 28);  // the 31st of March becomes the last day of February 2001
  EXPECT_EQ(choices[0].yr, 2001);
  EXPECT_EQ(choices[0].displayStr, "February 2001");
  EXPECT_FALSE(picker->isShown());

  // Turned and cancelled: the wheel goes back to the confirmed February.
  BirthdayPicker::onBdayBtnNative(rig.util, rig.group, {3, 15, 2001, callback}, picker);
  // Item 8 is September. Cancelling must call no callback, so the number of choices stays at one.
  picker->wheel()->setSelected(0, 8);
  rig.harness.tapId("bdayCancelBtn");
  EXPECT_EQ(choices.size(), 1u);
  BirthdayPicker::onBdayBtnNative(rig.util, rig.group, {3, 15, 2001, callback}, picker);
  // The arguments ask for March again, but the last confirmed month wins. The day does come from
  // the new arguments: 15 is reported below, not the earlier 28.
  EXPECT_EQ(picker->wheel()->getValues()[0].value, "February");
  rig.harness.tapId("bdayDoneBtn");
  EXPECT_EQ(choices.back().dy, 15);

  BirthdayPicker::destroyBirthdayDisplayGroup(picker);
  EXPECT_FALSE(rig.harness.hasId("bdayDoneBtn"));
}

TEST(BirthdayPicker, StartsInJuneOf2000AndReadsYear1900AsThisYear) {
  KitRig rig;
  auto picker =
      BirthdayPicker::onBdayBtnNative(rig.util, rig.group, {std::nullopt, std::nullopt, std::nullopt, {}}, nullptr);
  // With no month and no year given, the wheel starts on fixed values.
  EXPECT_EQ(picker->wheel()->getValues()[0].value, "June");
  EXPECT_EQ(picker->wheel()->getValues()[1].value, "2000");
  BirthdayPicker::destroyBirthdayDisplayGroup(picker);
  // Month 0 lands on December. The expected year is read from the app's own clock, so the test
  // holds in whatever year that clock stands.
  auto other = BirthdayPicker::onBdayBtnNative(rig.util, rig.group, {0, 1, 1900, {}}, nullptr);
  EXPECT_EQ(other->wheel()->getValues()[0].value, "December");
  const int year = civilDateOf(rig.app->clock().unixMs()).year;
  EXPECT_EQ(other->wheel()->getValues()[1].value, std::to_string(year));
}

// A window of one tab, for the rows.
struct OneTabHost : SocialHost {
  // Keeps a reference to the rig and does not own it, so the rig must be declared before the host
  // and outlive it.
  explicit OneTabHost(KitRig& rig) : rig(rig) {}
  App& app() override { return *rig.app; }
  SocialOverlayUtil& util() override { return rig.util; }
  engine::Ref<MySocialData> state() override { return model; }
  // Null is a valid answer here: the rows in this test are built without a friends tab.
  SocialOverlay* friendsTab() override { return nullptr; }
  void redrawOwnSummary() override {}
  engine::Ref<engine::Group> overlayLayer() override { return rig.group; }
  KitRig& rig;
  engine::Ref<MySocialData> model = std::make_shared<MySocialData>();
};

TEST(UserRow, LayoutByRowType) {
  KitRig rig;
  OneTabHost host(rig);
  SocialOverlay tab(host);
  rig.group->insert(tab.group());
  const Json user = {
      {"user_id", 7}, {"avatar_name", "pink tiger"}, {"avatar_id", "3"}, {"friend_cnt", 4}, {"country", "gb"}};

  // The row starts at y 84 and its lower buttons at 84 + 38 = 122. Accept ends at the right edge,
  // 305, and visit ends 35 to the left of it. A request row gets accept and decline, but no delete
  // button.
  auto request = tab._makeUserRow({.x = 0, .y = 84, .idx = 2, .rowType = "request"}, user);
  tab.group()->insert(request);
  EXPECT_EQ(request->rowIdx, 2);
  EXPECT_DOUBLE_EQ(request->visitBtn->contentBounds().xMax, 305 - 35);
  EXPECT_DOUBLE_EQ(request->visitBtn->contentBounds().yMin, 84 + 38 + 5 - 16.5);
  EXPECT_DOUBLE_EQ(request->acceptBtn->contentBounds().xMax, 305);
  EXPECT_DOUBLE_EQ(request->declineBtn->contentBounds().yMin, 84 + 38);
  EXPECT_FALSE(request->deleteBtn);
  EXPECT_TRUE(engine::findByText(request, "Friends: 4"));
  EXPECT_TRUE(engine::findByText(request, "United Kingdom"));

  // A copy, so the shared user stays as it was. The name of 25 characters is one over the limit
  // for the normal size: 25 gives 14, and the 24 further down give 16.
  Json longName = user;
  longName["avatar_name"] = std::string(25, 'a');
  longName["cannotDelete"] = true;
  // With doneSelected the visit button is still built, but hidden. cannotDelete goes further: the
  // delete button is not created at all, so code that uses it must check for null.
  auto friendRow = tab._makeUserRow({.rowType = "friends", .doneSelected = true}, longName);
  EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<engine::Text>(engine::findById(friendRow, "rowName"))->size(), 14);
  EXPECT_DOUBLE_EQ(friendRow->visitBtn->contentBounds().xMax, 305 - 10);
  EXPECT_FALSE(friendRow->visitBtn->isVisible);
  EXPECT_FALSE(friendRow->deleteBtn);

  longName["avatar_name"] = std::string(24, 'a');
  longName.erase("cannotDelete");
  auto deletable = tab._makeUserRow({.rowType = "friends"}, longName);
  EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<engine::Text>(engine::findById(deletable, "rowName"))->size(), 16);
  ASSERT_TRUE(deletable->deleteBtn);
  // Without doneSelected the two buttons change roles: delete exists but is hidden, and visit
  // shows.
  EXPECT_FALSE(deletable->deleteBtn->isVisible);
  EXPECT_TRUE(deletable->visitBtn->isVisible);
}

}  // namespace
}  // namespace quarrimo
