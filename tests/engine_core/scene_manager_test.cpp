#include "engine/scene/scene_manager.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/testing/harness.hpp"

namespace engine {
namespace {

// Scenes "a", "b", "c" and the popup "p": each a full-screen background with the id
// "<name>_bg" that counts the touches it gets, and a text with its name.
struct SceneFixture : ::testing::Test {
  testing::SceneHarness h;
  SceneManager& scenes = h.runtime().scenes();
  std::map<std::string, int> builds;
  std::map<std::string, int> touches;
  std::vector<Json> params;

  void SetUp() override {
    h.runtime().stage()->insert(scenes.view());
    for (const char* name : {"a", "b", "c", "p", "q"}) {
      std::string n = name;
      scenes.registerScene(n, [this, n](const Json& p) {
        ++builds[n];
        params.push_back(p);
        auto g = Group::make();
        auto bg = Rect::make(n == "p" || n == "q" ? 200 : 320, n == "p" || n == "q" ? 200 : 480);
        bg->id = n + "_bg";
        bg->addTouchListener([this, n](const TouchEvent& e) {
          if (e.phase == TouchPhase::Began) ++touches[n];
          return true;
        });
        g->insert(bg);
        g->insert(Text::make("scene " + n, "Helvetica", 20));
        return g;
      });
    }
  }
  // Opens "a" with no effect and lets the change finish (the swap is at the frame of 67 ms).
  void startOnA() {
    ASSERT_TRUE(scenes.gotoScene(nullptr, "a"));
    h.advance(100);
    ASSERT_EQ(scenes.currentScene(), "a");
    ASSERT_FALSE(scenes.isChanging());
  }
  // Starts at alpha 0, so not "shown": look for it among all objects.
  Ref<Rect> fadeRect() {
    auto all = findAllById(scenes.view(), "sceneManager_fade");
    return all.empty() ? nullptr : std::static_pointer_cast<Rect>(all.back());
  }
};

TEST_F(SceneFixture, NoEffectSwapsAtTheFirstFrameAfter50msAndTheFirstSceneAtOnce) {
  // The first scene has none to replace: it is there for the very first frame.
  ASSERT_TRUE(scenes.gotoScene(nullptr, "a"));
  EXPECT_EQ(builds["a"], 1) << "built at the request";
  EXPECT_EQ(scenes.currentScene(), "a");
  EXPECT_FALSE(scenes.isChanging());
  EXPECT_EQ(scenes.blocker(), nullptr);
  EXPECT_TRUE(h.hasText("scene a"));
  EXPECT_TRUE(params.at(0).is_null()) << "no parameters: null";

  h.advance(100);
  ASSERT_TRUE(scenes.gotoScene(nullptr, "b"));
  EXPECT_TRUE(scenes.isChanging());
  EXPECT_EQ(scenes.pendingScene(), "b");
  h.advance(49);
  EXPECT_EQ(scenes.currentScene(), "a");
  EXPECT_TRUE(scenes.isChanging());
  h.advance(18);  // 50 ms have passed
  EXPECT_EQ(scenes.currentScene(), "b");
  EXPECT_FALSE(scenes.isChanging());
  EXPECT_EQ(scenes.blocker(), nullptr);
}

TEST_F(SceneFixture, FadeIn200SwapFadeOut200ThenRemoved) {
  startOnA();  // clock at 100
  ASSERT_TRUE(scenes.gotoScene(Json{{"size", 4}}, "b", "fade"));
  EXPECT_EQ(params.back(), (Json{{"size", 4}}));
  auto fade = fadeRect();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->fill, Color::black());
  h.advance(100);  // 200
  EXPECT_NEAR(fade->alpha, 0.5, 1e-9);
  EXPECT_EQ(scenes.currentScene(), "a");
  h.advance(99);  // 299
  EXPECT_EQ(scenes.currentScene(), "a");
  EXPECT_TRUE(h.hasText("scene a"));
  h.advance(1);  // 300: covered, swapped
  EXPECT_EQ(scenes.currentScene(), "b");
  EXPECT_FALSE(h.hasText("scene a")) << "the old scene's group is removed at the swap";
  EXPECT_DOUBLE_EQ(fade->alpha, 1);
  EXPECT_TRUE(scenes.isChanging());
  h.advance(100);  // 400
  EXPECT_NEAR(fade->alpha, 0.5, 1e-9);
  h.advance(99);  // 499
  EXPECT_TRUE(scenes.isChanging());
  EXPECT_NE(fadeRect(), nullptr);
  h.advance(1);  // 500
  EXPECT_FALSE(scenes.isChanging());
  EXPECT_EQ(fade->parent(), nullptr);
  EXPECT_EQ(scenes.blocker(), nullptr);
}

TEST_F(SceneFixture, FadeTakesTheGivenColour) {
  startOnA();
  Color red{1, 0, 0, 1};
  ASSERT_TRUE(scenes.gotoScene(nullptr, "b", "fade", red));
  EXPECT_EQ(fadeRect()->fill, red);
}

TEST_F(SceneFixture, ASecondChangeDuringAChangeIsIgnored) {
  startOnA();
  ASSERT_TRUE(scenes.gotoScene(nullptr, "b", "fade"));
  h.advance(100);
  EXPECT_FALSE(scenes.gotoScene(nullptr, "c", "fade"));
  EXPECT_FALSE(scenes.gotoScene(nullptr, "c"));
  EXPECT_EQ(builds["c"], 0);
  h.advance(1000);
  EXPECT_EQ(scenes.currentScene(), "b");
  EXPECT_TRUE(scenes.gotoScene(nullptr, "c"));  // over: accepted again
}

TEST_F(SceneFixture, TouchesAreSwallowedDuringAChange) {
  startOnA();
  ASSERT_TRUE(scenes.gotoScene(nullptr, "b", "fade"));
  h.advance(100);
  EXPECT_TRUE(h.touch(100, 100));  // the blocker takes it
  EXPECT_EQ(touches["a"], 0);
  EXPECT_THROW(h.tapId("a_bg"), std::runtime_error) << "the harness refuses a covered object";
  h.advance(150);  // swapped, fading out
  h.touch(100, 100);
  EXPECT_EQ(touches["b"], 0);
  h.advance(300);
  h.touch(100, 100);
  EXPECT_EQ(touches["b"], 1);
}

TEST_F(SceneFixture, EveryVisitBuildsTheSceneAnew) {
  startOnA();
  auto first = scenes.currentView();
  scenes.gotoScene(nullptr, "b");
  h.advance(100);
  scenes.gotoScene(nullptr, "a");
  h.advance(100);
  EXPECT_EQ(builds["a"], 2);
  EXPECT_NE(scenes.currentView(), first);
}

struct BadScene {
  const char* what;
  SceneManager::Factory factory;  // null: not registered
};

TEST_F(SceneFixture, UnknownThrowingOrNullSceneShowsTheAlertAndChangesNothing) {
  const BadScene cases[] = {
      {"unknown", nullptr},
      {"throws", [](const Json&) -> Ref<Group> { throw std::runtime_error("boom"); }},
      {"null", [](const Json&) -> Ref<Group> { return nullptr; }},
  };
  startOnA();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = std::string("bad_") + c.what;
    if (c.factory) scenes.registerScene(name, c.factory);
    EXPECT_FALSE(scenes.gotoScene(nullptr, name, "fade"));
    EXPECT_FALSE(scenes.isChanging());
    EXPECT_EQ(h.runtime().alerts().openCount(), 1u);
    EXPECT_TRUE(h.hasText("OK"));
    h.advance(500);
    EXPECT_EQ(scenes.currentScene(), "a");
    EXPECT_TRUE(h.hasText("scene a"));
    h.tapText("OK");
    EXPECT_EQ(h.runtime().alerts().openCount(), 0u);
    EXPECT_FALSE(h.hasText("OK"));
    // The same errors for a popup.
    EXPECT_FALSE(scenes.showPopup(nullptr, name));
    EXPECT_FALSE(scenes.hasPopup());
    EXPECT_EQ(h.runtime().alerts().openCount(), 1u);
    h.tapId("alert_button_1");
  }
  EXPECT_TRUE(scenes.gotoScene(nullptr, "b"));  // a failed change leaves the manager usable
}

