/*
 * Shows a month and year wheel with Done and Cancel buttons and hands the confirmed date to the
 * caller's callback. onBdayBtnNative either builds the view or shows an existing one again, so one
 * picker can serve repeated openings. The day has no column: it comes from the request and is
 * fitted to the chosen month on Done. The confirmed wheel positions are remembered, and Cancel or
 * a later opening returns to them, or to the start positions when nothing was confirmed.
 */
#include "src/socialui/birthdayPicker.hpp"

#include <algorithm>

#include "src/app/app.hpp"
#include "src/socialui/overlayValues.hpp"

namespace quarrimo {

namespace {
// Index 0 of the year column, so a year is this value plus the wheel index.
constexpr int kFirstYear = 1900;
}

std::shared_ptr<BirthdayPicker> BirthdayPicker::onBdayBtnNative(SocialOverlayUtil& util,
                                                                const engine::Ref<engine::Group>& group,
                                                                const Request& request,
                                                                std::shared_ptr<BirthdayPicker> existing) {
  auto picker = existing ? std::move(existing) : std::make_shared<BirthdayPicker>();
  picker->callback_ = request.callback;
  // Refreshed on every opening, like the callback, whereas the requested month and year matter
  // only when the view is built.
  picker->day_ = std::clamp(request.dy.value_or(1), 1, 31);
  if (!picker->view_) {
    // The year column ends at the current year as read here, and the clamp below keeps the start
    // within it. A request with month 0 and year 1900 in 2024 starts at December 2024, that is
    // month index 11 and year index 124.
    picker->currentYear_ = social_overlay_util::civilDateOf(util.nowUnixMs()).year;
    int mo = request.mo.value_or(6);
    if (mo == 0) mo = 12;
    mo = std::clamp(mo, 1, 12);
    int yr = request.yr.value_or(2000);
    if (yr == kFirstYear) yr = picker->currentYear_;
    yr = std::clamp(yr, kFirstYear, picker->currentYear_);
    picker->startMonthIndex_ = mo - 1;
    picker->startYearIndex_ = yr - kFirstYear;
    picker->build(util, group);
  } else {
    // Moves the view only when a different, non-null group is given; with a null group it stays
    // where it is.
    if (picker->view_->parent() != group && group) group->insert(picker->view_);
    const auto [m, y] = picker->confirmed_.value_or(std::pair{picker->startMonthIndex_, picker->startYearIndex_});
    picker->setColumns(m, y);
  }
  picker->view_->isVisible = true;
  picker->view_->toFront();
  return picker;
}

// Needs currentYear_ and both start indexes set beforehand, since they size the year column and
// select its first row.
void BirthdayPicker::build(SocialOverlayUtil& util, const engine::Ref<engine::Group>& group) {
  const double screenW = util.platform().iPad ? 0.75 * socialui::kH : socialui::kW;
  view_ = engine::Group::make();
  view_->id = "birthdayPicker";

  engine::PickerWheel::Options o;
  o.id = "birthdayWheel";
  o.left = 0;
  o.top = kWheelTop;
  o.width = screenW;
  o.rowHeight = 36;
  o.visibleRows = 5;
  o.font = util.fonts().systemBold;
  o.fontSize = 20;
  std::vector<std::string> months;
  for (auto m : socialui::monthNames()) months.emplace_back(m);
  std::vector<std::string> years;
  for (int y = kFirstYear; y <= currentYear_; ++y) years.push_back(std::to_string(y));
  o.columns.push_back({months, startMonthIndex_, 150, engine::TextAlign::Right});
  o.columns.push_back({years, startYearIndex_, 0, engine::TextAlign::Center});
  wheel_ = engine::PickerWheel::make(util.app().runtime().input(), std::move(o), util.app().runtime().fontMetrics());
  view_->insert(wheel_);

  // Swallows touches on the bar between the buttons so nothing under it reacts.
  auto bar = util._insertRect(view_, 0, kWheelTop - kToolbarHeight, screenW, kToolbarHeight, 0, rgb(60, 60, 60),
                              rgb(60, 60, 60));
  bar->addTouchListener([](const engine::TouchEvent&) { return true; });

  SocialOverlayUtil::WidgetBtn done;
  done.id = "bdayDoneBtn";
  done.text = "Done";
  done.defaultSrc = "images/social/btn_green.png";
  done.overSrc = "images/social/btn_green_roll.png";
  done.defaultX = 102;
  done.defaultY = 33;
  done.size = 20;
  // Bound through scope_, which destroyBirthdayDisplayGroup resets before it takes the view apart.
  done.onRelease = scope_.bind([this] { this->done(); });
  doneBtn_ = util._insertWidgetBtn(view_, done, screenW - 5, kWheelTop - kToolbarHeight / 2, RP_CR);

  // Starts as a copy to share the size and default dimensions; the id, text, images and handler
  // must each be replaced, or this button would act as Done.
  SocialOverlayUtil::WidgetBtn cancel = done;
  cancel.id = "bdayCancelBtn";
  cancel.text = "Cancel";
  cancel.defaultSrc = "images/social/btn_red2_small.png";
  cancel.overSrc = "images/social/btn_red2_small_roll.png";
  cancel.onRelease = scope_.bind([this] { this->cancel(); });
  cancelBtn_ = util._insertWidgetBtn(view_, cancel, 5, kWheelTop - kToolbarHeight / 2, RP_CL);

  if (group) group->insert(view_);
}

void BirthdayPicker::setColumns(int monthIndex, int yearIndex) {
  wheel_->setSelected(0, monthIndex);
  wheel_->setSelected(1, yearIndex);
}

// Turns wheel indexes into a date: month index 1 and year index 123 mean February 2023, and a
// requested day of 31 becomes 28. After the view is destroyed there is no wheel and the call does
// nothing.
void BirthdayPicker::done() {
  if (!wheel_) return;
  const int m = wheel_->selected(0);
  const int y = wheel_->selected(1);
  confirmed_ = std::pair{m, y};
  Choice c;
  c.mo = m + 1;
  c.yr = kFirstYear + y;
  c.dy = std::min(day_, social_overlay_util::daysInMonth(c.yr, c.mo));
  c.displayStr = social_overlay_util::makeBirthDayDisplayStr(c.mo, c.dy, c.yr);
  view_->isVisible = false;
  if (callback_) {
    // Runs a copy, because the callback may open this picker again and so replace callback_ while
    // it is still executing.
    auto cb = callback_;
    cb(c);
  }
}

// Puts the wheel back so that an abandoned choice does not show at the next opening. The callback
// is not called.
void BirthdayPicker::cancel() {
  if (!wheel_) return;
  const auto [m, y] = confirmed_.value_or(std::pair{startMonthIndex_, startYearIndex_});
  setColumns(m, y);
  view_->isVisible = false;
}

// Accepts a null picker and may be called twice, as the missing view ends the second call. With
// view_ cleared, passing the same picker to onBdayBtnNative builds a new view.
void BirthdayPicker::destroyBirthdayDisplayGroup(const std::shared_ptr<BirthdayPicker>& picker) {
  if (!picker || !picker->view_) return;
  picker->scope_.reset();
  picker->view_->removeSelf();
  picker->view_.reset();
  picker->wheel_.reset();
  picker->doneBtn_.reset();
  picker->cancelBtn_.reset();
}

}  // namespace quarrimo
