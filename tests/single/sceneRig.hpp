/*
 * Puts the practice scenes on a runtime without the full App. RuntimeSingleServices answers what
 * the scenes ask of their surroundings: sounds, music and settings go on to the real modules and
 * are partly recorded on the way, while bounces, analytics events, keep-awake requests and the
 * back button are only recorded. SceneRig joins these services to a test harness, registers the
 * scenes and turns tile addresses into taps. A test opens a scene first, since room() and touch()
 * throw while "singleRoom" is not the current one. The services work on any runtime, so the
 * preview program uses them as well.
 */
#pragma once
// The practice screens on the scene-test harness: a runtime on a manual clock with fake
// services, the real settings store and sound module on them, and the two scenes registered.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/runtime.hpp"
#include "engine/testing/harness.hpp"
#include "engine/widget/button.hpp"
#include "src/app/settings.hpp"
#include "src/app/sounds.hpp"
#include "src/game/singleRoom.hpp"
#include "src/game/singleScene.hpp"
#include "src/game/singleServices.hpp"

namespace quarrimo::testing {

// The practice screens' services straight on a runtime's own, with recorders for tests.
class RuntimeSingleServices final : public SingleServices {
 public:
  explicit RuntimeSingleServices(engine::Runtime& runtime, std::uint64_t seed = 7)
      : runtime_(runtime),
        random_(seed),
        simComm_(random_),
        settings_(*runtime.services().files, *runtime.services().credentials),
        sounds_(*runtime.services().mixer, settings_, false) {}

  engine::Runtime& runtime() override { return runtime_; }
  Random& random() override { return random_; }
  SimComm& simComm() override { return simComm_; }
  std::string fontDef() override { return "HoboStd"; }
  std::string buttonSuffix() override { return "_ios"; }
  // The 1480.0 makes this a floating-point division, giving about 47.7; whole numbers would cut it
  // to 47.
  double buttonHeight() override { return 1480.0 / 31; }
  engine::Ref<engine::Button> standardButton(const std::string& id, const std::string& label, double width,
                                             double labelSize, std::function<void()> onRelease) override {
    engine::Button::Options o;
    o.id = id;
    // With the suffix above this gives "images/btn_up_ios.png".
    o.defaultImage = "images/btn_up" + buttonSuffix() + ".png";
    o.overImage = "images/btn_down" + buttonSuffix() + ".png";
    o.width = width;
    o.height = buttonHeight();
    o.label = label;
    o.font = fontDef();
    o.size = labelSize;
    o.labelColor = engine::Color::white();
    o.emboss = true;
    // The wrapper drops the button event, which the scenes' callbacks do not take, and lets a
    // button without a callback be released with no effect.
    o.onRelease = [onRelease = std::move(onRelease)](const engine::ButtonEvent&) {
      if (onRelease) onRelease();
    };
    return engine::Button::make(runtime().input(), o, runtime().fontMetrics());
  }
  void bounce(const engine::Ref<engine::DisplayObject>& object) override { bounced.push_back(object); }
  engine::Color avatarBackground(int) override { return engine::Color::rgb255(200, 100, 50); }

  int playSound(SoundEffect effect) override {
    // Noted by name before the sound module is asked, so the list also shows effects that the
    // settings may keep silent.
    played.push_back(effectName(effect));
    return sounds_.playSound(effect);
  }
  void stopChannel(int channel) override {
    // Only numbers above 0 are handed to the mixer as channels; 0 and below are ignored.
    if (channel > 0) sounds_.mixer().stop(channel);
  }
  void playMusic(std::optional<std::string> file) override {
    // A request without a file is recorded as an empty entry, so the list keeps its place among
    // the tracks.
    music.push_back(file.value_or(""));
    sounds_.playMusic(file);
  }
  engine::Json getValue(const std::string& key) override { return settings_.getValue(key); }
  void setValue(const std::string& key, const engine::Json& value) override { settings_.setValue(key, value); }
  void saveData() override {
    ++saves;
    settings_.saveData();
  }
  // Returns the public playerLook, which a test can fill in before it opens a scene.
  PlayerLook player() override { return playerLook; }
  void logEvent(const std::string& name) override { events.push_back(name); }
  void setKeepAwake(bool on) override { keepAwake.push_back(on); }
  void setBackButton(std::function<void()> onBack) override { backButton = std::move(onBack); }
  bool gotoScene(const engine::Json& params, const std::string& name, const std::string& effect) override {
    return runtime().scenes().gotoScene(params, name, effect);
  }

