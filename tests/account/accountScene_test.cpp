// The account scene and the account pop-up inside a whole App: what each parameter opens,
// where a closed pop-up leads, the sign-in strip, and the way back to a working menu.
#include <gtest/gtest.h>

#include "engine/display/find.hpp"
#include "engine/widget/button.hpp"
#include "src/account/accountScenes.hpp"
#include "src/social/socialModel.hpp"
#include "tests/account/accountRig.hpp"

namespace quarrimo::testing {
namespace {

// False both for an object that does not exist and for one that exists but is hidden, so
// EXPECT_FALSE on it does not tell the two apart.
bool shown(AccountRig& rig, const std::string& id) {
  auto o = rig.harness.findId(id);
  return o && o->isShown();
}

// The cast yields null for a missing id and for anything that is not a Button, so both count as
// inactive.
bool active(AccountRig& rig, const std::string& id) {
  auto o = rig.harness.byId(id);
  auto button = std::dynamic_pointer_cast<engine::Button>(o);
  return button && button->isActive();
}

// Needs the login dialog open, since typeInto throws when a field is missing. The two frames at
// the end let the fake's undelayed replies arrive.
void logIn(AccountRig& rig, const std::string& name = "brave otter", const std::string& password = "secret-1") {
  rig.typeInto("login_username", name);
  rig.typeInto("login_password", password);
  rig.harness.tapId("login_btn");
  rig.harness.stepFrames(2);
}

// The id 17 is also the one the fake's login reply falls back to, so a login after this prefill
// lands on the same user.
const Json kPrefilled = {{"showNeedsAction", true},
                         {"showNetworkDown", false},
                         {"preFilledUser", {{"avatar_name", "brave otter"}, {"user_id", 17}}}};

// With both showNeedsAction and preFilledUser the dialog opens over the strip by itself. Without a
// prefilled user only the strip appears, as the guest test below checks.
TEST(AccountScene, NeedsActionShowsTheStripBehindThePrefilledLoginAndClosingReturnsToIt) {
  AccountRig rig;
  rig.open(kAccountScene, kPrefilled);
  EXPECT_TRUE(shown(rig, "pobbleSigninGroup"));
  EXPECT_EQ(rig.scenes().popupName(), kLoginDlgScene);
  EXPECT_EQ(rig.field("login_username")->text(), "brave otter");

  // A dialog that was opened over the strip gives way to the strip again, and the scene does not
  // change.
  rig.harness.tapId("login_close");
  rig.harness.advance(100);
  EXPECT_FALSE(rig.scenes().hasPopup());
  EXPECT_EQ(rig.scenes().currentScene(), kAccountScene);
  EXPECT_TRUE(shown(rig, "pobbleSigninGroup"));
  // The strip waits for a choice: the back key does not leave it.
  rig.harness.pressKey("back");
  rig.harness.advance(500);
  EXPECT_EQ(rig.scenes().currentScene(), kAccountScene);

  // Opening the dialog a second time from the strip must still fill in the name, so the scene has
  // to keep the prefilled user after the first dialog is gone.
  rig.harness.tapId("signin_login");
  rig.harness.stepFrames(1);
  EXPECT_EQ(rig.scenes().popupName(), kLoginDlgScene);
  EXPECT_EQ(rig.field("login_username")->text(), "brave otter");
}

TEST(AccountScene, ALoginDialogOpenedDirectlyGoesStraightBackToTheMenuWhenClosed) {
  AccountRig rig;
  // The signed-in guest's name must not leak into the dialog: only preFilledUser fills the name
  // field, which is expected empty below.
  rig.signIn("GUEST", "guest owl");
  rig.open(kAccountScene, Json{{"showLoginDialog", true}});
  EXPECT_FALSE(shown(rig, "pobbleSigninGroup"));
  EXPECT_EQ(rig.field("login_username")->text(), "");
  rig.harness.pressKey("back");  // as the close button
  rig.harness.advance(1000);
  EXPECT_EQ(rig.scenes().currentScene(), "menu");
}

TEST(AccountScene, ALoginTakesTheSessionReloadsTheModelAndOpensAWorkingMenu) {
  AccountRig rig;
  rig.open(kAccountScene, kPrefilled);
  logIn(rig);
  // Both values come from the fake's login reply. The rig was never signed in, so they can't be
  // left over from an earlier session.
  EXPECT_EQ(rig.app->socialComm().mid(), 17);
  EXPECT_EQ(rig.app->socialComm().sid(), "session-9");
  ASSERT_NE(rig.app->socialModel().mySocialData(), nullptr);
  // At least one request of each kind shows that the model was loaded after the login; the exact
  // number is left open.
  EXPECT_GE(rig.countOf("friends"), 1u);
  EXPECT_GE(rig.countOf("news"), 1u);

  rig.harness.advance(2000);  // the fade, the menu's build and its network test
  EXPECT_EQ(rig.scenes().currentScene(), "menu");
  EXPECT_TRUE(rig.harness.hasText("Hi, brave otter"));
  for (const char* id : {"singleBtn", "multiBtn", "playBtn", "socialBtn"}) EXPECT_TRUE(active(rig, id)) << id;
}

TEST(AccountScene, GuestCreatesAGuestFiledUnderItsIdAndGoesToTheMenuSignedIn) {
  AccountRig rig;
  // The register and login replies must name the same id. The login reply is replaced too, because
  // the fake's own one describes a NAMED account.
  rig.social.replies["register"] = {{"status", 200}, {"user_id", 52}};
  rig.social.replies["login"] = {
      {"status", 200},
      {"sid", "s-52"},
      {"data", {{"user_id", 52}, {"avatar_name", "guest owl"}, {"user_status", "GUEST"}, {"meta", "{}"}}}};
  rig.open(kAccountScene, Json{{"showNeedsAction", true}});
  EXPECT_FALSE(rig.scenes().hasPopup());
  rig.harness.tapId("signin_guest");
  rig.harness.tapId("signin_guest");  // a second tap while it runs makes no second guest
  rig.harness.stepFrames(4);
  // One register request for two taps: the second tap was ignored while the first was still being
  // worked on.
  EXPECT_EQ(rig.countOf("register"), 1u);
  // The account is filed under the id the service gave out, kept as text.
  EXPECT_EQ(rig.settings().getCurrentUser(), "52");
  EXPECT_EQ(rig.settings().getValue("user_status"), "GUEST");
  EXPECT_EQ(rig.app->socialComm().mid(), 52);
  rig.harness.advance(2000);
  EXPECT_EQ(rig.scenes().currentScene(), "menu");
  EXPECT_TRUE(rig.harness.hasText("Hi, guest owl"));
}

TEST(AccountScene, AGuestThatCannotBeMadeLeadsToTheLoginDialog) {
  AccountRig rig;
  // The failure travels in the status of the JSON body; the fake still sends it through
  // FakeHttp::ok. The guest's name is asked for here, and without one no guest can be made.
  rig.social.replies["guestname"] = {{"status", 503}, {"err", "busy"}};
  rig.open(kAccountScene, Json{{"showNeedsAction", true}});
  rig.harness.tapId("signin_guest");
  rig.harness.stepFrames(2);
  EXPECT_EQ(rig.scenes().popupName(), kLoginDlgScene);
  // Not from the strip: closing it goes to the menu.
  rig.harness.tapId("login_close");
  rig.harness.advance(1000);
  EXPECT_EQ(rig.scenes().currentScene(), "menu");
}

// --- the account pop-up in the menu ---------------------------------------------------------

struct MenuAccountRig : AccountRig {
  // The order matters: signIn fills the settings that initializeData reads, and the menu opens
  // last, on a loaded model. showNetworkDown must be passed as false, because the menu takes an
  // absent one as true and would keep its server buttons disabled.
  explicit MenuAccountRig(const std::string& status) {
    signIn(status);
    app->socialModel().initializeData(settings().getAllSettings(), {});
    open("menu", Json{{"showNeedsAction", false}, {"showNetworkDown", false}});
  }
};

TEST(AccountPopup, AGuestSeesAShorterBoxWithoutPobbleSocialANamedAccountAllThree) {
  struct Case {
    const char* status;
    bool social;
    double height;
  };
  for (const Case& c : {Case{"GUEST", false, 180}, Case{"NAMED", true, 220}}) {
    // A fresh rig for each status keeps the analytics count below at exactly 1 per case.
    MenuAccountRig rig(c.status);
    rig.harness.tapId("socialBtn");
    ASSERT_TRUE(shown(rig, "accountPopup")) << c.status;
    EXPECT_TRUE(rig.harness.hasText("Login"));
    EXPECT_TRUE(rig.harness.hasText("Signup"));
    EXPECT_EQ(rig.harness.hasText("Pobble Social"), c.social) << c.status;
    // The framed box: the veil, then the box's outer frame.
    auto popup = std::static_pointer_cast<engine::Group>(rig.harness.byId("accountPopup"));
    // Child 0 is the veil, so child 1 is the box. Inserting anything between them in the pop-up
    // breaks this lookup.
    auto box = std::static_pointer_cast<engine::Group>(popup->child(1));
    EXPECT_DOUBLE_EQ(box->contentHeight(), c.height) << c.status;
    EXPECT_EQ(rig.fakes().analytics->count("AccountClicked"), 1u);
  }
}

TEST(AccountPopup, CloseRemovesItAndTheMenuWorksOn) {
  MenuAccountRig rig("NAMED");
  rig.harness.tapId("socialBtn");
  rig.harness.tapId("accountPopup_close");
  rig.harness.stepFrames(2);
  EXPECT_FALSE(rig.harness.hasId("accountPopup"));
  for (const char* id : {"singleBtn", "multiBtn", "playBtn", "socialBtn"}) EXPECT_TRUE(active(rig, id)) << id;
  // Opening it again shows that the first close left nothing behind that blocks a second pop-up.
  rig.harness.tapId("socialBtn");
  EXPECT_TRUE(shown(rig, "accountPopup"));
}

TEST(AccountPopup, EachButtonLeadsToTheAccountSceneWithWhatItAsksFor) {
  struct Case {
    const char* status;
    const char* text;
    const char* event;
    std::string popup;
  };
  // Each case follows one button from the menu's pop-up to the dialog it should open, and checks
  // the analytics event sent on the way.
  for (const Case& c : {Case{"GUEST", "Login", "AccountLoginClicked", kLoginDlgScene},
                        Case{"NAMED", "Signup", "AccountSignupClicked", kSignupDlgScene},
                        Case{"NAMED", "Pobble Social", "AccountPobbleSocialClicked", kProfileDlgScene},
                        // A status this game does not know still offers a login.
                        Case{"BANANA", "Login", "AccountLoginClicked", kLoginDlgScene}}) {
    MenuAccountRig rig(c.status);
    std::vector<std::string> built;
    for (const std::string& name : {std::string(kSignupDlgScene), std::string(kProfileDlgScene)})
      if (!rig.app->hasScene(name))
        rig.app->registerScene(name, [&built, name](App&, const Json&) {
          built.push_back(name);
          return engine::Group::make();
        });
    rig.harness.tapId("socialBtn");
    rig.harness.tapText(c.text);
    rig.harness.advance(300);
    EXPECT_EQ(rig.scenes().currentScene(), kAccountScene) << c.text;
    EXPECT_EQ(rig.scenes().popupName(), c.popup) << c.status << " " << c.text;
    EXPECT_EQ(rig.fakes().analytics->count(c.event), 1u) << c.text;
  }
}

}  // namespace
}  // namespace quarrimo::testing

