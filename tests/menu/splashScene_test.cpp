// The start-up connection flow inside a whole App, against a fake game server: each way the
// flow can end, what it sends on the way, and what it leaves in the settings.
#include <gtest/gtest.h>

#include <set>

#include "tests/menu/menuRig.hpp"

namespace quarrimo::testing {
namespace {

const Json kSignedIn = {{"showNeedsAction", false}, {"showNetworkDown", false}};
const Json kNetworkDown = {{"showNeedsAction", true}, {"showNetworkDown", true}};

Json bodyOf(const FakeHttp::Call* call) { return call ? Json::parse(call->request.body)["data"] : Json(); }

TEST(SplashFlow, FirstStartRegistersAGuestLogsInAndHandsOnSignedIn) {
  MenuRig rig;
  ASSERT_TRUE(rig.runFlow());

  EXPECT_EQ(rig.flowRequests(), (std::vector<std::string>{"version", "device", "guestname", "register", "login"}));
  ASSERT_EQ(rig.probeParams.size(), 1u);
  EXPECT_EQ(rig.probeParams[0], kSignedIn);

  // The guest's password is the device id; the game is marked as played.
  Json reg = bodyOf(rig.lastOf("register"));
  EXPECT_EQ(reg["password"], "test-device");
  EXPECT_EQ(reg["device_id"], "test-device");
  EXPECT_EQ(reg["avatar_name"], "happy fox");
  EXPECT_EQ(reg["user_status"], "GUEST");
  EXPECT_EQ(Json::parse(reg["meta"].get<std::string>()), Json::parse(R"({"gp":{"2":{"h":0}}})"));
  for (const char* key : {"avatar_id", "background_id"}) {
    ASSERT_TRUE(reg[key].is_number_integer()) << key;
    EXPECT_GE(reg[key].get<int>(), 1);
    EXPECT_LE(reg[key].get<int>(), 10);
  }
  Json login = bodyOf(rig.lastOf("login"));
  EXPECT_EQ(login["password"], "test-device");
  EXPECT_EQ(login["avatar_name"], "happy fox");
  EXPECT_EQ(login["user_id"], 17);

  // The new guest was stored under the reserved id before the login, then filed under its id.
  Settings& settings = rig.app->settings();
  EXPECT_EQ(settings.getCurrentUser(), "17");
  EXPECT_EQ(settings.users().at(Settings::gDefUserID).value("user_id", Json()), 17);
  EXPECT_EQ(settings.users().at(Settings::gDefUserID).value("coins", Json()), 0);
  EXPECT_EQ(settings.getValue("avatar_name"), "happy fox");
  EXPECT_EQ(settings.getValue("user_status"), "GUEST");
  EXPECT_EQ(rig.app->socialComm().mid(), 17);
  EXPECT_EQ(rig.app->socialComm().sid(), "session-1");
  // The room layer signs with the same session, before any menu is built.
  EXPECT_EQ(rig.app->communications().mId(), 17);
  EXPECT_TRUE(rig.app->communications().hasCredentials());
  auto file = rig.fakes().files->load(Settings::kFileName);
  ASSERT_TRUE(file);
  EXPECT_EQ(Json::parse(*file)["curr_user"], "17");
}

// Every fresh device starts the run at clock 0: the guest's look must still vary from device
// to device, over the whole range of both pictures.
TEST(SplashFlow, NewGuestsOfFreshDevicesGetEveryAvatarAndBackground) {
  std::set<int> avatars, backgrounds;
  // With 200 starts a value of ten goes missing about once in 10^8 runs.
  for (int start = 0; start < 200 && (avatars.size() < 10 || backgrounds.size() < 10); ++start) {
    MenuRig rig;
    ASSERT_TRUE(rig.runFlow());
    const Json reg = bodyOf(rig.lastOf("register"));
    ASSERT_TRUE(reg["avatar_id"].is_number_integer());
    avatars.insert(reg["avatar_id"].get<int>());
    backgrounds.insert(reg["background_id"].get<int>());
  }
  EXPECT_EQ(avatars, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(backgrounds, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(SplashFlow, DeviceUsersDecideBetweenGuestLoginAndMustLogIn) {
  const Json named = {{"avatar_name", "pink tiger"}, {"user_id", 40}, {"user_status", "NAMED"}};
  const Json named2 = {{"avatar_name", "blue owl"}, {"user_id", 41}, {"user_status", "NAMED"}};
  const Json guest = {{"avatar_name", "green frog"}, {"user_id", 42}, {"user_status", "GUEST"}};
  struct Case {
    const char* name;
    Json users;
    std::optional<Json> loginAs;  // user id of the guest logged in, or none
    Json proposed;                // with no login: the account the menu is to propose
  };
  const Case cases[] = {
      {"one named user", Json::array({named}), std::nullopt, {{"avatar_name", "pink tiger"}, {"user_id", 40}}},
      {"named, then guest", Json::array({named, guest}), Json(42), Json()},
      {"guest, then named", Json::array({guest, named}), Json(42), Json()},
      {"only named users: the last",
       Json::array({named, named2}),
       std::nullopt,
       {{"avatar_name", "blue owl"}, {"user_id", 41}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuRig rig;
    rig.server.deviceUsers = c.users;
    ASSERT_TRUE(rig.runFlow());
    ASSERT_EQ(rig.probeParams.size(), 1u);
    EXPECT_EQ(rig.countOf("register"), 0u);
    if (c.loginAs) {
      Json login = bodyOf(rig.lastOf("login"));
      EXPECT_EQ(login["user_id"], *c.loginAs);
      EXPECT_EQ(login["avatar_name"], "green frog");
      EXPECT_EQ(login["password"], "test-device");
      EXPECT_EQ(rig.probeParams[0], kSignedIn);
      EXPECT_EQ(rig.app->settings().getCurrentUser(), "42");
    } else {
      EXPECT_EQ(rig.countOf("login"), 0u);
      Json expected = {{"showNeedsAction", true}, {"showNetworkDown", false}, {"preFilledUser", c.proposed}};
      EXPECT_EQ(rig.probeParams[0], expected);
    }
  }
}

TEST(SplashFlow, ANewerServerVersionStopsAtTheUpdatePrompt) {
  struct Case {
    std::string server;
    bool prompt;
  };
  for (const Case& c : {Case{"1.01", true}, Case{"2", true}, Case{"1.00", false}, Case{"0.9", false}}) {
    SCOPED_TRACE(c.server);
    MenuRig rig;
    rig.server.version = c.server;
    rig.app->start();
    rig.harness.advance(15000);
    if (c.prompt) {
      EXPECT_TRUE(rig.probeParams.empty());
      EXPECT_EQ(rig.countOf("device"), 0u);
      auto text = rig.harness.byText("Click to update the game!");
      EXPECT_EQ(text->color, engine::Color::rgb255(255, 0, 0));
      EXPECT_EQ(text->size(), 20);
      rig.app->linkOut().setNumberSource([] { return 52; });
      rig.harness.tap(text);
      EXPECT_TRUE(rig.fakes().urls->opened().empty());  // a grown-up first
      rig.harness.tapId("parentGate_digit5");
      rig.harness.tapId("parentGate_digit2");
      EXPECT_EQ(rig.fakes().urls->opened(), std::vector<std::string>{"https://store.example.org/quarrimo"});
    } else {
      EXPECT_FALSE(rig.harness.hasText("Click to update the game!"));
      EXPECT_EQ(rig.probeParams.size(), 1u);
    }
  }
}

TEST(SplashFlow, NoAnswerInTimeTakesTheNetworkDownExit) {
  // The version check first (strict on the desktop), then finding the device's users.
  for (const char* slow : {"version", "device"}) {
    SCOPED_TRACE(slow);
    MenuRig rig;
    rig.server.silent = {slow};
    rig.app->start();
    // The animation's fade-in, the request, and not quite its 5 s time-out.
    rig.harness.advance(2500 + 4800);
    EXPECT_TRUE(rig.probeParams.empty());
    ASSERT_TRUE(rig.harness.advanceUntil([&] { return !rig.probeParams.empty(); }, 3000));
    EXPECT_EQ(rig.probeParams[0], kNetworkDown);
    EXPECT_EQ(rig.countOf("login"), 0u);
  }
}

TEST(SplashFlow, ALoginReplyAfterItsTimeOutChangesNothing) {
  // The reply comes while the title fades out after the time-out, or once the menu is there.
  for (int64_t delay : {5500, 8000}) {
    SCOPED_TRACE(delay);
    MenuRig rig;
    rig.server.deviceUsers = Json::array({{{"avatar_name", "green frog"}, {"user_id", 42}, {"user_status", "GUEST"}}});
    rig.server.delayMs["login"] = delay;
    const std::string userBefore = rig.app->settings().getCurrentUser();
    rig.app->start();
    rig.harness.advance(12000);
    ASSERT_TRUE(rig.lastOf("login") && rig.lastOf("login")->delivered);
    ASSERT_EQ(rig.probeParams.size(), 1u);
    EXPECT_EQ(rig.probeParams[0], kNetworkDown);
    EXPECT_EQ(rig.app->settings().getCurrentUser(), userBefore);
    EXPECT_TRUE(rig.app->socialComm().mid().is_null());
    EXPECT_EQ(rig.scenes().currentScene(), "probe");
  }
}

}  // namespace
}  // namespace quarrimo::testing
