// The registration flow inside a whole App: the checks of screen 1, the record it sends
// (register, or modify for the device's guest), the one-second wait, what it files, and the
// login that closes it; and the form controls it shares with the profile editor.
#include <gtest/gtest.h>

#include "engine/display/find.hpp"
#include "engine/widget/busy_indicator.hpp"
#include "src/account/accountScenes.hpp"
#include "src/account/formControls.hpp"
#include "tests/account/accountRig.hpp"

namespace quarrimo::testing {
namespace {

// Keeps the registration popup over a plain scene. Whatever the popup hands back when it closes
// lands in `closed`, so an empty `closed` means the flow is still open.
struct SignupRig : AccountRig {
  explicit SignupRig(const std::vector<std::string>& settings = {}) : AccountRig(AppRig::desktop(), settings) {}
  // Stored users and canned or silenced replies have to be set before this call when they concern
  // the opening: the flow asks for a username by itself, without a press on spin.
  void openFlow() {
    app->registerScene("under", [](App&, const Json&) { return engine::Group::make(); });
    open("under", nullptr, 300);
    scenes().showPopup(nullptr, kSignupDlgScene, [this](const Json& r) { closed.push_back(r); });
    harness.stepFrames(2);
  }
  bool onScreen(int n) {
    // A screen that is not built and one that is built but hidden both count as not being on it.
    auto s = harness.findId("signup_screen" + std::to_string(n));
    return s && s->isShown();
  }
  // Through the first two screens with a good password.
  void toThirdScreen(const std::string& password = "secret-1") {
    // The default password has eight characters, above the minimum of five, and the country is
    // preset, so neither Next needs further input.
    typeInto("signup_password", password);
    harness.tapId("signup_next1");
    harness.tapId("signup_next2");
  }
  // Two frames let the fake server's answer arrive, and 1100 ms then outlasts the one-second hold
  // on it. Afterwards either screen 4 or the refusal alert is up.
  void finish() {
    harness.tapId("signup_finish");
    harness.stepFrames(2);
    harness.advance(1100);
  }
};

TEST(Signup, NextBeforeANameArrivedAsksToSpin) {
  SignupRig rig;
  // The request for a name stays unanswered until the test replies by hand, so the first Next
  // finds no name.
  rig.social.silent = {"getname"};
  rig.openFlow();
  EXPECT_TRUE(rig.field("signup_password")->isSecure());
  // These two words stand in the name's place until a real one arrives.
  EXPECT_TRUE(rig.harness.hasText("abc"));
  EXPECT_TRUE(rig.harness.hasText("def"));
  // A good password leaves the missing name as the only reason for Next to refuse.
  rig.typeInto("signup_password", "secret-1");
  rig.harness.tapId("signup_next1");
  EXPECT_EQ(rig.alertText(), "Please click spin to choose a username.");
  rig.pressAlert();
  EXPECT_TRUE(rig.onScreen(1));

  // Answers the request still pending from the opening. The name is split at its space, and each
  // half is drawn as a text of its own.
  rig.http().replyTo("/getname", Json{{"status", 200}, {"name", "jolly badger"}}.dump());
  rig.harness.stepFrames(2);
  EXPECT_TRUE(rig.harness.hasText("jolly"));
  EXPECT_TRUE(rig.harness.hasText("badger"));
  rig.harness.tapId("signup_next1");
  EXPECT_TRUE(rig.onScreen(2));
  // Next was pressed twice, once refused and once accepted, yet the event is counted once.
  EXPECT_EQ(rig.fakes().analytics->count("SocialRegistrationNameClicked"), 1u);
}

TEST(Signup, APasswordNeedsFiveCharactersAndGoingBackKeepsNameAndPassword) {
  SignupRig rig;
  rig.openFlow();
  struct Case {
    const char* password;
    bool passes;
  };
  // The length is taken after trimming: "  abcd " has seven characters but only four that count,
  // so it is refused like "abcd". "abcde" sits exactly on the limit and passes.
  for (const Case& c : {Case{"abcd", false}, Case{"  abcd ", false}, Case{"abcde", true}}) {
    rig.typeInto("signup_password", c.password);
    rig.harness.tapId("signup_next1");
    if (c.passes) {
      EXPECT_EQ(rig.alertText(), "") << c.password;
      EXPECT_TRUE(rig.onScreen(2)) << c.password;
    } else {
      EXPECT_EQ(rig.alertText(), "Your password must be at least 5 characters long.") << c.password;
      rig.pressAlert();
      EXPECT_TRUE(rig.onScreen(1)) << c.password;
    }
  }
  // The field is hidden together with its screen but not destroyed, which is why its text is still
  // there after going back.
  EXPECT_FALSE(rig.field("signup_password")->isShown());
  rig.harness.tapId("signup_back2");
  EXPECT_TRUE(rig.onScreen(1));
  EXPECT_TRUE(rig.field("signup_password")->isShown());
  EXPECT_EQ(rig.field("signup_password")->text(), "abcde");
  EXPECT_TRUE(rig.harness.hasText("jolly"));
  // Passes with neither a new password nor a new spin, so the kept values are the ones being
  // checked.
  rig.harness.tapId("signup_next1");
  EXPECT_TRUE(rig.onScreen(2));
}

TEST(Signup, ANewAccountIsRegisteredWithOnlyTheChosenFieldsAfterOneSecond) {
  SignupRig rig;
  rig.openFlow();
  // The spaces around the password must be gone from the request, the settings and the credential
  // store alike.
  rig.toThirdScreen("  secret-1 ");
  EXPECT_TRUE(rig.onScreen(3));
  // Silenced only now, after the name was answered, so that the request can be examined while its
  // reply is outstanding.
  rig.social.silent = {"register"};
  rig.harness.tapId("signup_finish");
  rig.harness.touch(160, 450);  // pressed again: the busy indicator takes it, and no second account
  rig.app->runtime().loop().runFrames(1);
  EXPECT_EQ(rig.countOf("register"), 1u);
  const Json sent = rig.lastData("register");
  EXPECT_EQ(sent["avatar_name"], "jolly badger");
  EXPECT_EQ(sent["password"], "secret-1");
  EXPECT_EQ(sent["user_status"], "NAMED");
  EXPECT_EQ(sent["country"], "US");
  // The meta travels as JSON text inside the record, not as a nested object, hence the comparison
  // with a string.
  EXPECT_EQ(sent["meta"], "{\"gp\":{\"2\":{\"h\":0}}}");
  EXPECT_EQ(sent["device_id"], "test-device");
  // Fields the player did not choose are left out altogether, not sent as null or empty. Coins are
  // not sent either, though the stored record starts with 0 of them.
  EXPECT_FALSE(sent.contains("gender"));
  EXPECT_FALSE(sent.contains("birthdate"));
  EXPECT_FALSE(sent.contains("coins"));
  // The flow draws both numbers itself, so only the range 1 to 10 can be expected. The avatar is
  // kept to compare with what is filed later.
  const int avatar = sent["avatar_id"], background = sent["background_id"];
  EXPECT_TRUE(avatar >= 1 && avatar <= 10);
  EXPECT_TRUE(background >= 1 && background <= 10);
  EXPECT_TRUE(rig.harness.hasId(engine::BusyIndicator::kId));

  rig.http().replyTo("/register", Json{{"status", 200}, {"user_id", 40}}.dump());
  rig.harness.stepFrames(2);
  // Two frames and 900 ms fall short of the second, and the 200 ms further down pass it. Until
  // then neither the screen nor the current user may change.
  rig.harness.advance(900);
  EXPECT_TRUE(rig.onScreen(3));  // the reply waits a second
  EXPECT_EQ(rig.settings().getCurrentUser(), Settings::gDefUserID);
  rig.harness.advance(200);
  EXPECT_TRUE(rig.onScreen(4));
  EXPECT_FALSE(rig.harness.hasId(engine::BusyIndicator::kId));
  EXPECT_TRUE(rig.harness.hasText("Hi jolly badger,"));
  // The id 40 comes from the reply. It names the current user as text, while the stored user_id
  // remains a number.
  EXPECT_EQ(rig.settings().getCurrentUser(), "40");
  EXPECT_EQ(rig.settings().getValue("user_id"), 40);
  EXPECT_EQ(rig.settings().getValue("user_status"), "NAMED");
  EXPECT_EQ(rig.settings().getValue("password"), "secret-1");
  EXPECT_EQ(rig.settings().getValue("coins"), 0);
  EXPECT_EQ(rig.settings().getValue("avatar_id"), avatar);
  // The password is filed twice: in the user's settings and in the credential store under the user
  // id.
  EXPECT_EQ(rig.fakes().credentials->get(Settings::kCredentialService, "40"), "secret-1");
}

TEST(Signup, TheDevicesGuestIsConvertedThroughModifyWithTheDeviceIdAsOldPassword) {
  SignupRig rig;
  // The stored status is what makes the flow choose modify over register, so the guest must be
  // signed in before it opens.
  rig.signIn("GUEST", "guest owl", 17);
  rig.openFlow();
  rig.toThirdScreen();
  rig.finish();
  EXPECT_EQ(rig.countOf("register"), 0u);
  // Stops the test here if no request went out, since the checks below read that request.
  ASSERT_EQ(rig.countOf("modify"), 1u);
  const Json sent = rig.lastData("modify");
  EXPECT_EQ(sent["user_id"], 17);
  // A guest never chose a password; the rig's device id takes that role when the account is
  // changed.
  EXPECT_EQ(sent["old_password"], "test-device");
  EXPECT_EQ(sent["password"], "secret-1");
  EXPECT_EQ(sent["user_status"], "NAMED");
  EXPECT_EQ(sent["avatar_name"], "jolly badger");
  EXPECT_TRUE(rig.onScreen(4));
  // Conversion keeps the id 17, so the same stored record turns from GUEST to NAMED.
  EXPECT_EQ(rig.settings().getCurrentUser(), "17");
  EXPECT_EQ(rig.settings().getValue("user_status"), "NAMED");
}

TEST(Signup, AModifyReplyWithoutAnIdKeepsTheGuestsOwn) {
  SignupRig rig;
  rig.signIn("GUEST", "guest owl", 17);
  // Set after the sign-in so that it belongs to user 17. It would be missing at the end if the
  // flow had started a fresh record.
  rig.settings().setValue("bestTime4x4", 12);
  // Success, but with no user_id in the data: the flow has to fall back on the id it sent.
  rig.social.replies["modify"] = {{"status", 200}, {"data", Json::object()}};
  rig.openFlow();
  rig.toThirdScreen();
  rig.finish();
  EXPECT_TRUE(rig.onScreen(4));
  EXPECT_EQ(rig.settings().getCurrentUser(), "17");
  EXPECT_EQ(rig.settings().getValue("user_id"), 17);
  EXPECT_EQ(rig.settings().getValue("bestTime4x4"), 12);  // the guest's own record, kept
}

TEST(Signup, NamedOrUnknownStoredStatusesRegisterANewAccountAndTheBusyIndicatorGoesOff) {
  // Only GUEST leads to modify. A status the game does not know is handled like NAMED, and the new
  // id 40 replaces 17 as the current user.
  for (const char* status : {"NAMED", "BANANA"}) {
    SignupRig rig;
    rig.signIn(status, "old name", 17);
    rig.openFlow();
    rig.toThirdScreen();
    rig.finish();
    EXPECT_EQ(rig.countOf("register"), 1u) << status;
    EXPECT_EQ(rig.countOf("modify"), 0u) << status;
    EXPECT_FALSE(rig.harness.hasId(engine::BusyIndicator::kId)) << status;
    EXPECT_EQ(rig.settings().getCurrentUser(), "40") << status;
  }
}

TEST(Signup, ARefusalSaysWhyAndKeepsScreenThreeForAnotherTry) {
  SignupRig rig;
  // The reason in "err" is appended to the alert's fixed opening words.
  rig.social.replies["register"] = {{"status", 409}, {"err", "That name is taken"}};
  rig.openFlow();
  rig.toThirdScreen();
  rig.finish();
  EXPECT_EQ(rig.alertText(), "Your account could not be made: That name is taken");
  rig.pressAlert();
  EXPECT_TRUE(rig.onScreen(3));
  EXPECT_FALSE(rig.harness.hasId(engine::BusyIndicator::kId));
  // Without this entry the rig gives its usual successful answer again.
  rig.social.replies.erase("register");
  // Nothing is typed or chosen anew: the second request is made from what the earlier screens
  // still hold.
  rig.finish();
  EXPECT_EQ(rig.countOf("register"), 2u);
  EXPECT_TRUE(rig.onScreen(4));
}

TEST(Signup, LetsGoLogsInAndClosingAfterTheAccountExistsDoesTheSame) {
  // Once the account exists, the close button must go through the login too, so both ways out are
  // held to the same steps.
  for (bool viaClose : {false, true}) {
    SignupRig rig;
    rig.openFlow();
    rig.toThirdScreen();
    rig.finish();
    // Placed after the registration, so that only the closing login is refused.
    rig.social.replies["login"] = {{"status", 401}, {"err", "not yet"}};
    rig.harness.tapId(viaClose ? "signup_close" : "signup_go");
    rig.harness.stepFrames(2);
    EXPECT_TRUE(rig.closed.empty());  // refused: screen 4 stays, and can try again
    EXPECT_TRUE(rig.onScreen(4));
    rig.social.replies.erase("login");
    rig.harness.tapId(viaClose ? "signup_close" : "signup_go");
    rig.harness.stepFrames(2);
    ASSERT_EQ(rig.closed.size(), 1u) << viaClose;
    // The record is handed over only after the login succeeded. It carries the password, and its
    // type sets it apart from a plain close.
    EXPECT_EQ(rig.closed[0]["type"], "register");
    EXPECT_EQ(rig.closed[0]["password"], "secret-1");
    const Json login = rig.lastData("login");
    EXPECT_EQ(login["avatar_name"], "jolly badger");
    EXPECT_EQ(login["user_id"], 40);
    EXPECT_EQ(rig.app->socialComm().sid(), "session-9");
  }
}

TEST(Signup, CloseBeforeTheAccountExistsHandsTheCloseRecord) {
  SignupRig rig;
  rig.openFlow();
  rig.harness.tapId("signup_close");
  rig.harness.stepFrames(1);
  ASSERT_EQ(rig.closed.size(), 1u);
  // Compared as a whole: before the account exists, nothing typed so far may leak into the record.
  EXPECT_EQ(rig.closed[0], Json({{"type", "close"}}));
  // The password field has to go with the popup, or it would remain over the scene beneath.
  EXPECT_EQ(rig.field("signup_password"), nullptr);
}

// --- the form controls, through the registration's screens ---------------------------------

TEST(FormControls, TheCountryListHighlightsTheCurrentCountryAndTheButtonKeepsThePick) {
  SignupRig rig;
  rig.openFlow();
  rig.typeInto("signup_password", "secret-1");
  rig.harness.tapId("signup_next1");
  EXPECT_TRUE(rig.harness.hasText("United States"));  // the preset country
  rig.harness.tapId("countryBtn");
  ASSERT_TRUE(rig.harness.hasId("countryList"));
  // Entries are identified by the country's displayed name, not by its code. The object is held on
  // to so that its colour can be checked again after another pick.
  auto us = std::dynamic_pointer_cast<engine::Text>(rig.harness.byId("country_United States"));
  EXPECT_EQ(us->color, rgb(46, 76, 184));
  // A second press while it is open opens nothing more, and "Next" waits.
  for (const char* id : {"countryBtn", "signup_next2"}) {
    // Touches go by position here, so whatever lies on top at that point receives them, as it
    // would with a finger.
    const auto box = rig.harness.byId(id)->contentBounds();
    rig.harness.touch((box.xMin + box.xMax) / 2, (box.yMin + box.yMax) / 2);
  }
  // Counts every match, since a lookup of a single object would not reveal a second list.
  EXPECT_EQ(engine::findAllById(rig.harness.runtime().root(), "countryList").size(), 1u);
  EXPECT_TRUE(rig.onScreen(2));

  // The finger lands just inside the entry's top edge. The highlight moves at once, but the list
  // stays open until its close button is pressed.
  rig.harness.touchBegan(160, rig.harness.byId("country_Canada")->contentBounds().yMin + 5);
  rig.harness.touchEnded(160, rig.harness.byId("country_Canada")->contentBounds().yMin + 5);
  EXPECT_EQ(std::dynamic_pointer_cast<engine::Text>(rig.harness.byId("country_Canada"))->color, rgb(46, 76, 184));
  EXPECT_EQ(us->color, rgb(150, 150, 150));
  rig.harness.tapId("countryListClose");
  EXPECT_FALSE(rig.harness.hasId("countryList"));
  EXPECT_TRUE(rig.harness.hasText("Canada"));
  rig.harness.tapId("signup_next2");
  EXPECT_TRUE(rig.onScreen(3));
  rig.finish();
  // The button shows the name, while the request carries the two-letter code.
  EXPECT_EQ(rig.lastData("register")["country"], "CA");
}

TEST(FormControls, ACountryWithoutANameShowsDashesAndHighlightsNoEntry) {
  // The setting is laid over the configuration before the App is built, so the flow starts with a
  // code that has no name.
  SignupRig rig({"social.default_country_code=ZZ"});
  rig.openFlow();
  rig.typeInto("signup_password", "secret-1");
  rig.harness.tapId("signup_next1");
  EXPECT_TRUE(rig.harness.hasText("---"));
  rig.harness.tapId("countryBtn");
  // Both are counted because an empty list would also have no highlighted entry; finding all 50
  // proves that the colours were really looked at.
  size_t selected = 0, entries = 0;
  for (const auto& o : engine::drawOrder(rig.harness.byId("countryScroll")))
    if (auto t = std::dynamic_pointer_cast<engine::Text>(o); t && t->id.rfind("country_", 0) == 0) {
      ++entries;
      selected += t->color == rgb(46, 76, 184);
    }
  EXPECT_EQ(entries, 50u);
  EXPECT_EQ(selected, 0u);
}

TEST(FormControls, GirlAfterBoyLeavesOnlyTheGirlAndTheBirthdayIsSent) {
  SignupRig rig;
  rig.openFlow();
  rig.typeInto("signup_password", "secret-1");
  rig.harness.tapId("signup_next1");
  rig.harness.tapId("gender_m");
  rig.harness.tapId("gender_f");
  auto boy = std::dynamic_pointer_cast<engine::RoundedRect>(rig.harness.byId("gender_m"));
  auto girl = std::dynamic_pointer_cast<engine::RoundedRect>(rig.harness.byId("gender_f"));
  // The frame's colour marks the choice: the last button pressed takes it, and the other returns
  // to the plain one.
  EXPECT_EQ(girl->stroke, rgb(255, 100, 100));
  EXPECT_EQ(boy->stroke, rgb(177, 205, 229));
  EXPECT_TRUE(rig.harness.hasText("None"));
  rig.harness.tapId("birthdayBtn");
  rig.harness.tapId("bdayDoneBtn");  // the picker's start: June 2000
  EXPECT_TRUE(rig.harness.hasText("June 2000"));
  rig.harness.tapId("signup_next2");
  rig.finish();
  EXPECT_EQ(rig.lastData("register")["gender"], "f");
  // The picker yields just a month and a year, so June 2000 is sent with day 1 and without leading
  // zeros.
  EXPECT_EQ(rig.lastData("register")["birthdate"], "2000-6-1");
}

TEST(FormControls, TheAvatarCarouselWrapsBothWaysAndTheSwatchesRecolour) {
  SignupRig rig;
  rig.openFlow();
  rig.toThirdScreen();
  // Looks the image up at every call, because a step brings in a new image while the old one
  // slides out under another id.
  auto image = [&] { return std::dynamic_pointer_cast<engine::Image>(rig.harness.byId("avatarImage"))->path(); };
  // Walk to avatar 10 whatever the flow drew.
  for (int i = 0; i < 10 && image() != "images/avatars/AV10c.png"; ++i) {
    // Ten steps reach avatar 10 from any start; from avatar 1 it takes nine.
    rig.harness.tapId("avatarRight");
    // Gives the slide time to finish before the image is read or the next press comes.
    rig.harness.advance(600);
  }
  ASSERT_EQ(image(), "images/avatars/AV10c.png");
  rig.harness.tapId("avatarRight");
  rig.harness.advance(600);
  EXPECT_EQ(image(), "images/avatars/AV1c.png");
  EXPECT_EQ(engine::findAllById(rig.harness.runtime().root(), "avatarImageLeaving").size(), 0u);  // slid out, gone
  rig.harness.tapId("avatarLeft");
  rig.harness.advance(600);
  EXPECT_EQ(image(), "images/avatars/AV10c.png");

  rig.harness.tapId("7");  // a swatch
  auto title = std::dynamic_pointer_cast<engine::Text>(rig.harness.byId("signup_avatar_name"));
  // The name's colour depends on the background chosen: white on swatch 7, blue on swatch 2.
  EXPECT_EQ(title->color, engine::Color::white());
  rig.harness.tapId("2");
  EXPECT_EQ(title->color, rgb(46, 76, 184));
  rig.finish();
  // What is sent is the player's last choice, not the numbers drawn at the start.
  EXPECT_EQ(rig.lastData("register")["avatar_id"], 10);
  EXPECT_EQ(rig.lastData("register")["background_id"], 2);
}

TEST(FormControls, AvatarNumbersWrap) {
  // One step past 10 comes round to 1, one step below 1 comes round to 10, and numbers within the
  // range stay as they are.
  EXPECT_EQ(wrapAvatarNumber(11), 1);
  EXPECT_EQ(wrapAvatarNumber(0), 10);
  EXPECT_EQ(wrapAvatarNumber(5), 5);
}

}  // namespace
}  // namespace quarrimo::testing