namespace quarrimo::testing {
namespace {

// A named account whose stored password no longer works: the start-up flow hands on to the
// menu with "must log in", the menu to the account scene, and from there a login leads to a
// menu that works.
TEST(MustLogIn, ANamedAccountWhoseStoredSignInFailsEndsOnAWorkingMenu) {
  AccountRig rig;
  rig.signIn("NAMED");
  // Replaces the password that signIn stored, so the device holds one that is out of date.
  rig.settings().setValue("password", "old-secret");
  rig.settings().saveData();
  // signIn also sets a session; clearing it forces the start-up flow to log in with the stored
  // password.
  rig.app->socialComm().setSession(Json(), std::nullopt);
  // Every login is now refused, which is what must lead through the menu to the account scene.
  rig.social.replies["login"] = {{"status", 401}, {"err", "Wrong password"}};

  rig.app->start();
  // Start-up runs through several scenes and requests, so the test waits for the result, up to
  // 20000 ms of harness time, and does not count frames.
  ASSERT_TRUE(rig.harness.advanceUntil([&] { return rig.scenes().currentScene() == kAccountScene; }, 20000));
  rig.harness.advance(300);
  EXPECT_TRUE(shown(rig, "pobbleSigninGroup"));
  ASSERT_EQ(rig.scenes().popupName(), kLoginDlgScene);
  EXPECT_EQ(rig.field("login_username")->text(), "brave otter");

  // Without its own reply, login falls back to the fake's built-in success. This has to come
  // before logIn, or the new password would be refused as well.
  rig.social.replies.erase("login");
  logIn(rig, "brave otter", "new-secret");
  ASSERT_TRUE(rig.harness.advanceUntil([&] { return rig.scenes().currentScene() == "menu"; }, 3000));
  rig.harness.advance(1500);
  EXPECT_TRUE(rig.harness.hasText("Hi, brave otter"));
  for (const char* id : {"singleBtn", "multiBtn", "playBtn", "socialBtn"}) EXPECT_TRUE(active(rig, id)) << id;
  EXPECT_EQ(rig.settings().getValue("password"), "new-secret");
  // The next start signs in with the new password.
  EXPECT_EQ(rig.fakes().credentials->get(Settings::kCredentialService, "17"), "new-secret");
}

}  // namespace
}  // namespace quarrimo::testing

