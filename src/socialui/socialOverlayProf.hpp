#pragma once
// social_overlay_prof, the Profile tab: the signed-in user's own profile view and the profile
// editor, between which the view's "edit" and the editor's close button switch. It reacts to
// the editor's account changes and carries out the avatar chooser's choice, which shows as
// chosen once the service has taken it.
#include <memory>
#include <string>

#include "src/socialui/socialOverlay.hpp"

namespace quarrimo {

class EditUserOverlay;

class SocialOverlayProf final : public SocialOverlay {
 public:
  explicit SocialOverlayProf(SocialHost& parent);
  ~SocialOverlayProf() override;

  void show() override;
  void hide() override;
  void showNative() override;
  void hideNative() override;
  void reload(const Json& notification) override;
  void clean() override;

  void onEditOpenBtn();
  void onEditCloseBtn();
  void onChangeProfileSuccess(const Json& notification, const std::string& field);
  void onChangeProfileFailure(const Json& notification, const std::string& field);
  void touchAvatarChosenBtn();
  void touchCancelAvatarChooseBtn();
  // Redraws the own summary (gender, age, country, friend and request counts).
  void redrawSummary();

  ViewUserOverlay* profileOverlayObj() const { return profileOverlayObj_.get(); }
  EditUserOverlay* editProfileOverlayObj() const { return editProfileOverlayObj_.get(); }
  bool editorShown() const { return editorShown_; }

 private:
  Json& myProfile();
  void showAvatarOf(const Json& profile);
  void putEditorAvatarBack();

  engine::Ref<engine::Rect> background_;
  std::unique_ptr<ViewUserOverlay> profileOverlayObj_;
  std::unique_ptr<EditUserOverlay> editProfileOverlayObj_;
  bool editorShown_ = false;
  Json fallbackProfile_ = Json::object();
};

}  // namespace quarrimo
