#include "src/socialui/socialOverlayProf.hpp"

#include "src/app/app.hpp"

namespace quarrimo {

SocialOverlayProf::SocialOverlayProf(SocialHost& parent) : SocialOverlay(parent) {
  group_->id = "ovlyProf";
  const auto blue = socialui::rgbOf(socialui::kSocialBlue);
  background_ = util()._insertRect(group_, 0, 72, socialui::kW, socialui::kH - 72, 0, blue, blue);
}

void SocialOverlayProf::reload(const Json& notification) { app().socialModel().runCallback(notification); }

void SocialOverlayProf::redrawSummary() {}

void SocialOverlayProf::clean() { SocialOverlay::clean(); }

}  // namespace quarrimo