namespace quarrimo::testing {
namespace {

// The social window's pop-up: it waits for the model's friends and news, with a time limit.
TEST(SocialWindowPopup, WaitsForFriendsAndNewsThenOpensTheWindowAndClosingGoesToTheMenu) {
  AccountRig rig;
  rig.signIn("NAMED");
  // Only the friends request is held back; news is answered with an empty list. The window must
  // wait for both, so one missing reply is enough to keep it closed.
  rig.social.silent = {"friends"};
  rig.open(kAccountScene, Json::object());  // no flag: the social window
  // The pop-up is already open while it waits; only the window inside it is not shown yet.
  EXPECT_EQ(rig.scenes().popupName(), kProfileDlgScene);
  EXPECT_FALSE(shown(rig, "socialui_normal"));
  // Answers the pending request. The window then appears within two frames, so it is the reply
  // that opens it and not the time limit.
  rig.http().replyTo("/friend/list/", Json{{"status", 200}, {"data", Json::array()}}.dump());
  rig.harness.stepFrames(2);
  EXPECT_TRUE(shown(rig, "socialui_normal"));

  rig.harness.pressKey("back");  // the window's close
  rig.harness.advance(1500);
  EXPECT_FALSE(rig.scenes().hasPopup());
  EXPECT_EQ(rig.scenes().currentScene(), "menu");
}

TEST(SocialWindowPopup, AModelThatNeverArrivesOpensTheWindowAfterTheTimeLimit) {
  AccountRig rig;
  rig.signIn("NAMED");
  rig.social.silent = {"friends", "news"};
  rig.open(kAccountScene, Json::object());
  // open() has already advanced 600 ms, so this check stands at 9600 ms and the one after the next
  // step at 11100 ms. The time limit must fall between the two.
  rig.harness.advance(9000);
  EXPECT_FALSE(shown(rig, "socialui_normal"));
  rig.harness.advance(1500);
  EXPECT_TRUE(shown(rig, "socialui_normal"));
  // Replies after that change nothing of the pop-up: one window.
  rig.http().replyTo("/friend/list/", Json{{"status", 200}, {"data", Json::array()}}.dump());
  rig.harness.stepFrames(2);
  // Counted over the whole tree, so a second window built by the late reply would be found even if
  // it lay under the first.
  EXPECT_EQ(engine::findAllById(rig.harness.runtime().root(), "socialui_normal").size(), 1u);
}

}  // namespace
}  // namespace quarrimo::testing

