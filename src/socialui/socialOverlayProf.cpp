/*
 * Holds two overlays in one group, the profile view and the editor, and shows one of them at a
 * time; editorShown_ records which. Both work from the Json that myProfile returns, so a change is
 * written there first and then redrawn from it. Choosing an avatar closes the editor at once, but
 * profile, settings and picture change only after status 200, and a refusal sets the editor back
 * to the stored values. With sample data the change is made locally and no request goes out.
 */
#include "src/socialui/socialOverlayProf.hpp"
#include "src/app/util.hpp"

#include "src/account/profileEditor.hpp"
#include "src/account/userProfileView.hpp"
#include "src/app/app.hpp"
#include "src/social/avatars.hpp"

namespace quarrimo {

namespace {

using util::field;

// Gives the fallback when idNumber finds no number in the value, as it may for a field that is
// absent from the profile.
int numberOr(const Json& v, int fallback) {
  auto n = MySocialData::idNumber(v);
  return n ? static_cast<int>(*n) : fallback;
}

}  // namespace

SocialOverlayProf::SocialOverlayProf(SocialHost& parent) : SocialOverlay(parent) {
  group_->id = "ovlyProf";
  const auto blue = socialui::rgbOf(socialui::kSocialBlue);
  background_ = util()._insertRect(group_, 0, 72, socialui::kW, socialui::kH - 72, 0, blue, blue);

  ViewUserOverlay::Params p;
  p.profileData = myProfile();
  p.rowType = "owner";
  p.ownerprofile = true;
  p.onEdit = scope_.bind([this] { onEditOpenBtn(); });
  p.pos = std::pair{0.0, 75.0};
  p.state = parent_.state();
  profileOverlayObj_ = ViewUserOverlay::make(app(), group_, std::move(p));

  EditUserOverlay::Params e;
  e.onClose = scope_.bind([this] { onEditCloseBtn(); });
  e.onSave = scope_.bind([this] { touchAvatarChosenBtn(); });
  e.onCancel = scope_.bind([this] { touchCancelAvatarChooseBtn(); });
  e.onChangeProfileSuccessCB =
      scope_.bind([this](const Json& n, const std::string& kind) { onChangeProfileSuccess(n, kind); });
  e.onChangeProfileFailureCB =
      scope_.bind([this](const Json& n, const std::string& kind) { onChangeProfileFailure(n, kind); });
  editProfileOverlayObj_ = EditUserOverlay::make(app(), group_, std::move(e));
  // The profile view comes first, so the editor starts hidden, in agreement with editorShown_
  // being false.
  editProfileOverlayObj_->hide();
}

// Defined here and not in the header, where EditUserOverlay is only declared: unique_ptr needs the
// complete type to delete it.
SocialOverlayProf::~SocialOverlayProf() = default;

// Returns a reference into the model, so writing to it changes the shared profile. Without a model
// it is an empty object of this tab's own, which lets callers read and write without a null test.
// Fetch it anew for each use, because the model may be replaced between calls.
Json& SocialOverlayProf::myProfile() {
  auto model = parent_.state();
  return model ? model->my_profile : fallbackProfile_;
}

void SocialOverlayProf::show() {
  group_->isVisible = true;
  showNative();
}

void SocialOverlayProf::hide() {
  group_->isVisible = false;
  hideNative();
}

void SocialOverlayProf::showNative() {
  // The editor's native fields come back only if the editor was open. Otherwise returning to this
  // tab would lay them over the profile view.
  if (editProfileOverlayObj_ && editorShown_) editProfileOverlayObj_->showNative();
}

void SocialOverlayProf::hideNative() {
  if (editProfileOverlayObj_) editProfileOverlayObj_->hideNative();
}

void SocialOverlayProf::reload(const Json& notification) { app().socialModel().runCallback(notification); }

void SocialOverlayProf::onEditOpenBtn() {
  profileOverlayObj_->hide();
  editProfileOverlayObj_->show();
  editorShown_ = true;
  util().dropFocus();
}

void SocialOverlayProf::onEditCloseBtn() {
  editProfileOverlayObj_->hideNative();
  editProfileOverlayObj_->hide();
  editorShown_ = false;
  profileOverlayObj_->show();
  util().dropFocus();
}

void SocialOverlayProf::onChangeProfileSuccess(const Json& notification, const std::string& kind) {
  (void)notification;
  Json& me = myProfile();
  if (kind == "mo" || kind == "co" || kind == "fo" || kind == "mu") {
    // Stores the expanded profile before the message is built, as _makeMessage takes its values
    // from the same object.
    me = ViewUserOverlay::explodeMetaFields(me);
    profileOverlayObj_->_makeMessage(me);
  } else if (kind == "birthdate") {
    profileOverlayObj_->_updateUserSummary(me);
  } else if (kind == "password" || kind == "email") {
    editProfileOverlayObj_->showConfirmAlert(kind);
  }
}

// The order of the tests decides the message. No answer at all comes first, since there is then no
// status to judge. Status 406 has its own alert only for a password; with any other kind it falls
// through to the tests below.
void SocialOverlayProf::onChangeProfileFailure(const Json& notification, const std::string& kind) {
  if (SocialOverlayUtil::isNoResponse(notification)) return util().showConnectFailedAlert();
  if (kind == "password" && SocialOverlayUtil::statusOf(notification) == 406)
    return editProfileOverlayObj_->showConfirmAlert("password_err");
  if (SocialOverlayUtil::isSessionExpired(notification))
    return util().showAlert("Your sign-in has run out. Please sign in again.");
  util().showAlert("Your change could not be saved. Please try again.");
}

void SocialOverlayProf::showAvatarOf(const Json& profile) {
  profileOverlayObj_->_redrawAvatarImage(field(profile, "avatar_id"));
  if (auto bg = profileOverlayObj_->avatarBgRect()) {
    const AvatarColor c = social_overlay_util::_getAvatarBgColor(field(profile, "background_id"));
    bg->fill = rgb(c[0], c[1], c[2]);
  }
}

// Undoes an unsaved choice by copying the profile's ids into the form, with 1 for an id that is
// missing, and then redrawing. The carousel may not exist, hence the test.
void SocialOverlayProf::putEditorAvatarBack() {
  const Json& me = myProfile();
  editProfileOverlayObj_->form().iImage = numberOr(field(me, "avatar_id"), 1);
  editProfileOverlayObj_->form().iBackground = numberOr(field(me, "background_id"), 1);
  if (auto* carousel = editProfileOverlayObj_->carousel())
    carousel->setBackground(editProfileOverlayObj_->iBackground());
  editProfileOverlayObj_->drawImage(editProfileOverlayObj_->avatarPictureGroup());
}

void SocialOverlayProf::touchAvatarChosenBtn() {
  app().analytics().logEvent("SocialPobbleSocialAvatarChooseClicked");
  Settings& s = app().settings();
  // Both ids are copied before the editor closes. The answer's handler captures these copies, so
  // it stores what was sent even if the editor has changed since.
  const int avatar = editProfileOverlayObj_->iImage();
  const int background = editProfileOverlayObj_->iBackground();
  // The stored password proves who asks; it is not sent as a new password too.
  Json fields = {{"avatar_name", s.getValue("avatar_name")},
                 {"avatar_id", avatar},
                 {"background_id", background},
                 {"old_password", s.getValue("password")},
                 {"meta", editProfileOverlayObj_->gatherMetaIntoJSON()}};
  if (!s.getValue("email").is_null()) fields["email"] = s.getValue("email");
  // Drops settings that have no value, so that no null is sent. erase already returns the
  // following element; stepping on after it would skip one.
  for (auto it = fields.begin(); it != fields.end();) it = it.value().is_null() ? fields.erase(it) : std::next(it);

  onEditCloseBtn();
  if (parent_.showsSampleData()) {
    Json& me = myProfile();
    me["avatar_id"] = avatar;
    me["background_id"] = background;
    showAvatarOf(me);
    return;
  }
  app().socialModel().modifyAccount(
      s.getValue("user_id"), fields, scope_.bind([this, avatar, background](const Json& notification) {
        if (SocialOverlayUtil::statusOf(notification) != 200) {
          // Refused: the choice goes back to what the service has.
          putEditorAvatarBack();
          if (SocialOverlayUtil::isNoResponse(notification)) return util().showConnectFailedAlert();
          return util().showAlert("Your new avatar could not be saved. Please try again.");
        }
        Json& me = myProfile();
        me["avatar_id"] = avatar;
        me["background_id"] = background;
        // Settings are written only after the service agreed, so a refused avatar is not kept for
        // the next start.
        app().settings().setValue("avatar_id", avatar);
        app().settings().setValue("background_id", background);
        app().settings().saveData();
        showAvatarOf(me);
      }));
}

void SocialOverlayProf::touchCancelAvatarChooseBtn() {
  onEditCloseBtn();
  // Runs after the editor is hidden, so the picture does not visibly jump back.
  putEditorAvatarBack();
}

void SocialOverlayProf::redrawSummary() {
  if (profileOverlayObj_) profileOverlayObj_->_updateUserSummary(myProfile());
}

void SocialOverlayProf::clean() {
  if (editProfileOverlayObj_) {
    // Native fields go first, then the overlays, and the base class last, as both overlays were
    // built inside its group_.
    editProfileOverlayObj_->hideNative();
    editProfileOverlayObj_->clean();
  }
  if (profileOverlayObj_) profileOverlayObj_->clean();
  SocialOverlay::clean();
}

}  // namespace quarrimo
