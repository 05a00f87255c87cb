// The login dialog inside a whole App: the box, the request it sends, what a success files in
// the settings store, and the close records its opener receives.
#include <gtest/gtest.h>

#include "src/account/accountKit.hpp"
#include "src/account/accountScenes.hpp"
#include "tests/account/accountRig.hpp"

namespace quarrimo::testing {
namespace {

// Opens the login pop-up over an empty scene and keeps what it closes with.
struct LoginRig : AccountRig {
  // The empty scene has to be open first so that the pop-up has something to stand over. The close
  // callback captures this rig, so the rig must stay at its address while the pop-up lives.
  explicit LoginRig(const Json& params = nullptr) {
    app->registerScene("under", [](App&, const Json&) { return engine::Group::make(); });
    open("under", nullptr, 300);
    scenes().showPopup(params, kLoginDlgScene, [this](const Json& r) { closed.push_back(r); });
    harness.stepFrames(1);
  }
  // A line that cannot be found counts as not shown, so the tests need not tell a missing line
  // from a hidden one.
  bool failedShown() {
    auto t = harness.findId("login_failed");
    return t && t->isShown();
  }
};

TEST(LoginDialog, StartsEmptyOrPrefilledWithTheKnownAccount) {
  LoginRig empty;
  EXPECT_EQ(empty.field("login_username")->text(), "");
  EXPECT_TRUE(empty.field("login_password")->isSecure());
  EXPECT_FALSE(empty.failedShown());

  LoginRig known(Json{{"preFilledUser", {{"avatar_name", "brave otter"}, {"user_id", 5}}}});
  EXPECT_EQ(known.field("login_username")->text(), "brave otter");
  EXPECT_EQ(known.field("login_password")->text(), "");
  EXPECT_EQ(known.field("login_password")->displayedText(), "");
}

TEST(LoginDialog, ARefusalShowsTheFailureLineUntilTheNextAttemptStarts) {
  LoginRig rig;
  rig.social.replies["login"] = {{"status", 401}, {"err", "bad password"}};
  rig.typeInto("login_username", "brave otter");
  rig.typeInto("login_password", "wrong1");
  rig.harness.tapId("login_btn");
  rig.harness.stepFrames(2);
  EXPECT_TRUE(rig.failedShown());
  EXPECT_TRUE(rig.harness.hasText("Login failed.  Please try again."));
  EXPECT_TRUE(rig.closed.empty());

  // The next attempt clears it while it runs; the success closes the pop-up.
  rig.social.replies.erase("login");
  // With the scripted refusal erased and the path silent, the request stays open until replyTo
  // answers it. That gives the test a moment between press and answer in which to see the failure
  // line cleared.
  rig.social.silent = {"login"};
  // Only the password is typed again; the name is still in its field after the refusal.
  rig.typeInto("login_password", "secret-1");
  rig.harness.tapId("login_btn");
  EXPECT_FALSE(rig.failedShown());
  rig.http().replyTo(
      "/login",
      Json{{"status", 200},
           {"sid", "s-2"},
           {"data", {{"user_id", 31}, {"avatar_name", "brave otter"}, {"user_status", "NAMED"}, {"meta", "{}"}}}}
          .dump());
  rig.harness.stepFrames(2);
  ASSERT_EQ(rig.closed.size(), 1u);
  EXPECT_EQ(rig.closed[0]["type"], "login");
  EXPECT_EQ(rig.closed[0]["result"], "success");
  // The reply carries no password, so the one in the close record is what the player typed.
  EXPECT_EQ(rig.closed[0]["password"], "secret-1");
  EXPECT_EQ(rig.closed[0]["mesg"]["sid"], "s-2");
}

TEST(LoginDialog, ASuccessFilesTheAccountUnderItsIdAndRecordsThisGame) {
  LoginRig rig;
  rig.social.replies["login"] = {{"status", 200},
                                 {"sid", "s-3"},
                                 {"data",
                                  {{"user_id", 31},
                                   {"avatar_name", "brave otter"},
                                   {"user_status", "NAMED"},
                                   {"avatar_id", 6},
                                   {"meta", "{\"gp\":{\"1\":{\"h\":0}}}"}}}};
  rig.typeInto("login_username", "brave otter");
  rig.typeInto("login_password", "secret-1");
  rig.harness.tapId("login_btn");
  rig.harness.stepFrames(2);

  // The numeric user_id 31 of the reply becomes the text key "31" in the settings store, while
  // socialComm keeps it as a number.
  EXPECT_EQ(rig.settings().getCurrentUser(), "31");
  EXPECT_EQ(rig.settings().getValue("avatar_id"), 6);
  EXPECT_EQ(rig.settings().getValue("password"), "secret-1");
  EXPECT_EQ(rig.app->socialComm().mid(), 31);
  EXPECT_EQ(rig.app->socialComm().sid(), "s-3");
  // Saved: the password went to the credential store, the rest to the file.
  EXPECT_EQ(rig.fakes().credentials->get(Settings::kCredentialService, "31"), "secret-1");
  // The account had not played this game yet: one modify adds it.
  ASSERT_EQ(rig.countOf("modify"), 1u);
  // The meta value is JSON packed into a string, so the new game is looked for as the quoted key
  // "2" in that text. The reply's meta held only the key "1".
  EXPECT_NE(rig.lastData("modify")["meta"].get<std::string>().find("\"2\""), std::string::npos);
  ASSERT_EQ(rig.closed.size(), 1u);
}

TEST(LoginDialog, NamesAndPasswordsAreTrimmedAndEmptyOnesAreNotSent) {
  LoginRig rig;
  struct Case {
    const char* name;
    const char* password;
    bool sent;
  };
  // The first three cases are blank in at least one field once trimmed, so they must stop before
  // the request. The last has spaces around both values and must go out without them.
  for (const Case& c : {Case{"", "", false}, Case{"  ", "secret-1", false}, Case{"brave otter", "   ", false},
                        Case{"  brave otter ", " secret-1  ", true}}) {
    // The refusal keeps the box open for the following case. It also means that the failure line
    // is expected in all four cases, whether the request was sent or held back.
    rig.social.replies["login"] = {{"status", 401}, {"err", "no"}};
    // The request log grows over the whole loop, so each case is measured against the count before
    // it: the first three stay at 0 and the last goes from 0 to 1.
    const size_t before = rig.countOf("login");
    rig.typeInto("login_username", c.name);
    rig.typeInto("login_password", c.password);
    rig.harness.tapId("login_btn");
    rig.harness.stepFrames(2);
    EXPECT_EQ(rig.countOf("login"), before + (c.sent ? 1 : 0)) << "'" << c.name << "'";
    EXPECT_TRUE(rig.failedShown()) << "'" << c.name << "'";
  }
  EXPECT_EQ(rig.lastData("login")["avatar_name"], "brave otter");
  EXPECT_EQ(rig.lastData("login")["password"], "secret-1");
  // The box was opened without a known account, so there is no id to send along with the name.
  EXPECT_FALSE(rig.lastData("login").contains("user_id"));
}

TEST(LoginDialog, ASecondPressWhileTheRequestRunsSendsNothing) {
  LoginRig rig;
  rig.social.silent = {"login"};
  rig.typeInto("login_username", "brave otter");
  rig.typeInto("login_password", "secret-1");
  rig.harness.tapId("login_btn");
  rig.harness.tapId("login_btn");
  // A second later the request is still unanswered and within its time limit, so the third press
  // must be ignored like the second.
  rig.harness.advance(1000);
  rig.harness.tapId("login_btn");
  EXPECT_EQ(rig.countOf("login"), 1u);
}

TEST(LoginDialog, AnUnansweredRequestTimesOutWithTheConnectionAlertAndItsLateReplyIsDropped) {
  LoginRig rig;
  rig.social.silent = {"login"};
  rig.typeInto("login_username", "brave otter");
  rig.typeInto("login_password", "secret-1");
  rig.harness.tapId("login_btn");
  // The two steps bracket the time limit: nothing is shown at 14 s, and the alert stands by 15.5
  // s.
  rig.harness.advance(14000);
  EXPECT_EQ(rig.alertText(), "");
  rig.harness.advance(1500);
  EXPECT_EQ(rig.alertText(), "Unable to connect to server.  Please try again later");
  rig.pressAlert();

  // The late success of the first attempt does not close the box; a new attempt can be made.
  rig.http().replyTo("/login", Json{{"status", 200}, {"sid", "s"}, {"data", {{"user_id", 31}}}}.dump());
  rig.harness.stepFrames(2);
  EXPECT_TRUE(rig.closed.empty());
  EXPECT_EQ(rig.settings().getCurrentUser(), Settings::gDefUserID);
  // The timeout must have released the guard against double presses, or this press would leave the
  // count at 1. Both fields still hold what was typed for the first attempt.
  rig.harness.tapId("login_btn");
  EXPECT_EQ(rig.countOf("login"), 2u);
}

TEST(LoginDialog, NoAnswerShowsTheConnectionAlertAndLeavesTheBoxAsItWas) {
  // No answer can reach the dialog in two ways: the transport fails, or a reply comes with status
  // 500 and the text "No response". Both must lead to the connection alert and not to the failure
  // line, which is for a refusal such as 401.
  for (bool transport : {false, true}) {
    LoginRig rig;
    // The request has to be left pending here, so that failTo below still finds it.
    if (transport)
      rig.social.silent = {"login"};
    else
      rig.social.replies["login"] = {{"status", 500}, {"err", "No response"}};
    rig.typeInto("login_username", "brave otter");
    rig.typeInto("login_password", "secret-1");
    rig.harness.tapId("login_btn");
    if (transport) rig.http().failTo("/login");
    rig.harness.stepFrames(2);
    EXPECT_EQ(rig.alertText(), "Unable to connect to server.  Please try again later") << transport;
    EXPECT_EQ(rig.harness.runtime().alerts().top()->title(), "Pobble Social");
    EXPECT_FALSE(rig.failedShown());
    EXPECT_EQ(rig.field("login_username")->text(), "brave otter");
  }
}

TEST(LoginDialog, CloseHandsOnlyTheCloseTypeAndAReplyAfterwardsActsOnNothing) {
  LoginRig rig;
  rig.social.silent = {"login"};
  rig.typeInto("login_username", "brave otter");
  rig.typeInto("login_password", "secret-1");
  rig.harness.tapId("login_btn");
  rig.harness.tapId("login_close");
  rig.harness.stepFrames(1);
  ASSERT_EQ(rig.closed.size(), 1u);
  // The whole record is compared, so a stray result, password or message in it would fail the
  // test.
  EXPECT_EQ(rig.closed[0], Json({{"type", "close"}}));
  EXPECT_FALSE(rig.scenes().hasPopup());
  EXPECT_EQ(rig.field("login_username"), nullptr);  // the native fields went with the box

  // The answer comes when the dialog is already gone. It must neither add a second close record
  // nor make account 31 the current user.
  rig.http().replyTo("/login", Json{{"status", 200}, {"sid", "s"}, {"data", {{"user_id", 31}}}}.dump());
  rig.harness.advance(100);
  EXPECT_EQ(rig.closed.size(), 1u);
  EXPECT_EQ(rig.settings().getCurrentUser(), Settings::gDefUserID);
}

TEST(LoginDialog, TheDebugSwitchSendsTheConfiguredAccount) {
  // LoginRig takes no settings, so this test sets up the scene and the pop-up on the base rig
  // itself.
  AccountRig base({}, {"social.debug_fake_auth_data=true"});
  base.app->registerScene("under", [](App&, const Json&) { return engine::Group::make(); });
  base.open("under", nullptr, 300);
  auto& closed = base.closed;
  base.scenes().showPopup(nullptr, kLoginDlgScene, [&](const Json& r) { closed.push_back(r); });
  base.harness.stepFrames(1);
  // Nothing was typed, yet a request goes out: with the switch on, the configured name and
  // password are used in place of the empty fields, which would otherwise stop the login.
  base.harness.tapId("login_btn");
  base.harness.stepFrames(2);
  EXPECT_EQ(base.lastData("login")["avatar_name"], "devtester");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]["password"], "devtester-password");
}

TEST(LoginDialog, TheBackKeyClosesThePopupOnce) {
  LoginRig rig;
  rig.harness.pressKey("back");
  // The second press follows with no frames stepped by the test in between, and must not make the
  // dialog report its closing twice.
  rig.harness.pressKey("back");
  ASSERT_EQ(rig.closed.size(), 1u);
  EXPECT_EQ(rig.closed[0], Json({{"type", "close"}}));
  EXPECT_FALSE(rig.scenes().hasPopup());
}

}  // namespace
}  // namespace quarrimo::testing
