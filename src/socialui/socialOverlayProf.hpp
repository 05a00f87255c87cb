#pragma once
// social_overlay_prof, the Profile tab: the signed-in user's own profile view and the profile
// editor, between which the view's "edit" and the editor's close button switch. It carries
// out the editor's account changes and the avatar chooser's choice.
#include <memory>

#include "src/socialui/socialOverlay.hpp"

namespace quarrimo {

class SocialOverlayProf final : public SocialOverlay {
 public:
  explicit SocialOverlayProf(SocialHost& parent);
  ~SocialOverlayProf() override;

  void reload(const Json& notification) override;
  void clean() override;
  // Redraws the own summary (gender, age, country, friend and request counts).
  void redrawSummary();
  ViewUserOverlay* profileOverlayObj() const { return profileOverlayObj_.get(); }

 private:
  engine::Ref<engine::Rect> background_;
  std::unique_ptr<ViewUserOverlay> profileOverlayObj_;
};

}  // namespace quarrimo
