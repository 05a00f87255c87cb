// The real program, headless and in real time, against a real gameserver: a fresh device's
// guest signs up through the account pop-up and the four registration screens, sees the social
// window over the dimmed account scene and comes back to a menu that greets the new name; the
// password is changed in the profile editor, and the next start signs in with the new one; a
// second device is refused the old password and logs in with the new one. An account deleted
// from the editor is gone from the server, and its device goes on as a new guest.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/e2e_support/game_program.hpp"
#include "tests/e2e_support/server_process.hpp"

namespace {

using nlohmann::json;
using quarrimo::testing::countMatches;
using quarrimo::testing::GameRun;

constexpr const char* kSecret = "e2e_account_secret_k";

class AccountEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.start(quarrimo::testing::e2eServerConfig(kSecret)), "");
    devices_ = std::make_unique<quarrimo::testing::HeadlessDevices>("account", server_.address(), kSecret);
  }

  // The game on one device (its own documents folder), headless, driven by a script.
  GameRun play(const std::string& device, const std::string& name, const std::string& script) {
    return devices_->play(device, name, script, 120);
  }
  json settingsOf(const std::string& device) { return devices_->settingsOf(device); }
  std::string shot(const std::string& name) { return devices_->shot(name); }
  // A fresh device's guest signs up with this password and ends in the social window that
  // opens after "LET'S GO!".
  std::string signupScript(const std::string& password) {
    return "wait 12000\n"
           "tap socialBtn\nwait 600\n" +
           shot("account_popup_guest") + "tap account_signup\nwait 2500\n" + shot("signup1") +
           "tap signup_password\nwait 200\ntype " + password + "\ntap signup_next1\nwait 400\n" + shot("signup2") +
           "tap signup_next2\nwait 400\n" + shot("signup3") + "tap signup_finish\nwait 3500\n" + shot("signup4") +
           "tap signup_go\nwait 4000\n" + shot("social_window");
  }
  // From the social window's own profile to the editor's "More" tab.
  static std::string toEditorMore() { return "tap view_user_edit\nwait 600\ntap id \"editTabArea_More\"\nwait 400\n"; }
  static std::string typeInto(const std::string& id, const std::string& text) {
    return "tap " + id + "\nwait 200\ntype " + text + "\n";
  }

  quarrimo::testing::ServerProcess server_;
  std::unique_ptr<quarrimo::testing::HeadlessDevices> devices_;
};

TEST_F(AccountEndToEnd, AGuestSignsUpAndTheNamedAccountSignsInOnTheNextStartAndOnASecondDevice) {
  // 1. A fresh device: the start-up flow signs a new guest in; it signs up from the account pop-up.
  const std::string signup =
      signupScript("secret-77") + "tap closeBtn\nwait 3000\n" + shot("menu_after") + "wait 500\n";
  GameRun first = play("deviceA", "signup", signup);
  ASSERT_EQ(first.status, 0) << first.errors << "\n" << server_.log();

  json file = settingsOf("deviceA");
  const std::string id = file.at("curr_user");
  const json record = file.at("users").at(id);
  ASSERT_EQ(record.at("user_status"), "NAMED") << file.dump(1);
  const std::string name = record.at("avatar_name");
  EXPECT_NE(name.find(' '), std::string::npos);
  EXPECT_FALSE(record.contains("password"));  // kept in the credential store, not the file
  std::string log = server_.log();
  // The guest was turned into the named account (no second account), then logged in.
  EXPECT_EQ(countMatches(log, "POST /dezedoviror/register -> 200"), 1u) << log;
  EXPECT_GE(countMatches(log, "POST /dezedoviror/user/modify[^\\n]* -> 200"), 1u) << log;

  // 2. Started again: the saved password signs the named account in; through "Pobble Social"
  // and the own profile the editor changes the password, and the server says it is changed.
  const size_t modifiesBefore = countMatches(log, "POST /dezedoviror/user/modify[^\\n]* -> 200");
  const std::string change = "wait 12000\ntap \"Hi, " + name + "\"\n" + shot("menu_restart") +
                             "tap socialBtn\nwait 600\ntap account_social\nwait 4000\n" + toEditorMore() +
                             typeInto("editOldPass", "secret-77") + typeInto("editNewPass", "better-88") +
                             typeInto("editConfirmPass", "better-88") + "tap editChangePass\nwait 3000\n" +
                             shot("password_changed") + "tap \"Your password has been changed.\"\n";
  GameRun second = play("deviceA", "change", change);
  ASSERT_EQ(second.status, 0) << second.errors << "\n" << server_.log();
  log = server_.log();
  EXPECT_EQ(countMatches(log, "POST /dezedoviror/login -> 401"), 0u) << log;
  EXPECT_EQ(countMatches(log, "POST /dezedoviror/user/modify[^\\n]* -> 200"), modifiesBefore + 1) << log;

  // 3. The next start signs in with the new password, and the menu greets the account.
  GameRun third = play("deviceA", "restart", "wait 12000\ntap \"Hi, " + name + "\"\n" + shot("menu_new_password"));
  ASSERT_EQ(third.status, 0) << third.errors;
  EXPECT_EQ(settingsOf("deviceA").at("curr_user"), id);
  log = server_.log();
  EXPECT_EQ(countMatches(log, "POST /dezedoviror/login -> 401"), 0u) << log;

  // 4. A second device: the old password is refused by the server, the new one logs in.
  auto loginBox = [&](const std::string& password) {
    return "tap socialBtn\nwait 600\ntap account_login\nwait 1500\n" + typeInto("login_username", name) +
           typeInto("login_password", password) + "tap login_btn\nwait 3000\n";
  };
  const std::string login = "wait 12000\n" + loginBox("secret-77") + shot("login_old_password") +
                            "tap \"Login failed.  Please try again.\"\ntap login_close\nwait 1500\n" +
                            loginBox("better-88") + shot("menu_deviceB") + "tap \"Hi, " + name + "\"\n";
  GameRun fourth = play("deviceB", "login", login);
  ASSERT_EQ(fourth.status, 0) << fourth.errors << "\n" << server_.log();
  EXPECT_EQ(countMatches(server_.log(), "POST /dezedoviror/login -> 401"), 1u) << server_.log();
  json fileB = settingsOf("deviceB");
  EXPECT_EQ(fileB.at("curr_user"), id);
  EXPECT_EQ(fileB.at("users").at(id).at("avatar_name"), name);
}

