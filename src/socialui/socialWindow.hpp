#pragma once
// socialui_normal, the social window: the full-screen home of "Pobble Social" with its tab
// strip (Profile, Friends, Community, News), close button and logo. It shows one model, keeps
// its lists fresh enough (a list older than the configured lifetime is fetched again when its
// tab is selected) and passes each "modelUpdated" announcement to the tab it concerns.
//
// Made hidden; the host shows it, and on the close button's onClose cleans it and drops it.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "engine/display/group.hpp"
#include "engine/platform/notification_bus.hpp"
#include "engine/widget/busy_indicator.hpp"
#include "src/socialui/socialOverlay.hpp"

namespace quarrimo {

class SocialUiNormal final : public SocialHost, public std::enable_shared_from_this<SocialUiNormal> {
 public:
  struct Options {
    std::function<void()> onClose;
    engine::Ref<MySocialData> state;  // the model to show; null: the social model's current one
    std::string orientation = "portrait";
  };
  // Tab positions, 1-based, in strip order.
  enum Tab : int { kProfile = 1, kFriends = 2, kCommunity = 3, kNews = 4 };
  struct TabSpec {
    const char* label;
    const char* tabid;
    const char* overlayId;
    const char* type;
    double areaLeft, areaWidth;  // the touch area, from the strip's left edge
  };
  static const std::array<TabSpec, 4>& tabTable();

  static std::shared_ptr<SocialUiNormal> make(App& app, const engine::Ref<engine::Group>& gameGroup, Options options);
  ~SocialUiNormal() override;

  // Also the selected tab's native fields, which float above all drawing.
  void show();
  void hide();
  void touchCloseBtn();
  // The four tabs from 4 down to 1, then the announcement listener. Safe to call twice.
  void clean();
  void _tabBtnTouch(int position);
  void onModelUpdated(const Json& notification);

  const engine::Ref<engine::Group>& group() const { return group_; }
  int selectedTabIndex() const { return selectedTabIndex_; }
  SocialOverlay* tab(int position) const;
  bool showsSample() const { return sample_; }
  bool movedToPortrait() const { return movedToPortrait_; }
  engine::BusyIndicator& activityIndicator() { return busy_; }

  // --- SocialHost ---
  App& app() override { return app_; }
  SocialOverlayUtil& util() override { return util_; }
  engine::Ref<MySocialData> state() override { return state_; }
  SocialOverlay* friendsTab() override { return tab(kFriends); }
  void redrawOwnSummary() override;
  engine::Ref<engine::Group> overlayLayer() override { return overlayLayer_; }
  void setActivityIndicator(bool on) override;
  bool showsSampleData() const override { return sample_; }
  SocialOverlay* profileTab() override { return tab(kProfile); }

 private:
  SocialUiNormal(App& app, Options options);
  void build(const engine::Ref<engine::Group>& gameGroup);
  void makeTabs();
  void markSelected();
  int64_t cacheLifetime() const;

  App& app_;
  // The runtime's bus: the window may be dropped after the App (a pop-up freed at exit).
  engine::NotificationBus& bus_;
  SocialOverlayUtil util_;
  Options options_;
  engine::Ref<MySocialData> state_;
  bool sample_ = false;
  bool movedToPortrait_ = false;
  engine::Ref<engine::Group> group_;
  engine::Ref<engine::Group> overlayLayer_;
  std::array<engine::Ref<engine::Image>, 4> topTabImages_;
  std::array<engine::Ref<engine::Text>, 4> tabLabels_;
  engine::Ref<engine::Rect> selectedMark_;
  std::array<std::unique_ptr<SocialOverlay>, 4> tabsOverlays_;
  int selectedTabIndex_ = kProfile;
  engine::Ref<engine::Button> closeBtn_;
  engine::BusyIndicator busy_;
  engine::ListenerId onModelUpdatedCB_ = 0;
  bool cleaned_ = false;
  engine::Scope scope_;  // last
};

}  // namespace quarrimo
