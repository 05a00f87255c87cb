// The profile editor: what each change sends (and that nothing changed sends nothing), the
// news texts with their pronouns, the password change's checks and when the new password is
// kept, the e-mail, and changes the service refuses being put back.
#include <gtest/gtest.h>

#include "src/account/deleteAccountPanel.hpp"
#include "src/account/profileEditor.hpp"
#include "src/social/socialModel.hpp"
#include "tests/account/accountRig.hpp"

namespace quarrimo::testing {
namespace {

// Runs the profile editor in a whole app against a scripted service, and checks both the requests
// sent and what the settings hold afterwards. Gender and country are gathered and sent together
// when the editor closes, while a fact, the password, the e-mail and a deletion go out as soon as
// they are confirmed. The outcome of a modify ends up in results or failures with the kind of
// change beside it. The rig fills the settings before it initialises the social model from them,
// and creates the editor last.
struct EditorRig : AccountRig {
  explicit EditorRig(const std::string& gender = "", const std::vector<std::string>& settings = {},
                     const std::string& status = "NAMED")
      : AccountRig(AppRig::desktop(), settings) {
    signIn(status, "brave otter", 17);
    Settings& s = this->settings();
    // An empty gender is left unset, which is the case where the news texts say "their".
    if (!gender.empty()) s.setValue("gender", gender);
    s.setValue("country", "DE");
    s.setValue("birthdate", "2004-3-1");
    s.setValue("meta", "{\"mo\":\"Happy\",\"gp\":{\"2\":{\"h\":0}}}");
    app->socialModel().initializeData(s.getAllSettings(), {});
    harness.stepFrames(2);
    // Drops whatever was sent during sign-in and start-up, so that the counts in the tests begin
    // at zero.
    http().clearLog();
    root = engine::Group::make();
    harness.runtime().stage()->insert(root);
    EditUserOverlay::Params p;
    p.onClose = [this] { ++closes; };
    // The callback passes the news first and the kind second; the stored pair has the kind first.
    p.onChangeProfileSuccessCB = [this](const Json& n, const std::string& kind) { results.push_back({kind, n}); };
    p.onChangeProfileFailureCB = [this](const Json& n, const std::string& kind) { failures.push_back({kind, n}); };
    editor = EditUserOverlay::make(*app, root, std::move(p));
  }
  // The editor's callbacks write into results and failures, which are declared after it and would
  // be destroyed before it. Resetting it here ends the editor while they still exist.
  ~EditorRig() { editor.reset(); }
  // Opens the list of one fact, picks a value and closes the list by its own button. The last wait
  // is long enough for the list to be gone, which the test with the unchanged value relies on.
  void pickFact(const std::string& key, const std::string& value) {
    harness.tapId("fact_" + key);
    harness.advance(1100);
    harness.tapId("factValue_" + value);
    harness.tapId("factListClose");
    harness.advance(500);
  }
  // Gives the message texts of the recorded news posts, read from the request bodies, so a test
  // can compare texts and count in one step.
  std::vector<std::string> posted() {
    std::vector<std::string> messages;
    for (const auto* c : callsOf("newspost")) messages.push_back(Json::parse(c->request.body)["data"]["message"]);
    return messages;
  }
  // Types all three fields and presses the button. The two frames let a scripted reply arrive;
  // with modify silent the request is still open on return.
  void changePassword(const std::string& old, const std::string& fresh, const std::string& confirm) {
    harness.tapId("editTabArea_More");
    typeInto("editOldPass", old);
    typeInto("editNewPass", fresh);
    typeInto("editConfirmPass", confirm);
    harness.tapId("editChangePass");
    harness.stepFrames(2);
  }

  // "Delete my account", the password typed, "Delete".
  void askToDelete(const std::string& password) {
    harness.tapId("editTabArea_More");
    harness.tapId("editDeleteAccount");
    // An empty password leaves the field untouched, as when the player types nothing.
    if (!password.empty()) typeInto("deletePassword", password);
    harness.tapId("deleteConfirm");
    harness.stepFrames(2);
  }
  std::string deleteMessage() {
    auto t = std::dynamic_pointer_cast<engine::Text>(harness.byId("deleteMessage"));
    return t ? t->text() : "(no message line)";
  }