TEST_F(AccountEndToEnd, AnAccountDeletedInTheEditorIsGoneFromTheServerAndTheDeviceGoesOnAsANewGuest) {
  GameRun signup = play("deviceA", "signup", signupScript("secret-77") + "tap closeBtn\nwait 3000\n");
  ASSERT_EQ(signup.status, 0) << signup.errors << "\n" << server_.log();
  json file = settingsOf("deviceA");
  const std::string id = file.at("curr_user");
  const std::string name = file.at("users").at(id).at("avatar_name");

  // The editor's "More" tab deletes the account: a wrong password first (nothing deleted), then
  // the right one; the start-up flow then signs the device in as a new guest.
  const std::string run =
      "wait 12000\ntap socialBtn\nwait 600\ntap account_social\nwait 4000\n" + toEditorMore() +
      "tap editDeleteAccount\nwait 600\n" + shot("delete_confirm") + typeInto("deletePassword", "wrong-pass-1") +
      "tap deleteConfirm\nwait 2500\n" + shot("delete_refused") +
      "tap \"That is not this account's password. Nothing was deleted.\"\n" + typeInto("deletePassword", "secret-77") +
      "tap deleteConfirm\nwait 1000\n" + shot("delete_done") + "wait 15000\n" + shot("menu_new_guest");
  GameRun deletion = play("deviceA", "delete", run);
  ASSERT_EQ(deletion.status, 0) << deletion.errors << "\n" << server_.log();
  std::string log = server_.log();
  EXPECT_EQ(countMatches(log, "POST /dezedoviror/user/delete[^\\n]* -> 406"), 1u) << log;
  EXPECT_EQ(countMatches(log, "POST /dezedoviror/user/delete[^\\n]* -> 200"), 1u) << log;
  // The first guest became the named account; the second is the device's new guest.
  EXPECT_EQ(countMatches(log, "POST /dezedoviror/register -> 200"), 2u) << log;

  file = settingsOf("deviceA");
  const std::string current = file.at("curr_user");
  EXPECT_NE(current, id);
  EXPECT_FALSE(file.at("users").contains(id)) << file.dump(1);
  ASSERT_TRUE(file.at("users").contains(current)) << file.dump(1);
  EXPECT_EQ(file.at("users").at(current).value("user_status", ""), "GUEST") << file.dump(1);

  // Gone from the server: the name and password log in nowhere.
  const std::string login = "wait 12000\ntap socialBtn\nwait 600\ntap account_login\nwait 1500\n" +
                            typeInto("login_username", name) + typeInto("login_password", "secret-77") +
                            "tap login_btn\nwait 3000\n" + shot("login_deleted") +
                            "tap \"Login failed.  Please try again.\"\n";
  GameRun other = play("deviceB", "login_deleted", login);
  ASSERT_EQ(other.status, 0) << other.errors << "\n" << server_.log();
  EXPECT_EQ(countMatches(server_.log(), "POST /dezedoviror/login -> 401"), 1u) << server_.log();
}

}  // namespace
