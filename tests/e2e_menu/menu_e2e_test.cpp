// The real program, headless and in real time, against a real gameserver: a fresh device goes
// through the start-up flow to the signed-in menu; started again, it signs in as the same guest.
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

constexpr const char* kSecret = "e2e_menu_secret_key";

class MenuEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.start(quarrimo::testing::e2eServerConfig(kSecret)), "");
    devices_ = std::make_unique<quarrimo::testing::HeadlessDevices>("menu", server_.address(), kSecret);
  }

  // The game on this device, headless, driven by a script.
  GameRun play(const std::string& name, const std::string& script) {
    return devices_->play("device", name, script, 90);
  }
  json settingsFile() { return devices_->settingsOf("device"); }
  std::string shot(const std::string& name) { return devices_->shot(name); }

  quarrimo::testing::ServerProcess server_;
  std::unique_ptr<quarrimo::testing::HeadlessDevices> devices_;
};

TEST_F(MenuEndToEnd, AFreshDeviceSignsInAsANewGuestAndAgainAfterARestart) {
  // Time enough for the title animation, five requests and two fades, on a loaded machine.
  GameRun first = play("first", "wait 12000\n" + shot("first"));
  ASSERT_EQ(first.status, 0) << first.errors;

  json file = settingsFile();
  const std::string id = file.at("curr_user");
  ASSERT_NE(id, "DEF_EMPTY_USER") << "the first run did not sign in:\n" << server_.log();
  const json record = file.at("users").at(id);
  EXPECT_EQ(record.at("user_status"), "GUEST");
  EXPECT_EQ(std::to_string(record.at("user_id").get<long long>()), id);
  const std::string name = record.at("avatar_name");
  EXPECT_FALSE(name.empty());
  EXPECT_FALSE(file.at("users").at(id).contains("password"));

  // Started again: the same guest signs in and the menu greets it.
  GameRun second = play("second", "wait 12000\n" + shot("second") + "tap \"Hi, " + name + "\"\n");
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(settingsFile().at("curr_user"), id);

  const std::string log = server_.log();
  EXPECT_EQ(countMatches(log, "POST /dezedoviror/register -> 200"), 1u) << log;
  EXPECT_EQ(countMatches(log, "POST /dezedoviror/login -> 200"), 2u) << log;
  EXPECT_EQ(countMatches(log, "GET /dezedoviror/game/2 -> 200"), 2u) << log;
}

}  // namespace
