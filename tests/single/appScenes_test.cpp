// The practice screens inside a whole App on the harness: registered, reached from "single",
// played with real taps through the App's sounds, settings and analytics.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/display/find.hpp"
#include "engine/testing/harness.hpp"
#include "src/app/app.hpp"
#include "src/app/config.hpp"
#include "src/game/singleRoom.hpp"
#include "src/game/singleRules.hpp"
#include "src/game/singleScenes.hpp"
#include "tests/single/gameRig.hpp"

namespace quarrimo::testing {
namespace {

// An empty optional means the file could not be opened, while an empty file gives an empty string,
// so the config loader can tell the two apart. Binary mode hands over the bytes as they are on
// disk.
std::optional<std::string> readText(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// Builds a whole App for one test: fake services that claim a Linux desktop, the default config
// file read from disk through readText, and the App on the harness's runtime. A config that does
// not load throws with the loader's own message, so the test stops there and not at some later
// null app.
struct AppSceneRig {
  AppSceneRig() : harness(engine::testing::makeFakeServices(desktop())) {
    std::string error;
    auto config = loadConfig({defaultConfigFile(), {}, {}}, readText, &error);
    if (!config) throw std::runtime_error(error);
    app = std::make_unique<App>(harness.runtime(), *config);
    // An App that has registered the practice scenes itself is left alone; only one without
    // "singleRoom" gets them here.
    if (!app->hasScene("singleRoom")) registerSingleScenes(*app);
  }
  // A destructor's body runs before the members go, so the scenes leave the stage while both the
  // App and the runtime are still there.
  ~AppSceneRig() { harness.runtime().stage()->removeAll(); }
  static engine::DeviceInfo desktop() {
    engine::DeviceInfo d;
    d.platformName = "Linux";
    d.platformVersion = "6.1";
    d.model = "PC";
    d.deviceId = "test-device";
    return d;
  }
  // Throws when another scene is on screen, so that a test stops with a clear message. The
  // reference is good only while that scene exists; fetch it again after a change of scene.
  SingleRoomScene& room() {
    auto* room = dynamic_cast<SingleRoomScene*>(harness.runtime().scenes().currentView().get());
    if (!room) throw std::runtime_error("not in singleRoom");
    return *room;
  }

  engine::testing::SceneHarness harness;  // first: outlives the App
  std::unique_ptr<App> app;
};

TEST(SingleInTheApp, EasyLeadsToAGameThatIsWonAndRemembered) {
  AppSceneRig rig;
  rig.app->settings().setValue("avatar_name", "Tilly");
  rig.app->settings().setValue("avatar_id", 3);
  ASSERT_TRUE(rig.app->openScene("single", nullptr));
  // The current scene is checked only after half a second of harness time, which leaves room for
  // the change of scene to finish.
  rig.harness.advance(500);
  ASSERT_EQ(rig.harness.runtime().scenes().currentScene(), "single");
  rig.harness.tapId("easyBtn");
  EXPECT_EQ(rig.harness.fakes().analytics->count("SinglePlayerEasyClicked"), 1u);
  rig.harness.advance(500);
  ASSERT_EQ(rig.harness.runtime().scenes().currentScene(), "singleRoom");
  EXPECT_TRUE(rig.harness.fakes().device->keepAwake());
  EXPECT_TRUE(rig.harness.hasText("Tilly"));
  // The picture follows from the avatar_id of 3 stored before the scene was opened.
  EXPECT_EQ(std::static_pointer_cast<engine::Image>(rig.harness.byId("playerAvatar"))->path(),
            "images/avatars/AV3a.png");
  EXPECT_TRUE(rig.app->navigation().ON_BACK_BUTTON);

  // The room is already on screen here, so another full 8000 ms takes the game past its peek and
  // count-down whatever part of the 500 ms above it has used.
  rig.harness.advance(PLAY_STARTS_MS);
  EXPECT_EQ(rig.harness.fakes().mixer->playsOf("count.mp3").size(), 1u);
  SingleGame& game = rig.room().game();
  ASSERT_TRUE(game.active());
  // The pairs are worked out anew each round, because pairsOf leaves out matched tiles. A 4 x 4
  // board takes 8 rounds; the assertion on an empty list keeps the loop from reading pairs[0] when
  // nothing is left to tap.
  while (!game.ended()) {
    const auto pairs = pairsOf(game.grid());
    ASSERT_FALSE(pairs.empty());
    for (TileAddress t : {pairs[0].first, pairs[0].second})
      rig.harness.tapId("cover_" + std::to_string(t.row) + "_" + std::to_string(t.col));
    // Longer than the 2250 ms for which a pair of lamps holds taps back, so the next round's taps
    // are taken whatever was matched.
    rig.harness.advance(2300);
  }
  // One play for each tap: 8 pairs of 2 tiles make 16.
  EXPECT_EQ(rig.harness.fakes().mixer->playsOf("flip2.mp3").size(), 16u);
  rig.harness.advance(2000);
  EXPECT_TRUE(rig.harness.hasText("You Win!"));
  EXPECT_TRUE(rig.harness.hasText("New Best Time!"));
  EXPECT_EQ(rig.app->settings().getValue("bestTime4x4"), game.numSeconds());
  // Looks in the fake file store and not in the settings, which shows that the best time was saved
  // and not just set in memory.
  const auto saved = rig.harness.fakes().files->load("settings.data");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("bestTime4x4"), std::string::npos);

  // The back key leaves for "single"; the music ends and the device may sleep again.
  rig.harness.pressKey("back");
  // Checked before any time passes: the keep-awake request is dropped with the key press itself,
  // not after the change of scene.
  EXPECT_FALSE(rig.harness.fakes().device->keepAwake());
  rig.harness.advance(500);
  EXPECT_EQ(rig.harness.runtime().scenes().currentScene(), "single");
  EXPECT_EQ(rig.app->sounds().currentMusic(), std::optional<std::string>(Sounds::menuMusic));
}

// Calm effects offer the practice without a clock: no time is shown and no best time is kept.
TEST(SingleInTheApp, CalmEffectsOfferTheNoClockPracticeWhichKeepsNoBestTime) {
  AppSceneRig rig;
  ASSERT_TRUE(rig.app->openScene("single", nullptr));
  rig.harness.advance(500);
  EXPECT_FALSE(rig.harness.hasId("clockBtn")) << "offered only with calm effects";

  rig.app->settings().setValue("calmEffects", true);
  // Eight rounds of 2300 ms take about 18 s, so a game on the clock would beat 99 and replace it.
  // That is what makes the unchanged value at the end a proof.
  rig.app->settings().setValue("bestTime4x4", 99);
  // The scene is opened again after the setting has changed, so that its buttons are built with
  // calm effects on.
  ASSERT_TRUE(rig.app->openScene("single", nullptr));
  rig.harness.advance(500);
  ASSERT_TRUE(rig.harness.hasText("WITH CLOCK"));
  rig.harness.tapId("clockBtn");
  EXPECT_TRUE(rig.harness.hasText("NO CLOCK"));
  EXPECT_EQ(rig.app->settings().getValue("practiceNoClock"), true);
  rig.harness.tapId("easyBtn");
  rig.harness.advance(500);
  ASSERT_EQ(rig.harness.runtime().scenes().currentScene(), "singleRoom");
  EXPECT_FALSE(rig.harness.hasId("time"));
  EXPECT_FALSE(rig.harness.hasText("Time"));

  rig.harness.advance(PLAY_STARTS_MS);
  SingleGame& game = rig.room().game();
  while (!game.ended()) {
    const auto pairs = pairsOf(game.grid());
    ASSERT_FALSE(pairs.empty());
    for (TileAddress t : {pairs[0].first, pairs[0].second})
      rig.harness.tapId("cover_" + std::to_string(t.row) + "_" + std::to_string(t.col));
    rig.harness.advance(2300);
  }
  rig.harness.advance(2000);
  EXPECT_TRUE(rig.harness.hasText("You Win!"));
  EXPECT_TRUE(rig.harness.hasId("endScore"));
  for (const char* gone : {"Time:", "New Best Time!", "Best Time:"}) EXPECT_FALSE(rig.harness.hasText(gone)) << gone;
  // The win above was faster than 99 s, so only the choice of no clock can have kept this value.
  EXPECT_EQ(rig.app->settings().getValue("bestTime4x4"), 99);  // a far slower best stays as it was

  // The choice is remembered, and with calm effects off the clock is back.
  rig.harness.pressKey("back");
  rig.harness.advance(500);
  EXPECT_TRUE(rig.harness.hasText("NO CLOCK"));
  // Only calmEffects changes; practiceNoClock is still true from the tap above. The time shown
  // again below proves that the stored choice counts only while calm effects are on.
  rig.app->settings().setValue("calmEffects", false);
  ASSERT_TRUE(rig.app->openScene("singleRoom", Json{{"size", 4}}));
  rig.harness.advance(500);
  EXPECT_TRUE(rig.harness.hasId("time"));
}

}  // namespace
}  // namespace quarrimo::testing
