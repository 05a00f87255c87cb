#include <gtest/gtest.h>

#include "appRig.hpp"
#include "src/app/loadmenu.hpp"

namespace quarrimo {
namespace {

using testing::AppRig;

TEST(App, StartUpRunsEachStepOnce) {
  AppRig rig;
  auto& f = rig.fakes();
  // Analytics started with this device's key, then the start logged.
  ASSERT_EQ(f.analytics->starts().size(), 1u);
  EXPECT_EQ(f.analytics->starts()[0], rig.app->config()["analytics"]["flurry"]["iphone"].get<std::string>());
  EXPECT_EQ(f.analytics->count("ApplicationStarted"), 1u);
  // The install is reported once, to the configured server.
  EXPECT_EQ(f.http->count("/dezedoviror/trackinstall/"), 1u);
  EXPECT_EQ(f.http->count("127.0.0.1:8080"), 1u);
  EXPECT_EQ(f.device->hideStatusBarCount(), 1);
  // The settings were read: the first start has the empty user.
  EXPECT_EQ(rig.app->settings().getCurrentUser(), "DEF_EMPTY_USER");
  // Nothing is on screen and nothing was asked of the scene manager yet.
  EXPECT_EQ(rig.scenes().currentScene(), "");
  EXPECT_FALSE(rig.scenes().isChanging());
  // The manager's view sits in the App's top-level group on the stage.
  EXPECT_EQ(rig.scenes().view()->parent(), rig.app->topGroup());
  EXPECT_EQ(rig.app->topGroup()->parent(), rig.harness.runtime().stage());
}

TEST(App, NormalStartOpensTheSplashScene) {
  AppRig rig;
  bool built = false;
  Json seen = "untouched";
  rig.app->registerScene("splashScene", [&](App&, const Json& params) {
    built = true;
    seen = params;
    return engine::Group::make();
  });
  rig.app->start();
  EXPECT_TRUE(built);
  EXPECT_TRUE(seen.is_null());
  // The first scene has nothing to replace: it is on screen from the first frame.
  EXPECT_EQ(rig.scenes().currentScene(), "splashScene");
}

TEST(App, EveryScreenOfTheGameIsRegistered) {
  AppRig rig;
  for (const char* name : {"splashScene", "menu", "loadmenu", "single", "singleRoom"})
    EXPECT_TRUE(rig.app->hasScene(name)) << name;
  rig.app->start();
  rig.harness.advance(100);
  EXPECT_EQ(rig.scenes().currentScene(), "splashScene");
  EXPECT_EQ(rig.harness.runtime().alerts().openCount(), 0u);
}

TEST(App, OpenSceneRefusesUnknownNames) {
  AppRig rig;
  EXPECT_FALSE(rig.app->openScene("noSuchScene", Json::object()));
  EXPECT_EQ(rig.harness.runtime().alerts().openCount(), 0u);
  EXPECT_TRUE(rig.app->openScene("loadmenu", Json::object()));
}

TEST(App, BackKeyRunsTheHookAndIsAlwaysConsumed) {
  AppRig rig;
  // No hook: nothing happens, the application stays open, the key is still consumed.
  EXPECT_TRUE(rig.harness.pressKey("back"));
  EXPECT_EQ(rig.fakes().device->exitRequests(), 0);

  int calls = 0;
  rig.app->navigation().ON_BACK_BUTTON = [&] { ++calls; };
  EXPECT_TRUE(rig.harness.runtime().input().dispatchKey({"back", engine::KeyPhase::Down}));
  EXPECT_EQ(calls, 0);  // the down phase does nothing
  EXPECT_TRUE(rig.harness.runtime().input().dispatchKey({"back", engine::KeyPhase::Up}));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(rig.harness.pressKey("a"));
  EXPECT_EQ(calls, 1);

  // A hook that clears itself while it runs.
  rig.app->navigation().ON_BACK_BUTTON = [&] {
    ++calls;
    rig.app->navigation().ON_BACK_BUTTON = nullptr;
  };
  rig.harness.pressKey("back");
  rig.harness.pressKey("back");
  EXPECT_EQ(calls, 2);
}

TEST(App, VolumeKeysOnAndroidOnly) {
  struct Case {
    const char* name;
    engine::DeviceInfo device;
    float start;
    const char* key;
    float expected;
  };
  const Case cases[] = {
      {"android up", AppRig::android(), 0.5f, "volumeUp", 0.7f},
      {"android up at the top stays at 1", AppRig::android(), 1.0f, "volumeUp", 1.0f},
      {"android up near the top is capped", AppRig::android(), 0.9f, "volumeUp", 1.0f},
      {"android down", AppRig::android(), 0.5f, "volumeDown", 0.3f},
      {"android down at 0.1 floors at 0", AppRig::android(), 0.1f, "volumeDown", 0.0f},
      {"android other keys leave it", AppRig::android(), 0.4f, "back", 0.4f},
      {"desktop up changes nothing", AppRig::desktop(), 0.5f, "volumeUp", 0.5f},
      {"desktop down changes nothing", AppRig::desktop(), 0.5f, "volumeDown", 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppRig rig(c.device);
    rig.fakes().mixer->setMasterVolume(c.start);
    EXPECT_TRUE(rig.harness.pressKey(c.key));
    EXPECT_NEAR(rig.fakes().mixer->masterVolume(), c.expected, 1e-6);
  }
  // A simulator acting as an Android model is not an Android device for the volume keys.
  engine::DeviceInfo simulator = AppRig::desktop();
  simulator.environment = "simulator";
  simulator.model = "Galaxy Tab";
  AppRig rig(simulator);
  EXPECT_TRUE(rig.app->flags().IS_ANDROID);
  rig.fakes().mixer->setMasterVolume(0.5f);
  rig.harness.pressKey("volumeUp");
  EXPECT_FLOAT_EQ(rig.fakes().mixer->masterVolume(), 0.5f);
}

TEST(App, ExitLeavesTheRoomThenSaves) {
  AppRig rig;
  std::vector<std::string> order;
  rig.app->setRoomLayerStop(
      [&] { order.push_back(rig.fakes().files->exists(Settings::kFileName) ? "stop after save" : "stop"); });
  rig.app->settings().setValue("bestTime4x4", 33);
  rig.harness.systemEvent("applicationSuspend");
  rig.harness.systemEvent("applicationResume");
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(rig.fakes().files->exists(Settings::kFileName));

  rig.harness.systemEvent("applicationExit");
  EXPECT_EQ(order, std::vector<std::string>{"stop"});
  Json file = Json::parse(*rig.fakes().files->load(Settings::kFileName));
  EXPECT_EQ(file["users"]["DEF_EMPTY_USER"]["bestTime4x4"], 33);
}

TEST(App, ExitInARoomSendsTheLeaveBeforeSaving) {
  AppRig rig;
  auto& http = *rig.fakes().http;
  Communications& room = rig.app->communications();
  rig.app->session().set(17, std::string("session-1"));
  room.setColor(2);
  bool entered = false;
  room.listen("room-1", [&] { entered = true; });
  rig.harness.advance(100);
  for (auto* call : http.pending())
    if (call->request.url.find("/pubsub/publish/") != std::string::npos) http.reply(call->id, R"({"status":200})");
  rig.harness.advance(50);
  for (auto* call : http.pending()) {
    if (call->request.url.find("/pubsub/subscribe/") == std::string::npos) continue;
    Json echo = {{"origin", "admin"}, {"dest", 17}, {"cmd", "moxel_test"}};
    http.reply(call->id, Json{{"status", 200}, {"mesg", Json::array({echo})}, {"timetoken", "1-1"}}.dump());
    break;
  }
  rig.harness.advance(50);
  ASSERT_TRUE(entered);
  ASSERT_EQ(room.room(), std::optional<std::string>("room-1"));

  bool savedBeforeLeave = true;
  size_t leaves = 0;
  http.setResponder([&](const engine::HttpRequest& req) -> std::optional<engine::testing::FakeHttp::Answer> {
    // The message travels percent-encoded in the publish path.
    if (req.url.find("/pubsub/publish/") != std::string::npos &&
        (req.url.find("moxel_leave") != std::string::npos || req.url.find("moxel%5Fleave") != std::string::npos)) {
      ++leaves;
      savedBeforeLeave = rig.fakes().files->exists(Settings::kFileName);
    }
    return std::nullopt;
  });
  rig.harness.systemEvent("applicationExit");
  EXPECT_EQ(leaves, 1u);
  EXPECT_FALSE(savedBeforeLeave);
  EXPECT_TRUE(rig.fakes().files->exists(Settings::kFileName));
  EXPECT_FALSE(room.room());
}

TEST(App, ExitWithoutARoomStillSaves) {
  AppRig rig;  // the real room layer, in no room
  rig.harness.systemEvent("applicationExit");
  EXPECT_TRUE(rig.fakes().files->exists(Settings::kFileName));
  EXPECT_EQ(rig.fakes().http->count("moxel"), 0u);  // no leave request without a room
}

TEST(App, EachAppIsFresh) {
  AppRig first;
  first.app->navigation().MULTI_ROOM_SCENE_ID = 7;
  first.app->settings().setValue("soundOn", false);
  AppRig second;
  EXPECT_EQ(second.app->navigation().MULTI_ROOM_SCENE_ID, 1);
  EXPECT_EQ(second.app->navigation().FRIEND_SCENE_ID, 1);
  EXPECT_EQ(second.app->settings().getValue("soundOn"), true);
}

TEST(LoadMenu, ShowsTheLogoThenFadesToTheMenuAfterTwoSeconds) {
  AppRig rig;
  int menuBuilds = 0;
  Json menuParams = "untouched";
  rig.app->registerScene("menu", [&](App&, const Json& params) {
    ++menuBuilds;
    menuParams = params;
    auto g = engine::Group::make();
    g->id = "fakeMenu";
    return g;
  });
  int backCalls = 0;
  rig.app->navigation().ON_BACK_BUTTON = [&] { ++backCalls; };
  ASSERT_TRUE(rig.app->openScene("loadmenu", nullptr));
  rig.harness.advance(100);
  ASSERT_EQ(rig.scenes().currentScene(), "loadmenu");

  auto logo = std::dynamic_pointer_cast<engine::Image>(rig.harness.byId("companyLogo"));
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->path(), kLoadMenuLogo);
  auto box = logo->contentBounds();
  EXPECT_DOUBLE_EQ(box.xMin, 0);
  EXPECT_DOUBLE_EQ(box.yMin, 0);
  EXPECT_DOUBLE_EQ(box.width(), 320);
  EXPECT_DOUBLE_EQ(box.height(), 480);

  rig.harness.advance(1890);  // t = 1990
  EXPECT_EQ(menuBuilds, 0);
  EXPECT_EQ(rig.scenes().pendingScene(), "");

  rig.harness.advance(40);  // the 2000 ms timer has fired
  EXPECT_EQ(menuBuilds, 1);
  EXPECT_TRUE(menuParams.is_null());
  EXPECT_EQ(rig.scenes().pendingScene(), "menu");
  EXPECT_TRUE(rig.app->navigation().ON_BACK_BUTTON == nullptr);  // cleared before leaving

  // With "fade" the old scene stays for 200 ms (with no effect it would go after 50 ms).
  rig.harness.advance(100);
  EXPECT_EQ(rig.scenes().currentScene(), "loadmenu");
  rig.harness.advance(150);
  EXPECT_EQ(rig.scenes().currentScene(), "menu");
  rig.harness.advance(3000);
  EXPECT_EQ(menuBuilds, 1);
  EXPECT_FALSE(rig.harness.hasId("companyLogo"));
  EXPECT_EQ(backCalls, 0);
}

TEST(LoadMenu, EachVisitIsBuiltAnew) {
  AppRig rig;
  int menuBuilds = 0;
  rig.app->registerScene("menu", [&](App&, const Json&) {
    ++menuBuilds;
    return engine::Group::make();
  });
  rig.app->openScene("loadmenu", nullptr);
  rig.harness.advance(1000);
  // Leave early for another scene; the first visit's timer must not fire later.
  rig.app->registerScene("other", [](App&, const Json&) { return engine::Group::make(); });
  rig.app->gotoScene(nullptr, "other");
  rig.harness.advance(500);
  rig.app->gotoScene(nullptr, "loadmenu");
  rig.harness.advance(1500);  // 3000 ms after the first visit began
  EXPECT_EQ(menuBuilds, 0);
  rig.harness.advance(600);  // 2000 ms after the second visit began
  EXPECT_EQ(menuBuilds, 1);
}

}  // namespace
}  // namespace quarrimo
