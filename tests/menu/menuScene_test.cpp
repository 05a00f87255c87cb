// The main menu inside a whole App on the harness: network-down mode and its test, the
// connection test behind "MULTIPLAYER", the switches and the back key.
#include <gtest/gtest.h>

#include "engine/widget/button.hpp"
#include "src/social/socialModel.hpp"
#include "tests/menu/menuRig.hpp"

namespace quarrimo::testing {
namespace {

// Menu parameters of a finished sign-in. With these the buttons work at once and no connection
// test is sent until MULTIPLAYER is pressed; null parameters open the menu in network-down mode
// instead.
const Json kSignedIn = {{"showNeedsAction", false}, {"showNetworkDown", false}};

// An object that is not a Button also reads as inactive, so the tests pair a false here with a
// true for the same id, or with a check of its alpha.
bool active(MenuRig& rig, const std::string& id) {
  auto o = rig.harness.byId(id);
  auto button = std::dynamic_pointer_cast<engine::Button>(o);
  return button && button->isActive();
}

// A signed-in session, as the start-up flow leaves it.
void signIn(MenuRig& rig) {
  Settings& s = rig.app->settings();
  // The settings file users under a string id, while user_id and the session take the number; all
  // three must name the same user.
  s.setUser("17");
  s.setValue("user_id", 17);
  s.setValue("avatar_name", "happy fox");
  s.setValue("user_status", "GUEST");
  rig.app->socialComm().setSession(17, std::string("session-1"));
}

TEST(MenuNetworkDown, AGoodTestEnablesTheButtonsWhenThereIsAModel) {
  MenuRig rig;
  signIn(rig);
  // This model is what lets a good test enable the buttons; the next test leaves it out and gets
  // the sign-in notice instead.
  rig.app->socialModel().initializeData(rig.app->settings().getAllSettings(), {});
  // Must come before openMenu, because the first test is sent while the menu opens and would
  // otherwise be answered at once.
  rig.server.silent = {"time"};
  rig.openMenu(nullptr);  // no parameters: network-down mode

  for (const char* id : {"multiBtn", "playBtn", "socialBtn"}) {
    EXPECT_FALSE(active(rig, id)) << id;
    EXPECT_DOUBLE_EQ(rig.harness.byId(id)->alpha, 0.6) << id;
  }
  EXPECT_TRUE(active(rig, "singleBtn"));
  EXPECT_EQ(rig.countOf("time"), 1u);  // the first test runs at once

  // The test's own time-out counts as no network; nothing changes.
  rig.harness.advance(3000);
  EXPECT_FALSE(active(rig, "multiBtn"));

  // The repeated test, a minute later, is answered.
  rig.server.silent.clear();
  // About 3.6 s have passed since the menu opened, so this ends near 63.6 s: late enough for the
  // second test, too early for a third.
  rig.harness.advance(60000);
  EXPECT_EQ(rig.countOf("time"), 2u);
  for (const char* id : {"singleBtn", "multiBtn", "playBtn", "socialBtn"}) {
    EXPECT_TRUE(active(rig, id)) << id;
    EXPECT_DOUBLE_EQ(rig.harness.byId(id)->alpha, 1.0) << id;
  }
  // Once up, the menu stops testing.
  rig.harness.advance(120000);
  // At one test a minute, the 120 s just passed had room for about two more, so an unchanged count
  // shows that the repeating has stopped.
  EXPECT_EQ(rig.countOf("time"), 2u);
}

TEST(MenuNetworkDown, AGoodTestWithoutAModelAsksToSignInAgainAndReconnects) {
  MenuRig rig;
  signIn(rig);
  // The fake server answers the time request by default, so the test succeeds and the absent
  // social model alone leads to the notice.
  rig.openMenu(nullptr);
  rig.harness.advance(400);  // the fade-in of the notice

  EXPECT_TRUE(rig.harness.hasText("Need to sign-in again"));
  EXPECT_TRUE(rig.harness.hasText("Sorry!"));
  EXPECT_FALSE(active(rig, "multiBtn"));
  // The notice's veil keeps the buttons behind it from being pressed.
  EXPECT_NE(rig.harness.whyNotTappable(rig.harness.byId("singleBtn")), "");

  // Read before the press, since the check is that reconnecting raises the id by exactly one.
  const int sceneId = rig.app->navigation().MULTI_ROOM_SCENE_ID;
  rig.harness.tapId("reconnect");
  rig.harness.advance(200);
  EXPECT_EQ(rig.app->navigation().MULTI_ROOM_SCENE_ID, sceneId + 1);
  EXPECT_EQ(rig.scenes().currentScene(), "splashScene");
}

TEST(MenuMultiplayer, ServerDownShowsForHalfASecondThenTheButtonsWorkAgain) {
  MenuRig rig;
  signIn(rig);
  rig.openMenu(kSignedIn);
  // Set only after the menu is built. The request then fails at once, unlike a silent server,
  // which would leave the menu waiting for its time-out.
  rig.server.timeAnswers = false;

  rig.harness.tapId("multiBtn");
  rig.harness.stepFrames(2);
  EXPECT_TRUE(rig.harness.hasText("Server down!"));
  EXPECT_FALSE(active(rig, "singleBtn"));
  // At 30 frames a second the two frames above are about 67 ms, so this reaches about 467 ms, just
  // inside the half second; the next 150 ms go past it, to about 617 ms.
  rig.harness.advance(400);
  EXPECT_TRUE(rig.harness.hasText("Server down!"));
  rig.harness.advance(150);
  EXPECT_FALSE(rig.harness.hasText("Server down!"));
  for (const char* id : {"singleBtn", "multiBtn", "playBtn", "socialBtn"}) EXPECT_TRUE(active(rig, id)) << id;
  EXPECT_EQ(rig.scenes().currentScene(), "menu");

  // The second press must send a request of its own, which shows that the failed test left nothing
  // blocking the button.
  rig.harness.tapId("multiBtn");
  EXPECT_EQ(rig.countOf("time"), 2u);
}

TEST(MenuMultiplayer, TwoQuickPressesStartOneConnectionTest) {
  MenuRig rig;
  signIn(rig);
  rig.openMenu(kSignedIn);
  // Without an answer the first test stays pending through all three presses, so a second request
  // could only come from a press that was not ignored.
  rig.server.silent = {"time"};
  rig.harness.tapId("multiBtn");
  rig.harness.tapId("multiBtn");
  rig.harness.advance(100);
  rig.harness.tapId("multiBtn");
  EXPECT_EQ(rig.countOf("time"), 1u);
  EXPECT_EQ(rig.fakes().analytics->count("PlayMultiplayerClicked"), 1u);
}

TEST(MenuSwitches, MusicOffAndOnRestartsTheMenuMusicWithItsFadeIn) {
  MenuRig rig;
  signIn(rig);
  rig.openMenu(kSignedIn);
  auto& mixer = *rig.fakes().mixer;
  // A copy of the plays so far, so it has to be fetched again after the music restarts.
  auto plays = mixer.playsOf(std::string("QM_MUS_Menu.mp3"));
  ASSERT_EQ(plays.size(), 1u);
  const int channel = plays[0].channel;
  EXPECT_EQ(plays[0].fadeInMs, 4000);
  EXPECT_EQ(plays[0].loops, -1);

  // The button ids name the present state: musicOnBtn shows while music is on, and pressing it
  // turns the music off and puts musicOffBtn in its place.
  rig.harness.tapId("musicOnBtn");
  EXPECT_EQ(rig.app->settings().getValue("musicOn"), false);
  for (int c : mixer.playingChannels()) EXPECT_NE(mixer.playingPath(c), "QM_MUS_Menu.mp3");
  EXPECT_NE(mixer.playingPath(channel), "QM_MUS_Menu.mp3");
  EXPECT_FALSE(rig.harness.hasId("musicOnBtn"));

  rig.harness.tapId("musicOffBtn");
  EXPECT_EQ(rig.app->settings().getValue("musicOn"), true);
  plays = mixer.playsOf(std::string("QM_MUS_Menu.mp3"));
  // The stopped play still counts, so the restart is the second entry, plays[1]; the ASSERT guards
  // that index.
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[1].fadeInMs, 4000);
  EXPECT_TRUE(rig.harness.hasId("musicOnBtn"));
  // Both presses were heard.
  EXPECT_EQ(mixer.playsOf(std::string("select.mp3")).size(), 2u);
}

TEST(MenuSwitches, CalmEffectsSwitchSitsWithTheSoundSwitchesAndIsSaved) {
  MenuRig rig;
  signIn(rig);
  rig.openMenu(kSignedIn);
  EXPECT_FALSE(rig.harness.hasId("calmOnBtn"));  // off unless chosen
  const auto off = rig.harness.byId("calmOffBtn");
  // Equal y puts both switches in one row.
  EXPECT_DOUBLE_EQ(off->y, rig.harness.byId("soundOnBtn")->y);
  rig.harness.tapId("calmOffBtn");
  EXPECT_EQ(rig.app->settings().getValue("calmEffects"), true);
  EXPECT_TRUE(rig.harness.hasId("calmOnBtn"));
  EXPECT_TRUE(rig.harness.hasText("Calm effects on"));
  // Saved explicitly, so that the file can be read on the next line without waiting for any other
  // save.
  rig.app->settings().saveData();
  EXPECT_NE(rig.fakes().files->load("settings.data")->find("\"calmEffects\":true"), std::string::npos);

  // A new visit of the menu shows the saved choice.
  rig.openMenu(kSignedIn);
  EXPECT_TRUE(rig.harness.hasId("calmOnBtn"));
  rig.harness.tapId("calmOnBtn");
  EXPECT_EQ(rig.app->settings().getValue("calmEffects"), false);
  EXPECT_TRUE(rig.harness.hasText("Calm effects off"));
}

TEST(MenuBackKey, ClosesTheApplication) {
  MenuRig rig;
  signIn(rig);
  rig.openMenu(kSignedIn);
  // The zero before the key press shows that opening the menu does not itself ask to exit.
  EXPECT_EQ(rig.fakes().device->exitRequests(), 0);
  rig.harness.pressKey("back");
  EXPECT_EQ(rig.fakes().device->exitRequests(), 1);
}

}  // namespace
}  // namespace quarrimo::testing