  engine::Ref<engine::Group> root;
  std::unique_ptr<EditUserOverlay> editor;
  int closes = 0;
  std::vector<std::pair<std::string, Json>> results, failures;
};

TEST(ProfileEditor, OpeningAndClosingWithoutAChangeSendsNothing) {
  // Run with and without a stored gender, because an unset one must not be taken for a change
  // either.
  for (const char* gender : {"", "f"}) {
    EditorRig rig(gender);
    rig.harness.tapId("editTabArea_More");
    rig.harness.tapId("editTabArea_My Info");
    rig.harness.tapId("editClose");
    EXPECT_EQ(rig.closes, 1);
    EXPECT_EQ(rig.countOf("modify"), 0u) << gender;
    EXPECT_EQ(rig.countOf("newspost"), 0u) << gender;
  }
}

TEST(ProfileEditor, OnlyTheGenderSendsGenderAndCountryButNoBirthdateOnClose) {
  EditorRig rig("f");
  rig.harness.tapId("gender_m");
  EXPECT_EQ(rig.countOf("modify"), 0u);
  rig.harness.tapId("editClose");
  ASSERT_EQ(rig.countOf("modify"), 1u);
  const Json sent = rig.lastData("modify");
  EXPECT_EQ(sent["gender"], "m");
  // The country goes along although it was not touched; the birthdate stays out because it did not
  // change.
  EXPECT_EQ(sent["country"], "DE");
  EXPECT_FALSE(sent.contains("birthdate"));
  EXPECT_FALSE(sent.contains("email"));
  // A change that is not about the password sends the current one as both the old and the new.
  EXPECT_EQ(sent["password"], "secret-1");
  EXPECT_EQ(sent["old_password"], "secret-1");
  EXPECT_EQ(rig.settings().getValue("gender"), "m");
  EXPECT_EQ(rig.settings().getValue("birthdate"), "2004-3-1");
  rig.harness.stepFrames(2);
  ASSERT_EQ(rig.results.size(), 1u);
  // What the form sends on closing is reported under the kind "birthdate", even when no birthdate
  // was in it.
  EXPECT_EQ(rig.results[0].first, "birthdate");
  EXPECT_FALSE(rig.editor->isDirty());
}

TEST(ProfileEditor, TheSameFactValueSendsAndPostsNothing) {
  EditorRig rig;
  // The rig's meta already has "Happy" under "mo", so this picks the value that is in place.
  rig.pickFact("mo", "Happy");
  EXPECT_EQ(rig.countOf("modify"), 0u);
  EXPECT_EQ(rig.countOf("newspost"), 0u);
  EXPECT_FALSE(rig.harness.hasId("factList"));
}

TEST(ProfileEditor, AFactIsSentAtOnceWithANewsTextInThePlayersPronoun) {
  struct Case {
    const char* gender;
    const char* key;
    const char* value;
    const char* message;
  };
  // "mo" has a sentence of its own without a pronoun; the other keys share one that needs it. The
  // value is put in lower case for the text, as "R&B" becomes "r&b", but is sent as it was chosen.
  for (const Case& c : {Case{"f", "mo", "Angry", "brave otter is feeling angry."},
                        Case{"f", "fo", "Pizza", "brave otter changed her favorite food to pizza."},
                        Case{"m", "co", "Blue", "brave otter changed his favorite color to blue."},
                        Case{"", "mu", "R&B", "brave otter changed their favorite music to r&b."}}) {
    EditorRig rig(c.gender);
    rig.pickFact(c.key, c.value);
    ASSERT_EQ(rig.countOf("modify"), 1u) << c.key;
    const Json meta = Json::parse(rig.lastData("modify")["meta"].get<std::string>());
    EXPECT_EQ(meta[c.key], c.value);
    // The meta is sent as a whole, so the game entries already in it must come through a change of
    // one fact.
    EXPECT_EQ(meta["gp"], Json({{"2", {{"h", 0}}}}));
    EXPECT_EQ(rig.posted(), std::vector<std::string>{c.message});
  }
}

TEST(ProfileEditor, ARefusedFactIsPutBackOnTheButton) {
  EditorRig rig;
  rig.social.replies["modify"] = {{"status", 400}, {"err", "not a choice"}};
  rig.pickFact("fo", "Tacos");
  rig.harness.stepFrames(2);
  auto b = std::dynamic_pointer_cast<engine::Button>(rig.harness.byId("fact_fo"));
  // The rig's meta has no "fo", so the state to go back to is the label "None".
  EXPECT_EQ(b->label(), "None");
  ASSERT_EQ(rig.failures.size(), 1u);
  EXPECT_EQ(rig.failures[0].first, "fo");
  EXPECT_EQ(rig.failures[0].second["status"], 400);
}

TEST(ProfileEditor, ThePasswordChecksComeInOrderAndSendNothing) {
  struct Case {
    const char* old;
    const char* fresh;
    const char* confirm;
    const char* alert;
  };
  // The first case has a wrong old password and two new ones that differ, and only the old one is
  // complained about. The second fails on the difference alone. The third matches but has 4
  // characters where 5 are needed.
  for (const Case& c : {Case{"wrong", "abcdef", "abcdeg", "You did not type the correct old password."},
                        Case{"secret-1", "abcdef", "abcdeg", "Your passwords did not match. Please re-enter."},
                        Case{"secret-1", "abcd", "abcd", "Your password must be at least 5 characters long."}}) {
    EditorRig rig;
    rig.changePassword(c.old, c.fresh, c.confirm);
    EXPECT_EQ(rig.alertText(), c.alert);
    EXPECT_EQ(rig.countOf("modify"), 0u);
  }
}

TEST(ProfileEditor, TheNewPasswordIsKeptOnlyOnceTheServiceAcceptedIt) {
  EditorRig rig;
  // Leaves the request open, so the stored password can be checked while the service has not yet
  // decided.
  rig.social.silent = {"modify"};
  rig.changePassword("secret-1", "secret-2", "secret-2");
  ASSERT_EQ(rig.countOf("modify"), 1u);
  EXPECT_EQ(rig.lastData("modify")["password"], "secret-2");
  EXPECT_EQ(rig.lastData("modify")["old_password"], "secret-1");
  EXPECT_EQ(rig.settings().getValue("password"), "secret-1");

  rig.http().replyTo("/user/modify", Json{{"status", 406}, {"err", "Wrong password"}}.dump());
  rig.harness.stepFrames(2);
  EXPECT_EQ(rig.settings().getValue("password"), "secret-1");
  ASSERT_EQ(rig.failures.size(), 1u);
  EXPECT_EQ(rig.failures[0].first, "password");
  EXPECT_EQ(rig.failures[0].second["status"], 406);

  // Nothing is typed again: the three fields keep their text after the refusal, and the second
  // press sends a new request that is then accepted.
  rig.harness.tapId("editChangePass");
  rig.http().replyTo("/user/modify", Json{{"status", 200}, {"user_id", 17}, {"data", Json::object()}}.dump());
  rig.harness.stepFrames(2);
  EXPECT_EQ(rig.settings().getValue("password"), "secret-2");
  EXPECT_EQ(rig.fakes().credentials->get(Settings::kCredentialService, "17"), "secret-2");
  ASSERT_EQ(rig.results.size(), 1u);
  EXPECT_EQ(rig.results[0].first, "password");
}

TEST(ProfileEditor, TheDebugSwitchSendsTheConfiguredTestPair) {
  EditorRig rig("", {"social.debug_flow=true"});
  // Three empty fields would not pass the usual checks, but with the switch on the configured pair
  // is sent without them.
  rig.changePassword("", "", "");
  ASSERT_EQ(rig.countOf("modify"), 1u);
  EXPECT_EQ(rig.lastData("modify")["old_password"], "devflow-old");
  EXPECT_EQ(rig.lastData("modify")["password"], "devflow-new");
}

TEST(ProfileEditor, AnEmailIsCheckedForShapeAndARefusalPutsTheOldOneBack) {
  EditorRig rig;
  rig.harness.tapId("editTabArea_More");
  // Looks the button up on each call, so the label read is the current one: "add" while no address
  // is stored, "edit" once there is one.
  auto label = [&] { return std::dynamic_pointer_cast<engine::Button>(rig.harness.byId("editEmailBtn"))->label(); };
  EXPECT_EQ(label(), "add");
  // Besides the blank ones, these lack a dot after the @, the @ itself, or the name before it.
  for (const char* bad : {"", "   ", "mum@home", "mum at home.org", "@home.org"}) {
    rig.typeInto("editEmail", bad);
    rig.harness.tapId("editEmailBtn");
    EXPECT_NE(rig.alertText(), "") << bad;
    // The alert is dismissed before the next address is tried, so each one has to raise its own.
    rig.pressAlert();
  }
  EXPECT_EQ(rig.countOf("modify"), 0u);

  rig.typeInto("editEmail", " Mum@Home.ORG ");
  rig.harness.tapId("editEmailBtn");
  ASSERT_EQ(rig.countOf("modify"), 1u);
  // The address is sent and stored trimmed and in lower case.
  EXPECT_EQ(rig.lastData("modify")["email"], "mum@home.org");
  rig.harness.stepFrames(2);
  EXPECT_EQ(rig.settings().getValue("email"), "mum@home.org");
  EXPECT_EQ(label(), "edit");

  rig.social.replies["modify"] = {{"status", 400}, {"err", "no"}};
  rig.typeInto("editEmail", "dad@home.org");
  rig.harness.tapId("editEmailBtn");
  rig.harness.stepFrames(2);
  EXPECT_EQ(rig.settings().getValue("email"), "mum@home.org");
  // The refused address is replaced in the field by the stored one, so the player sees what is
  // really in force.
  EXPECT_EQ(rig.field("editEmail")->text(), "mum@home.org");
}

TEST(ProfileEditor, TheCountryListMarksTheFormDirtyOnlyForAnotherCountry) {
  EditorRig rig;
  rig.harness.tapId("countryBtn");
  // While it is open the fact buttons and the gender pair are still.
  rig.editor->openFactList("mo");
  EXPECT_FALSE(rig.harness.hasId("factList"));
  rig.harness.tapId("countryListClose");
  EXPECT_FALSE(rig.editor->isDirty());
  rig.harness.tapId("countryBtn");
  rig.editor->form();
  const auto box = rig.harness.byId("country_Canada")->contentBounds();
  rig.harness.touch((box.xMin + box.xMax) / 2, box.yMin + 5);
  // The choice shows by more than its colour: the mark stands behind the chosen name.
  const auto mark = rig.harness.byId("chosenEntryMark")->contentBounds();
  // The centres may differ by at most 1 unit, which ties the mark to the row of the chosen
  // country.
  EXPECT_NEAR((mark.yMin + mark.yMax) / 2, (box.yMin + box.yMax) / 2, 1.0);
  EXPECT_GT(mark.width(), box.width());
  rig.harness.tapId("countryListClose");
  EXPECT_TRUE(rig.editor->isDirty());
  rig.harness.tapId("editClose");
  // The list shows the country's name, but its two-letter code is what is sent.
  EXPECT_EQ(rig.lastData("modify")["country"], "CA");
}

TEST(ProfileEditor, DeleteMyAccountIsOfferedToNamedAccountsOnly) {
  for (const char* status : {"NAMED", "GUEST"}) {
    EditorRig rig("", {}, status);
    rig.harness.tapId("editTabArea_More");
    EXPECT_EQ(rig.harness.hasId("editDeleteAccount"), std::string(status) == "NAMED") << status;
  }
}

TEST(ProfileEditor, ARefusedDeletionSaysWhyAndTheDeviceKeepsTheAccount) {
  struct Case {
    Json reply;
    const char* message;
  };
  // Two cases share status 500 and are told apart by the error text: "No response" means the
  // service was not reached, anything else, here "database", gives the general message.
  for (const Case& c :
       {Case{{{"status", 406}, {"err", "Wrong password"}}, "That is not this account's password. Nothing was deleted."},
        Case{{{"status", 429}, {"err", "Too many"}}, "Slow down a little and try again. Nothing was deleted."},
        Case{{{"status", 500}, {"err", "No response"}}, "Pobble Social could not be reached. Please try again."},
        Case{{{"status", 500}, {"err", "database"}}, "Your account could not be deleted. Please try again."}}) {
    EditorRig rig;
    rig.social.replies["delete"] = c.reply;
    rig.askToDelete("secret-1");
    ASSERT_EQ(rig.countOf("delete"), 1u);
    // The whole data is compared: the password is all that a deletion sends in it.
    EXPECT_EQ(rig.lastData("delete"), Json({{"password", "secret-1"}}));
    EXPECT_EQ(rig.deleteMessage(), c.message);
    EXPECT_EQ(rig.settings().getCurrentUser(), "17");
    EXPECT_EQ(rig.settings().getValue("password"), "secret-1");
    EXPECT_EQ(rig.app->session().mid(), Json(17));
    // The player may try again at once.
    rig.typeInto("deletePassword", "secret-1");
    rig.harness.tapId("deleteConfirm");
    // A second request proves that the refusal ended the running state, in which further presses
    // are ignored.
    EXPECT_EQ(rig.countOf("delete"), 2u) << c.message;
  }
}

TEST(ProfileEditor, DeletingSendsOnceAndNeverWithoutAPassword) {
  EditorRig rig;
  // Three blanks count as no password, so the panel answers by itself and sends nothing.
  rig.askToDelete("   ");
  EXPECT_EQ(rig.countOf("delete"), 0u);
  EXPECT_EQ(rig.deleteMessage(), "Please type the password first. Nothing was deleted.");

  rig.social.silent = {"delete"};
  rig.typeInto("deletePassword", "secret-1");
  rig.harness.tapId("deleteConfirm");
  rig.harness.tapId("deleteConfirm");
  rig.harness.tapId("deleteKeep");  // not while the request runs
  EXPECT_EQ(rig.countOf("delete"), 1u);
  EXPECT_TRUE(rig.harness.hasId("deleteAccountPanel"));
  // No answer within the time limit: it says so, and the panel can be closed again.
  rig.harness.advance(static_cast<int64_t>(DeleteAccountPanel::kTimeoutSeconds * 1000) + 100);
  EXPECT_EQ(rig.deleteMessage(), "Pobble Social could not be reached. Please try again.");
  rig.harness.tapId("deleteKeep");
  rig.harness.stepFrames(2);
  EXPECT_FALSE(rig.harness.hasId("deleteAccountPanel"));
  // With the panel closed, the text fields of the More tab must be visible again.
  EXPECT_TRUE(rig.field("editOldPass")->isShown());
  EXPECT_EQ(rig.settings().getCurrentUser(), "17");
}

TEST(ProfileEditor, TheTabsShowTheirAreasAndOnlyMoreShowsTheTextFields) {
  EditorRig rig;
  EXPECT_FALSE(rig.field("editEmail")->isShown());
  rig.harness.tapId("editTabArea_My Avatar");
  EXPECT_TRUE(rig.harness.byId("editMyAvatar")->isShown());
  // The area of a tab that is not selected cannot be found at all, so its absence is checked and
  // not its visibility.
  EXPECT_FALSE(rig.harness.findId("editMyInfo"));
  rig.harness.tapId("editTabArea_More");
  EXPECT_TRUE(rig.field("editEmail")->isShown());
  // Hiding the editor must take the text fields with it. Showing it again brings them back because
  // More is still the selected tab.
  rig.editor->hide();
  EXPECT_FALSE(rig.field("editEmail")->isShown());
  rig.editor->show();
  EXPECT_TRUE(rig.field("editOldPass")->isShown());
}

}  // namespace
}  // namespace quarrimo::testing