TEST_F(SceneFixture, OnePopupAtATimeWithTheBlockerBelowIt) {
  startOnA();
  Json closed = "never";
  ASSERT_TRUE(scenes.showPopup(Json{{"k", 1}}, "p", [&](const Json& r) { closed = r; }));
  EXPECT_EQ(scenes.popupName(), "p");
  EXPECT_EQ(params.back(), (Json{{"k", 1}}));
  // The popup takes touches; the scene below does not.
  h.tapId("p_bg");
  EXPECT_EQ(touches["p"], 1);
  EXPECT_TRUE(h.touch(300, 400));  // outside the popup, over the scene
  EXPECT_EQ(touches["a"], 0);
  auto blocker = scenes.blocker();
  ASSERT_NE(blocker, nullptr);
  EXPECT_EQ(scenes.view()->indexOf(*blocker) + 1, scenes.view()->indexOf(*scenes.popupView()));

  EXPECT_FALSE(scenes.showPopup(nullptr, "q"));
  EXPECT_EQ(builds["q"], 0);
  EXPECT_EQ(h.runtime().alerts().openCount(), 1u) << "a second popup shows the error alert";
  h.tapText("OK");
  EXPECT_EQ(scenes.popupName(), "p");

  EXPECT_TRUE(scenes.hidePopup(Json{{"type", "login"}}));
  EXPECT_EQ(closed, (Json{{"type", "login"}}));
  EXPECT_FALSE(scenes.hasPopup());
  EXPECT_EQ(scenes.blocker(), nullptr);
  EXPECT_FALSE(scenes.hidePopup());
  h.touch(300, 400);
  EXPECT_EQ(touches["a"], 1);
}