namespace quarrimo::testing {
namespace {

// Walks a guest through the whole sign-up, then checks that the finished dialog hands over to the
// social window within the same account scene.
TEST(AccountScene, AfterARegistrationTheSocialWindowOpensOverTheDimmedSceneAndClosingGoesToTheMenu) {
  AccountRig rig;
  rig.signIn("GUEST", "guest owl", 17);
  rig.open(kAccountScene, Json{{"showSignupDialog", true}});
  ASSERT_EQ(rig.scenes().popupName(), kSignupDlgScene);
  // Only the password is typed; the name "jolly badger" expected below is the one in the fake's
  // getname reply.
  rig.typeInto("signup_password", "secret-1");
  rig.harness.tapId("signup_next1");
  rig.harness.tapId("signup_next2");
  rig.harness.tapId("signup_finish");
  // The finish step needs its requests answered and some time to pass before the button tapped
  // next can be used.
  rig.harness.advance(1200);
  rig.harness.tapId("signup_go");
  rig.harness.stepFrames(4);

  EXPECT_EQ(rig.scenes().popupName(), kProfileDlgScene);
  EXPECT_TRUE(shown(rig, "account_dim"));
  EXPECT_TRUE(shown(rig, "socialui_normal"));
  // The stored account was GUEST before; the registration must rewrite its status and name in the
  // settings, not only on the screen.
  EXPECT_EQ(rig.settings().getValue("user_status"), "NAMED");
  EXPECT_EQ(rig.settings().getValue("avatar_name"), "jolly badger");

  rig.harness.tapId("closeBtn");
  // The dimming must go soon after the window closes, well before the longer wait in which the
  // menu opens.
  rig.harness.advance(100);
  EXPECT_FALSE(shown(rig, "account_dim"));
  rig.harness.advance(1500);
  EXPECT_EQ(rig.scenes().currentScene(), "menu");
  EXPECT_TRUE(rig.harness.hasText("Hi, jolly badger"));
}

}  // namespace
}  // namespace quarrimo::testing

