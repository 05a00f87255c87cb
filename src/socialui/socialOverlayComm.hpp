#pragma once
// social_overlay_comm, the Community tab: a handful of other players the service drew at
// random, one user row each, and a "refresh" bar that asks for another set. The list is
// fetched the first time the tab is selected and afterwards only by that button.
#include "src/socialui/socialOverlay.hpp"

namespace quarrimo {

class SocialOverlayComm final : public SocialOverlay {
 public:
  static constexpr double kRowTop = 3;
  explicit SocialOverlayComm(SocialHost& parent);

  void reload(const Json& notification) override;
  void clean() override;
  void touchCommRefreshBtn();
  void deleteAllCommUsers();

  const engine::Ref<engine::ScrollView>& scrollView() const { return scrollView_; }
  const engine::Ref<engine::Group>& rows() const { return rows_; }
  const engine::Ref<engine::Text>& statusText() const { return status_; }

 private:
  void drawRows();

  engine::Ref<engine::Button> commRefreshBtn_;
  engine::Ref<engine::ScrollView> scrollView_;
  engine::Ref<engine::Group> rows_;
  engine::Ref<engine::Text> status_;  // why the list is empty after a failed fetch
};

// The refresh bar of the Community and News tabs: the bar, its text, the arrow and the button.
engine::Ref<engine::Button> drawRefreshBar(SocialOverlayUtil& util, const engine::Ref<engine::Group>& group, double top,
                                           const std::string& text, const std::string& buttonId,
                                           std::function<void()> onRelease);

}  // namespace quarrimo
