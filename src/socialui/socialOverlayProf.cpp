#include "src/socialui/socialOverlayProf.hpp"

#include "src/account/userProfileView.hpp"
#include "src/app/app.hpp"

namespace quarrimo {

SocialOverlayProf::SocialOverlayProf(SocialHost& parent) : SocialOverlay(parent) {
  group_->id = "ovlyProf";
  const auto blue = socialui::rgbOf(socialui::kSocialBlue);
  background_ = util()._insertRect(group_, 0, 72, socialui::kW, socialui::kH - 72, 0, blue, blue);

  auto model = parent_.state();
  ViewUserOverlay::Params p;
  p.profileData = model ? model->my_profile : Json::object();
  p.rowType = "owner";
  p.ownerprofile = true;
  p.pos = std::pair{0.0, 75.0};
  p.state = model;
  profileOverlayObj_ = ViewUserOverlay::make(app(), group_, std::move(p));
}

SocialOverlayProf::~SocialOverlayProf() = default;

void SocialOverlayProf::reload(const Json& notification) { app().socialModel().runCallback(notification); }

void SocialOverlayProf::redrawSummary() {
  auto model = parent_.state();
  if (profileOverlayObj_ && model) profileOverlayObj_->_updateUserSummary(model->my_profile);
}

void SocialOverlayProf::clean() {
  if (profileOverlayObj_) profileOverlayObj_->clean();
  SocialOverlay::clean();
}

}  // namespace quarrimo
