// The Profile tab: the own view and the editor, the avatar chooser's choice shown once the
// service took it, the editor's native fields with the tab, the editor's results.
#include <gtest/gtest.h>

#include "src/account/profileEditor.hpp"
#include "src/account/userProfileView.hpp"
#include "src/socialui/socialOverlayProf.hpp"
#include "tests/socialui/socialRig.hpp"

namespace quarrimo {
namespace {

using testing::SocialRig;

// The settings are filled before openWindow(), which loads the model from them. The profile reply
// is replaced because the fake's own user 1 would have background 1 % 10 + 1 = 2, the same number
// as the avatar; with 3 the tests can tell the two apart.
struct ProfRig : SocialRig {
  ProfRig() {
    app->settings().setValue("password", "stored-secret");
    app->settings().setValue("avatar_id", 2);
    app->settings().setValue("background_id", 3);
    server.replies["profile"] = {{"status", 200},
                                 {"data",
                                  {{"user_id", 1},
                                   {"avatar_name", "me myself"},
                                   {"avatar_id", 2},
                                   {"background_id", 3},
                                   {"user_status", "NAMED"}}}};
    openWindow();
  }
  // The cast is unchecked and holds only while kProfile is the index of this tab's type.
  SocialOverlayProf& tab() { return *static_cast<SocialOverlayProf*>(window->tab(SocialUiNormal::kProfile)); }
  EditUserOverlay& editor() { return *tab().editProfileOverlayObj(); }
  // Reads the image that is really shown, so a test can tell the view apart from the stored
  // settings.
  std::string viewAvatar() { return tab().profileOverlayObj()->avatarImg()->path(); }
};

TEST(ProfileTab, AChosenAvatarShowsOnceTheServiceTookItAndNoPasswordIsSentAsNew) {
  ProfRig rig;
  EXPECT_EQ(rig.viewAvatar(), "images/avatars/AV2c.png");
  rig.tab().onEditOpenBtn();
  EXPECT_TRUE(rig.tab().editorShown());
  // The choice is written straight into the form, without taps on the chooser's pictures.
  rig.editor().form().iImage = 7;
  rig.editor().form().iBackground = 9;
  // Withholding the reply keeps the request open, so the state between sending and answer can be
  // examined. It has to be set before the button is touched.
  rig.server.silent.insert("modify");
  rig.tab().touchAvatarChosenBtn();
  EXPECT_FALSE(rig.tab().editorShown());
  EXPECT_EQ(rig.viewAvatar(), "images/avatars/AV2c.png");  // not before the answer

  const auto sent = rig.http().matching("/user/modify");
  ASSERT_EQ(sent.size(), 1u);
  const Json body = Json::parse(sent[0]->request.body)["data"];
  EXPECT_EQ(body["avatar_id"], 7);
  EXPECT_EQ(body["background_id"], 9);
  // The stored password goes along as the old one. A "password" key would ask for a new password,
  // so it must be missing.
  EXPECT_EQ(body["old_password"], "stored-secret");
  EXPECT_FALSE(body.contains("password"));

  // The withheld answer is now given by hand, matched to its request by id. The view and settings
  // are checked only after the clock has moved on.
  rig.http().reply(sent[0]->id,
                   Json({{"status", 200}, {"user_id", 1}, {"data", {{"avatar_id", 7}, {"background_id", 9}}}}).dump());
  rig.harness.advance(100);
  EXPECT_EQ(rig.viewAvatar(), "images/avatars/AV7c.png");
  EXPECT_EQ(rig.app->settings().getValue("avatar_id"), 7);
  EXPECT_EQ(rig.app->settings().getValue("background_id"), 9);
  // The expected colour comes from the same lookup by background id, so a changed palette does not
  // break the test.
  const AvatarColor c = social_overlay_util::_getAvatarBgColor(9);
  EXPECT_EQ(rig.tab().profileOverlayObj()->avatarBgRect()->fill, rgb(c[0], c[1], c[2]));
}

TEST(ProfileTab, ARefusedAvatarIsPutBack) {
  ProfRig rig;
  rig.server.replies["modify"] = {{"status", 406}, {"err", "Wrong password"}};
  rig.tab().onEditOpenBtn();
  rig.editor().form().iImage = 7;
  rig.editor().form().iBackground = 9;
  rig.tab().touchAvatarChosenBtn();
  rig.harness.advance(100);
  EXPECT_EQ(rig.viewAvatar(), "images/avatars/AV2c.png");
  // The form goes back to 2 and 3 as well, so reopening the editor does not offer the refused
  // choice.
  EXPECT_EQ(rig.editor().iImage(), 2);
  EXPECT_EQ(rig.editor().iBackground(), 3);
  EXPECT_EQ(rig.app->settings().getValue("avatar_id"), 2);
  EXPECT_EQ(rig.alertText(), "Your new avatar could not be saved. Please try again.");
}

TEST(ProfileTab, CancellingTheChooserShowsTheProfilesAvatarAgain) {
  ProfRig rig;
  rig.tab().onEditOpenBtn();
  // Several choices in a row show that cancelling restores the profile's 2 and not merely the
  // choice before the last.
  for (int n : {4, 5, 6}) rig.editor().form().iImage = n;
  rig.editor().form().iBackground = 8;
  rig.tab().touchCancelAvatarChooseBtn();
  EXPECT_FALSE(rig.tab().editorShown());
  EXPECT_EQ(rig.editor().iImage(), 2);
  EXPECT_EQ(rig.editor().iBackground(), 3);
  EXPECT_EQ(rig.count("modify"), 0u);
}

TEST(ProfileTab, TheEditorsResultsReachTheViewAndItsAlerts) {
  ProfRig rig;
  // The handlers are called directly, without a request. The second argument names what was
  // changed and selects the alert's text.
  rig.tab().onChangeProfileSuccess({{"status", 200}}, "email");
  EXPECT_EQ(rig.alertText(), "Your e-mail has been changed.");
  // Clears the first alert, so that the next text read can only come from the failure.
  rig.dismissAlerts();
  rig.tab().onChangeProfileFailure({{"status", 406}, {"err", "Wrong password"}}, "password");
  EXPECT_EQ(rig.alertText(), "Failed to change your password.");
  rig.dismissAlerts();

  // The meta value is a string that itself holds JSON. It is changed in the model first, because
  // the handler gets no new value and the view has to take it from there.
  rig.window->state()->my_profile["meta"] = "{\"mo\":\"Sleepy\"}";
  rig.tab().onChangeProfileSuccess({{"status", 200}}, "mo");
  EXPECT_TRUE(engine::findByText(rig.window->group(), "Sleepy"));
}

TEST(ProfileTab, TheEditorsFieldsHideWithTheTab) {
  ProfRig rig;
  rig.tab().onEditOpenBtn();
  rig.editor().selectTab(EditUserOverlay::Tab::More);
  // The fields are counted in the native layer, outside the tab's group, which is why hiding the
  // tab must hide them explicitly.
  auto visibleFields = [&] {
    size_t n = 0;
    for (const auto& o : rig.harness.runtime().nativeLayer()->children())
      if (std::dynamic_pointer_cast<engine::TextField>(o) && o->isShown()) ++n;
    return n;
  };
  const size_t shown = visibleFields();
  // Without this check the test would also pass if the editor had never shown a field.
  EXPECT_GT(shown, 0u);
  rig.harness.tapId("tabNews");
  EXPECT_EQ(visibleFields(), 0u);
  rig.harness.tapId("tabProf");
  EXPECT_EQ(visibleFields(), shown);
}

}  // namespace
}  // namespace quarrimo
