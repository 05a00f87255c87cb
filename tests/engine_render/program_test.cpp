/*
 * Runs the whole program headless inside the test process and checks what an application sees of
 * it: script steps, key and system events, exit status and screenshots. run() builds an argument
 * list and calls runProgram, whose factory makes a TestApp; that app records into a Seen held by
 * the fixture, so the results can be read once the program has returned. The last two tests put
 * Video, Runtime and SdlEvents together by hand, feed in SDL events and let processQueued() pass
 * them to the listeners.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/display/shapes.hpp"
#include "engine/program/program.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/sdl_events.hpp"
#include "engine/runtime/runtime.hpp"
#include "engine/testing/fakes.hpp"
#include "engine/widget/button.hpp"

namespace engine {
namespace {
namespace fs = std::filesystem;

// What the test application saw during a run.
struct Seen {
  // Counts taps on the square and releases of the button alike.
  int taps = 0;
  std::vector<std::string> keys;
  std::vector<std::string> system;
  std::string scene;
  Json params;
  // Stays -1 when applicationExit did not come, so a comparison with a time fails.
  int64_t exitAtMs = -1;
};

// One green square with id "square" that counts taps; "back" is recorded.
class TestApp final : public Application {
 public:
  // The listeners are added here, so they are in place whichever of start and openScene comes
  // next.
  TestApp(Runtime& rt, Seen& seen) : rt_(rt), seen_(seen) {
    rt_.input().addKeyListener([this](const KeyEvent& e) {
      seen_.keys.push_back(e.keyName + ":" + keyPhaseName(e.phase));
      return true;
    });
    rt_.input().addSystemListener([this](const SystemEvent& e) {
      seen_.system.push_back(e.type);
      // Read at the moment of the event, which lets a test compare it with the time given to
      // --run.
      if (e.type == "applicationExit") seen_.exitAtMs = rt_.clock().nowMs();
    });
  }
  void start() override { build("start", nullptr); }
  // An unknown name gives false, and the run then ends with status 2, as the scene "nope" shows
  // below.
  bool openScene(const std::string& name, const Json& params) override {
    if (name == "button") return buildButton();
    if (name != "square") return false;
    build(name, params);
    return true;
  }

 private:
  void build(const std::string& name, const Json& params) {
    seen_.scene = name;
    seen_.params = params;
    auto sq = Rect::make(40, 40);
    sq->id = "square";
    sq->fill = Color::rgb255(0, 255, 0);
    // x and y place the top left corner, so the square covers 200 to 240 by 300 to 340 and 220,320
    // is its centre.
    sq->x = 200;
    sq->y = 300;
    sq->addTapListener([this](const TapEvent&) {
      ++seen_.taps;
      return true;
    });
    rt_.stage()->insert(sq);
  }
  // A blue button that turns red while held, at logical 100,100 - 200,160.
  bool buildButton() {
    seen_.scene = "button";
    Button::Options o;
    o.id = "btn";
    o.width = 100;
    o.height = 60;
    o.defaultColor = Color::rgb255(0, 0, 255);
    o.overColor = Color::rgb255(255, 0, 0);
    // Counted on release, so a scripted tap has to carry out both the press and the release before
    // the number rises.
    o.onRelease = [this](const ButtonEvent&) { ++seen_.taps; };
    auto b = Button::make(rt_.input(), std::move(o));
    b->x = 100;
    b->y = 100;
    rt_.stage()->insert(b);
    return true;
  }
  Runtime& rt_;
  Seen& seen_;
};

// Gives red, green and blue at a window pixel, or an empty list when the picture cannot be read,
// so the comparison in the test fails instead of crashing. The point must lie inside the picture,
// as it is not checked.
std::vector<int> pixelOf(const std::string& png, int x, int y) {
  SDL_Surface* shot = IMG_Load(png.c_str());
  if (!shot) return {};
  // RGBA32 fixes the order of the bytes in memory as red, green, blue, alpha on any machine,
  // whatever format the PNG was loaded in.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(shot);
  if (!rgba) return {};
  // Rows are pitch bytes apart, which can be more than four times the width because of padding.
  const uint8_t* p = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
  // Copied out before the surface is freed, since the surface owns the pixels.
  std::vector<int> rgb{p[0], p[1], p[2]};
  SDL_FreeSurface(rgba);
  return rgb;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side apart. Ids are used
    // again, so a folder left by an earlier process is removed first.
    dir_ = fs::temp_directory_path() / ("engine_program_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p.string();
  }
  int run(std::vector<std::string> args) {
    // Each run begins with these options, so it opens no visible window and keeps its documents
    // inside the test's folder.
    std::vector<std::string> all = {"program", "--headless", "--documents", (dir_ / "docs").string()};
    all.insert(all.end(), args.begin(), args.end());
    // argv only points into the strings of all, so all must be complete before this: a later
    // insert could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    return runProgram(static_cast<int>(argv.size()), argv.data(), [this](Runtime& rt, const ProgramOptions& o) {
      // A copy, so the options can be looked at after the run.
      options_ = o;
      return std::make_unique<TestApp>(rt, seen_);
    });
  }
  fs::path dir_;
  Seen seen_;
  ProgramOptions options_;
};

TEST_F(ProgramTest, ScriptTapsThroughHitTestingAndTheRunEndsWithApplicationExit) {
  // "tap" finds an object by its id, while "touch" takes a logical point. The tap and the touch at
  // 220,320 both reach the square, and "key" sends a down and an up.
  const std::string script = file("ok.txt", "wait 100\ntap square\ntouch 220 320\ntouch 10 10\nkey back\n");
  EXPECT_EQ(run({"--fast", "--script", script}), 0);
  EXPECT_EQ(seen_.scene, "start");
  EXPECT_EQ(seen_.taps, 2);  // the touch at 10,10 hits nothing
  EXPECT_EQ(seen_.keys, (std::vector<std::string>{"back:down", "back:up"}));
  EXPECT_EQ(seen_.system, (std::vector<std::string>{"applicationExit"}));
}

TEST_F(ProgramTest, ALineThatCannotBeCarriedOutMakesTheStatusNonZero) {
  // No object has the id "nothing", which shows only while the script runs: the status is 1. A
  // line that cannot be parsed gives 2 below.
  EXPECT_EQ(run({"--fast", "--script", file("bad.txt", "tap nothing\ntap square\n")}), 1);
  EXPECT_EQ(seen_.taps, 1);                                                     // the rest still ran
  EXPECT_EQ(run({"--fast", "--script", file("type.txt", "type hello\n")}), 1);  // no text field
  // A malformed script stops before the application is made.
  seen_ = {};
  EXPECT_EQ(run({"--fast", "--script", file("syntax.txt", "tap square\nfly away\n")}), 2);
  // An empty scene proves something only because seen_ was cleared before this run.
  EXPECT_EQ(seen_.scene, "");
  // A script the run does not finish is a failure too.
  EXPECT_EQ(run({"--fast", "--run", "100", "--script", file("long.txt", "wait 5000\ntap square\n")}), 1);
}

TEST_F(ProgramTest, RunStopsOnTheGameClockAndWritesTheLastFrame) {
  const std::string png = (dir_ / "last.png").string();
  EXPECT_EQ(run({"--fast", "--run", "1000", "--screenshot", png, "--scene", "square", "--params", "{\"n\":3}"}), 0);
  EXPECT_EQ(seen_.scene, "square");
  EXPECT_EQ(seen_.params, Json({{"n", 3}}));
  // The exit comes at or just after the time asked for. The 34 ms allowed are slightly more than
  // one frame at 30 frames a second, 33.3 ms.
  EXPECT_GE(seen_.exitAtMs, 1000);
  EXPECT_LT(seen_.exitAtMs, 1034);  // within one frame of the time asked for
  SDL_Surface* shot = IMG_Load(png.c_str());
  ASSERT_TRUE(shot) << IMG_GetError();
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(shot);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->w, 640);
  EXPECT_EQ(rgba->h, 960);
  auto pixel = [&](int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // The window of 640 x 960 is twice the logical screen, so 220,320 becomes 440,640. The second
  // point is logical 50,50, where nothing is drawn.
  EXPECT_EQ(pixel(440, 640), (std::vector<int>{0, 255, 0}));  // the square, at logical 220,320
  EXPECT_EQ(pixel(100, 100), (std::vector<int>{0, 0, 0}));
  SDL_FreeSurface(rgba);
}

TEST_F(ProgramTest, AScreenshotBeforeATapShowsTheButtonUnpressed) {
  const std::string png = (dir_ / "before.png").string();
  // The picture has to be taken before the script goes on to the tap. The point checked, 300,260,
  // is logical 150,130: the middle of 100 to 200 by 100 to 160.
  EXPECT_EQ(
      run({"--fast", "--scene", "button", "--script", file("shot.txt", "wait 100\nscreenshot " + png + "\ntap btn\n")}),
      0);
  EXPECT_EQ(seen_.taps, 1);
  // Window pixels are twice the logical points: the button's centre. Red would be the press
  // of the tap on the next line.
  EXPECT_EQ(pixelOf(png, 300, 260), (std::vector<int>{0, 0, 255}));
}

TEST_F(ProgramTest, OptionsReachTheApplicationUntouchedAndBadOnesStopTheRun) {
  // This test writes no over.json and the run still succeeds, because the name is only handed on
  // to the application.
  EXPECT_EQ(run({"--fast", "--run", "0", "--set", "game.x=1", "--config", "over.json", "--device", "model=iPad"}), 0);
  EXPECT_EQ(options_.settings, (std::vector<std::string>{"game.x=1"}));
  EXPECT_EQ(options_.configFiles, (std::vector<std::string>{"over.json"}));
  // Status 2 stands for a run refused at the start: an unknown scene, a time that is no number, or
  // an unknown device key.
  EXPECT_EQ(run({"--scene", "nope", "--fast", "--run", "0"}), 2);
  EXPECT_EQ(run({"--run", "soon"}), 2);
  EXPECT_EQ(run({"--fast", "--run", "0", "--device", "colour=blue"}), 2);
}

// SDL mouse events land on the logical point under the pointer at any window size.
TEST(SdlEventsTest, MouseEventsAreMappedBackThroughTheLetterbox) {
  // These give a scale of 2 without bars, a scale of 2 with bars of 180 pixels at the sides, and a
  // scale of 333 / 320, about 1.04, with bars above and below.
  const int sizes[][2] = {{640, 960}, {1000, 960}, {333, 777}};
  for (auto& size : sizes) {
    VideoConfig vc;
    vc.headless = true;
    vc.windowWidth = size[0];
    vc.windowHeight = size[1];
    auto video = Video::open(vc, nullptr);
    ASSERT_TRUE(video);
    auto fakes = testing::makeFakeServices();
    Runtime rt(std::move(fakes.services));
    auto sq = Rect::make(40, 40);
    sq->x = 200;
    sq->y = 300;
    std::vector<std::pair<double, double>> seen;
    sq->addTouchListener([&](const TouchEvent& e) {
      seen.push_back({e.x, e.y});
      return true;
    });
    rt.stage()->insert(sq);
    SdlEvents events(*video, rt.input());

    // The point is inside the square but away from its centre, so swapped axes would miss it:
    // 330,210 lies outside.
    const Point at = video->letterbox().toWindow(210, 330);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    // SDL reports whole pixels, so the cast drops a fraction of less than one.
    e.button.x = static_cast<int>(at.x);
    e.button.y = static_cast<int>(at.y);
    events.handle(e);
    // Only the type changes; the button and the position stay from the press.
    e.type = SDL_MOUSEBUTTONUP;
    events.handle(e);
    rt.input().processQueued();
    ASSERT_EQ(seen.size(), 2u) << size[0] << "x" << size[1];
    // Less than one window pixel was lost above, which is less than 1 / scale logical points: 0.5
    // at scale 2 and about 0.96 in the narrow window.
    const double tolerance = 1 / video->letterbox().scale + 1e-9;
    EXPECT_NEAR(seen[0].first, 210, tolerance);
    EXPECT_NEAR(seen[0].second, 330, tolerance);
  }
}

TEST(SdlEventsTest, KeysAreNamedAndClosingTheWindowIsApplicationExit) {
  auto video = Video::open(VideoConfig{true}, nullptr);
  ASSERT_TRUE(video);
  auto fakes = testing::makeFakeServices();
  Runtime rt(std::move(fakes.services));
  std::vector<std::string> got;
  // Key and system events go into the same list, so the final comparison also checks their order
  // among each other.
  rt.input().addKeyListener([&](const KeyEvent& k) {
    got.push_back(k.keyName + ":" + keyPhaseName(k.phase));
    return true;
  });
  rt.input().addSystemListener([&](const SystemEvent& s) { got.push_back(s.type); });
  bool textFocus = false;
  SdlEvents events(*video, rt.input());
  // The callback reads the variable by reference, so setting it later is enough to change the
  // meaning of backspace: "back" without a text field, "backspace" with one.
  events.setTextFocus([&] { return textFocus; });
  auto key = [&](SDL_Keycode k, Uint32 type, bool repeat = false) {
    // Zeroed first, so that fields not set here, such as the modifiers, have a defined value.
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    e.key.repeat = repeat;
    events.handle(e);
  };
  key(SDLK_ESCAPE, SDL_KEYDOWN);
  key(SDLK_ESCAPE, SDL_KEYDOWN, true);  // a held key does not go back twice
  key(SDLK_ESCAPE, SDL_KEYUP);
  key(SDLK_BACKSPACE, SDL_KEYDOWN);
  key(SDLK_a, SDL_KEYDOWN);
  key(SDLK_RETURN, SDL_KEYDOWN);
  key(SDLK_VOLUMEUP, SDL_KEYDOWN);
  key(SDLK_LSHIFT, SDL_KEYDOWN);
  textFocus = true;
  key(SDLK_BACKSPACE, SDL_KEYDOWN);
  // With the text focus a repeat is passed on, so holding the key goes on deleting; the list below
  // therefore has two entries.
  key(SDLK_BACKSPACE, SDL_KEYDOWN, true);
  // These arrive as applicationSuspend, applicationResume and applicationExit. The casts give the
  // list a single element type, which the loop needs to deduce it.
  for (Uint32 type : {Uint32(SDL_APP_DIDENTERBACKGROUND), Uint32(SDL_APP_DIDENTERFOREGROUND), Uint32(SDL_QUIT)}) {
    SDL_Event e{};
    e.type = type;
    events.handle(e);
  }
  rt.input().processQueued();
  // Quitting sets this flag besides sending the event, so a main loop can ask for it without a
  // listener.
  EXPECT_TRUE(events.quitRequested());
  EXPECT_EQ(got, (std::vector<std::string>{"back:down", "back:up", "back:down", "a:down", "enter:down", "volumeUp:down",
                                           "leftShift:down", "backspace:down", "backspace:down", "applicationSuspend",
                                           "applicationResume", "applicationExit"}));
}

}  // namespace
}  // namespace engine
