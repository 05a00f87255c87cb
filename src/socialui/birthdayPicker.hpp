#pragma once
// The birthday picker of the registration flow and the profile editor: a wheel of months and
// years under a toolbar with "Cancel" and "Done". Made on first use, then shown and hidden;
// its owner removes it with destroyBirthdayDisplayGroup. The day of the birthday it started
// from is kept (shortened to the chosen month's length), so a stored "2001-3-15" that is
// moved to February becomes "2001-2-15", and one of the 31st moved to April the 30th.
#include <functional>
#include <optional>

#include "engine/display/group.hpp"
#include "engine/widget/picker_wheel.hpp"
#include "src/socialui/overlayUtil.hpp"

namespace quarrimo {

class BirthdayPicker {
 public:
  struct Choice {
    int mo = 6;
    int dy = 1;
    int yr = 2000;
    std::string displayStr;
  };
  struct Request {
    std::optional<int> mo;  // 0 counts as 12; absent: June
    std::optional<int> dy;  // absent: 1
    std::optional<int> yr;  // 1900 counts as this year; absent: 2000
    std::function<void(const Choice&)> callback;
  };
  static constexpr double kWheelTop = 258;
  static constexpr double kToolbarHeight = 43;

  // Shows the picker in group, making it when `existing` is null; returns the picker to keep.
  static std::shared_ptr<BirthdayPicker> onBdayBtnNative(SocialOverlayUtil& util,
                                                         const engine::Ref<engine::Group>& group,
                                                         const Request& request,
                                                         std::shared_ptr<BirthdayPicker> existing);
  static void destroyBirthdayDisplayGroup(const std::shared_ptr<BirthdayPicker>& picker);

  bool isShown() const { return view_ && view_->isVisible; }
  const engine::Ref<engine::Group>& view() const { return view_; }
  const engine::Ref<engine::PickerWheel>& wheel() const { return wheel_; }
  void done();
  void cancel();

 private:
  void build(SocialOverlayUtil& util, const engine::Ref<engine::Group>& group);
  void setColumns(int monthIndex, int yearIndex);

  int currentYear_ = 2000;
  int startMonthIndex_ = 5, startYearIndex_ = 100;
  std::optional<std::pair<int, int>> confirmed_;  // month index, year index
  int day_ = 1;
  std::function<void(const Choice&)> callback_;
  engine::Ref<engine::Group> view_;
  engine::Ref<engine::PickerWheel> wheel_;
  engine::Ref<engine::Button> doneBtn_, cancelBtn_;
  engine::Scope scope_;  // last
};

}  // namespace quarrimo
