#include "engine/widget/picker_wheel.hpp"

#include <gtest/gtest.h>

#include "engine/testing/harness.hpp"

namespace {

using engine::PickerWheel;
using engine::testing::SceneHarness;

// Months (150 points, right-aligned) and years 1900..2026; rows of 40 points, five shown,
// the band on the middle row: y 80..120 of the picker, 338..378 on screen.
class PickerTest : public ::testing::Test {
 protected:
  PickerTest() {
    PickerWheel::Options o;
    o.top = 258;
    o.columns.push_back({{"January", "February", "March", "April", "May", "June", "July", "August", "September",
                          "October", "November", "December"},
                         5,
                         150,
                         engine::TextAlign::Right});
    PickerWheel::Column years;
    for (int y = 1900; y <= 2026; ++y) years.labels.push_back(std::to_string(y));
    years.startIndex = 100;
    o.columns.push_back(years);
    picker = PickerWheel::make(h.runtime().input(), o, h.runtime().fontMetrics());
    h.runtime().stage()->insert(picker);
  }
  void drag(double x, double fromY, double toY) {
    h.touchBegan(x, fromY);
    h.touchMoved(x, (fromY + toY) / 2);
    h.touchMoved(x, toY);
    h.touchEnded(x, toY);
  }
  std::pair<std::string, std::string> values() const {
    auto v = picker->getValues();
    return {v.at(0).value, v.at(1).value};
  }
  SceneHarness h;
  engine::Ref<PickerWheel> picker;
};

TEST_F(PickerTest, StartsAtTheGivenRows) {
  EXPECT_EQ(values(), std::make_pair(std::string("June"), std::string("2000")));
  EXPECT_EQ(picker->getValues()[0].index, 5);
  EXPECT_EQ(picker->getValues()[1].index, 100);
}

TEST_F(PickerTest, DragsSnapToTheNearestRowPerColumn) {
  struct Case {
    double x, fromY, toY;
    std::string month, year;
  };
  const Case cases[] = {
      {75, 400, 320, "August", "2000"},     // up two rows: later months
      {75, 400, 372, "September", "2000"},  // 0.7 of a row rounds to one more
      {75, 400, 390, "September", "2000"},  // a quarter row is not enough
      {75, 300, 420, "June", "2000"},       // down three rows
      {235, 300, 340, "June", "1999"},      // the year column only
      {75, 260, 470, "January", "1999"},    // past the first row: clamped
      {235, 450, 20, "January", "2010"},    // 430 points = 10.75 rows
  };
  for (const Case& c : cases) {
    drag(c.x, c.fromY, c.toY);
    EXPECT_EQ(values(), std::make_pair(c.month, c.year)) << c.x << " " << c.fromY << " -> " << c.toY;
  }
  for (int i = 0; i < 2; ++i) drag(75, 450, 20);
  EXPECT_EQ(values().first, "December");
}

TEST_F(PickerTest, TapOnARowBesideTheBandSelectsIt) {
  h.touch(75, 358 + 80);  // two rows below the band
  EXPECT_EQ(values().first, "August");
  h.touch(235, 358 - 40);
  EXPECT_EQ(values().second, "1999");
}

TEST_F(PickerTest, SetSelectedClampsAndMovesTheRows) {
  picker->setSelected(1, 500);
  EXPECT_EQ(values().second, "2026");
  picker->setSelected(0, -3);
  EXPECT_EQ(values().first, "January");
  picker->setSelected(7, 1);  // no such column: ignored
  EXPECT_EQ(picker->columnCount(), 2u);
  // The selected month is drawn in the band.
  auto jan = h.byText("January");
  EXPECT_NEAR(jan->contentBounds().center().y, 258 + 100, 1e-6);
}

}  // namespace