  static std::string effectName(Sounds::Effect e) {
    // The effect's value is the index into this table, so the names must stand in the order of the
    // enumerators. A new effect needs its name at the same place here.
    static const char* names[] = {"tapSound",     "toggleSound",     "tapTileSound", "mismatchSound",
                                  "myMatchSound", "otherMatchSound", "countSound",   "readySound",
                                  "blastSound",   "rocketSound",     "snailSound",   "fishBonesSound",
                                  "appleSound",   "flashlightSound", "themeSound"};
    return names[static_cast<std::size_t>(e)];
  }

  Settings& settings() { return settings_; }
  Sounds& sounds() { return sounds_; }

  PlayerLook playerLook;
  std::vector<std::string> played;
  std::vector<std::string> music;
  std::vector<std::string> events;
  std::vector<bool> keepAwake;
  std::vector<engine::Ref<engine::DisplayObject>> bounced;
  std::function<void()> backButton;
  int saves = 0;

 private:
  // Members are built in this order whatever the constructor's list says: simComm_ needs random_,
  // and sounds_ needs settings_.
  engine::Runtime& runtime_;
  SeededRandom random_;
  SimComm simComm_;
  Settings settings_;
  Sounds sounds_;
};

// One practice screen test in a 320 x 480 runtime. The registered scene makers capture this rig's
// address, so a rig has to stay where it was built.
struct SceneRig {
  // fps 1000 makes every millisecond a frame, so timers fire on the very millisecond they are due.
  explicit SceneRig(int fps = 30, std::uint64_t seed = 7)
      : harness(engine::RuntimeConfig{320, 480, fps}), services(harness.runtime(), seed) {
    auto& scenes = harness.runtime().scenes();
    harness.runtime().stage()->insert(scenes.view());
    scenes.registerScene("menu", [](const engine::Json&) { return engine::Group::make(); });
    scenes.registerScene("single", [this](const engine::Json&) { return SingleScene::create(services); });
    scenes.registerScene("singleRoom", [this](const engine::Json& p) { return SingleRoomScene::create(services, p); });
  }

  // The runtime takes its tree down only partly before its tweens go; a scene holding a tween
  // set must be out of the stage by then.
  ~SceneRig() { harness.runtime().stage()->removeAll(); }

  // Opens a scene and lets its fade finish.
  void open(const std::string& name, const engine::Json& params = nullptr) {
    // The result of gotoScene is not looked at; a test that depends on the move checks scene() or
    // calls room(), which throws on the wrong scene.
    harness.runtime().scenes().gotoScene(params, name, "");
    harness.advance(100);
  }
  // The local view reference ends with this call, so the result is good only as long as the scene
  // itself is kept alive, in practice while it is on screen.
  SingleRoomScene& room() {
    auto view = harness.runtime().scenes().currentView();
    auto* room = dynamic_cast<SingleRoomScene*>(view.get());
    if (!room) throw std::runtime_error("the scene on screen is not singleRoom");
    return *room;
  }
  std::string scene() { return harness.runtime().scenes().currentScene(); }
  // The id is made of row and column, so row 2, column 3 is "cover_2_3". The result is null when
  // no such cover is found.
  engine::Ref<engine::DisplayObject> cover(TileAddress t) {
    return harness.findId("cover_" + std::to_string(t.row) + "_" + std::to_string(t.col));
  }
  void tap(TileAddress t) {
    auto c = cover(t);
    // A missing cover throws here, so a test cannot take a tap that reached nothing for one that
    // the game refused. Use touch() to press a place without a cover.
    if (!c) throw std::runtime_error("no shown cover at " + std::to_string(t.row) + "," + std::to_string(t.col));
    harness.tap(c);
  }
  // A tap at a tile's centre, whether or not a cover is there to take it.
  void touch(TileAddress t) {
    // The point comes from the board's geometry for the current size and not from a display
    // object, so it exists even after the tile has gone.
    const auto g = BoardGeometry::forSize(room().game().size());
    const auto p = g.tileCenter(t.row, t.col);
    harness.touch(p.x, p.y);
  }
  // Counts what reached the mixer, by file path; services.played lists what the scene asked for,
  // by effect name.
  int count(const std::string& soundPath) { return static_cast<int>(harness.fakes().mixer->playsOf(soundPath).size()); }

  // Declared before the services, because they are built from its runtime and have to be destroyed
  // before it.
  engine::testing::SceneHarness harness;
  RuntimeSingleServices services;
};

}  // namespace quarrimo::testing