TEST_F(SceneFixture, PopupNamedLikeTheCurrentSceneIsIgnored) {
  startOnA();
  EXPECT_FALSE(scenes.showPopup(nullptr, "a"));
  EXPECT_EQ(builds["a"], 1);
  EXPECT_EQ(h.runtime().alerts().openCount(), 0u);
  EXPECT_FALSE(scenes.hasPopup());
}

TEST_F(SceneFixture, ClosingWithoutResultPassesNullAndOnCloseMayOpenTheNext) {
  startOnA();
  Json seen = "unset";
  scenes.showPopup(nullptr, "p", [&](const Json& r) {
    seen = r;
    EXPECT_TRUE(scenes.showPopup(nullptr, "q"));  // the first is already gone
  });
  scenes.hidePopup();
  EXPECT_TRUE(seen.is_null());
  EXPECT_EQ(scenes.popupName(), "q");
}

TEST_F(SceneFixture, ChangeDuringPopupKeepsTheBlockerOnTopUntilItEnds) {
  startOnA();
  scenes.showPopup(nullptr, "p");
  scenes.gotoScene(nullptr, "b", "fade");
  EXPECT_TRUE(h.touch(50, 50));  // over the popup: swallowed during the change
  EXPECT_EQ(touches["p"], 0);
  h.advance(500);
  h.touch(50, 50);
  EXPECT_EQ(touches["p"], 1);
}

// A group that writes its leaving into a shared log.
class Leaver : public Group {
 public:
  Leaver(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  void onExit() override {
    log_.push_back("exit " + name_);
    Group::onExit();
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

TEST_F(SceneFixture, TheOldSceneAndItsPartsLeaveBeforeTheNextIsBuiltAndOnlyOnARealChange) {
  std::vector<std::string> log;
  for (const char* name : {"x", "y", "pop"}) {
    std::string n = name;
    scenes.registerScene(n, [&log, n](const Json&) -> Ref<Group> {
      log.push_back("build " + n);
      Ref<Group> scene(new Leaver(log, n));
      auto holder = Group::make();  // a plain group passes the call on to what it holds
      holder->insert(Ref<Group>(new Leaver(log, n + "/part")));
      scene->insert(holder);
      return scene;
    });
  }
  ASSERT_TRUE(scenes.gotoScene(nullptr, "x"));
  h.advance(100);
  EXPECT_FALSE(scenes.gotoScene(nullptr, "nowhere"));  // unknown: the scene on screen stays, not left
  h.tapText("OK");
  ASSERT_TRUE(scenes.showPopup(nullptr, "pop"));
  ASSERT_TRUE(scenes.hidePopup());
  EXPECT_FALSE(scenes.hidePopup());

  ASSERT_TRUE(scenes.gotoScene(nullptr, "y", "fade"));
  EXPECT_FALSE(scenes.gotoScene(nullptr, "x"));  // refused during the change: nothing leaves
  EXPECT_FALSE(h.hasText("OK"));
  const std::vector<std::string> expected = {"build x", "build pop",   "exit pop", "exit pop/part",
                                             "exit x",  "exit x/part", "build y"};
  EXPECT_EQ(log, expected);
  // The old scene is still drawn under the fade, and goes at the swap.
  ASSERT_EQ(scenes.currentScene(), "x");
  h.advance(500);
  EXPECT_EQ(scenes.currentScene(), "y");
  EXPECT_EQ(log.size(), expected.size());
}

}  // namespace
}  // namespace engine