namespace quarrimo::testing {
namespace {

// "Delete my account" in the social window's editor: once the service deleted it, the window
// closes and the start-up flow signs the device in as a new guest and opens the menu.
TEST(AccountScene, ADeletedAccountLeavesTheDeviceToANewGuestOnTheMenu) {
  AccountRig rig;
  rig.signIn("NAMED");
  rig.settings().saveData();
  rig.open(kAccountScene, Json::object());
  // With no flag the scene opens the social window. The taps that follow go down through its tabs
  // to the delete form, so nothing after this makes sense without it.
  ASSERT_TRUE(shown(rig, "socialui_normal"));
  rig.harness.tapId("tabProf");
  rig.harness.tapId("view_user_edit");
  rig.harness.tapId("editTabArea_More");
  rig.harness.tapId("editDeleteAccount");
  rig.typeInto("deletePassword", "secret-1");
  rig.harness.tapId("deleteConfirm");
  rig.harness.stepFrames(2);

  // The whole record is compared, so the request must carry the typed password and nothing else.
  EXPECT_EQ(rig.lastData("delete"), Json({{"password", "secret-1"}}));
  // The user entry, the stored credential and the session id must all be gone at this point,
  // before the new guest is made; otherwise the next start could try the deleted account again.
  EXPECT_FALSE(rig.settings().users().contains("17"));
  EXPECT_FALSE(rig.fakes().credentials->get(Settings::kCredentialService, "17"));
  EXPECT_TRUE(rig.app->session().mid().is_null());
  EXPECT_TRUE(rig.harness.hasText("Your account has been deleted. Starting again as a guest..."));

  // The start-up flow runs again from here, so the wait is long and ends as soon as the menu is
  // up.
  ASSERT_TRUE(rig.harness.advanceUntil([&] { return rig.scenes().currentScene() == "menu"; }, 30000));
  EXPECT_FALSE(rig.scenes().hasPopup());
  // Exactly one registration, and as a guest: the device does not try to make the deleted named
  // account anew.
  ASSERT_EQ(rig.countOf("register"), 1u);
  EXPECT_EQ(rig.lastData("register")["user_status"], "GUEST");
  // 40 is the id in the fake's built-in register reply, so the new guest has taken the place of
  // user 17.
  EXPECT_EQ(rig.settings().getCurrentUser(), "40");
}

}  // namespace
}  // namespace quarrimo::testing
