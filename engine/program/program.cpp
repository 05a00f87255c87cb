/*
 * Carries an application from the command line to an exit status. runProgram parses the options
 * and hands them to Program::run, which reads the script, opens the display, builds the services,
 * runtime and renderer, makes the application and then loops over frames. In each frame window
 * events and script lines are queued before the runtime's own input step, and requested
 * screenshots are taken between drawing and presenting. The objects in run refer to one another by
 * reference or pointer, so their order of declaration, and the reverse order in which they are
 * destroyed, matters.
 */
#include "engine/program/program.hpp"

#include <SDL.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <sstream>
#include <vector>

#include "engine/desktop/desktop_services.hpp"
#include "engine/display/find.hpp"
#include "engine/program/script.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/sdl_events.hpp"
#include "engine/render/video.hpp"
#include "engine/runtime/runtime.hpp"
#include "engine/widget/text_field.hpp"

namespace engine {
namespace {

void report(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Six significant digits without trailing zeros: 2.0 becomes "2" and 1.0/3 becomes "0.333333".
std::string formatScale(double scale) {
  std::ostringstream out;
  out.precision(6);
  out << scale;
  return out.str();
}

// What script lines act on: the live tree, the input queue and the renderer.
class ProgramHost final : public ScriptHost {
 public:
  // Keeps references only, so both objects must outlive the host. The runner and the keyboard are
  // made later and arrive through the setters; until then the pointers are null and the methods
  // below allow for that.
  ProgramHost(Runtime& runtime, Video& video) : runtime_(runtime), video_(video) {}

  void setKeyboard(std::shared_ptr<Keyboard> keyboard) { keyboard_ = std::move(keyboard); }
  void setRunner(ScriptRunner* runner) { runner_ = runner; }

  bool locateId(const std::string& id, double& x, double& y, std::string* why) override {
    return locate(findById(runtime_.root(), id), "no visible object with id \"" + id + "\"", x, y, why);
  }
  bool locateText(const std::string& text, double& x, double& y, std::string* why) override {
    return locate(findByText(runtime_.root(), text), "no visible text \"" + text + "\"", x, y, why);
  }
  void touch(Phase phase, double x, double y) override {
    runtime_.input().postTouch(phase == Phase::Began ? TouchPhase::Began : TouchPhase::Ended, x, y, 0);
  }
  // Queues down and up together, so both belong to the same frame. It reports success whether or
  // not anything reacts to the key.
  bool key(const std::string& name, std::string*) override {
    runtime_.input().postKey(name, KeyPhase::Down);
    runtime_.input().postKey(name, KeyPhase::Up);
    return true;
  }
  bool type(const std::string& text, std::string* why) override {
    if (!keyboard_ || !keyboard_->type(text)) {
      *why = "no text field has the focus";
      return false;
    }
    return true;
  }
  // Only notes the request, because the frame is not drawn yet when script lines run. The line
  // number is kept so that afterDraw can blame the right line if writing fails.
  void screenshot(const std::string& file, int line) override { shots_.push_back({file, line}); }

  // After the frame is drawn and before it is shown: the screenshots asked for in it.
  void afterDraw() {
    for (const Shot& s : shots_) {
      std::string error;
      if (!video_.screenshot(s.file, &error) && runner_) runner_->fail(s.line, error);
    }
    // Without this, every later frame would write the same files again.
    shots_.clear();
  }

 private:
  template <class T>
  bool locate(const Ref<T>& obj, const std::string& none, double& x, double& y, std::string* why) {
    // An empty result leaves x and y as they were. The caller must pass a real why pointer, since
    // it is written without a check.
    if (!obj) {
      *why = none;
      return false;
    }
    const Point c = obj->contentBounds().center();
    x = c.x;
    y = c.y;
    return true;
  }
  struct Shot {
    std::string file;
    int line;
  };
  Runtime& runtime_;
  Video& video_;
  std::shared_ptr<Keyboard> keyboard_;
  ScriptRunner* runner_ = nullptr;
  std::vector<Shot> shots_;
};

}  // namespace

int runProgram(int argc, char** argv, const ApplicationFactory& makeApp) {
  ProgramOptions options;
  std::string error;
  const std::string name = argc > 0 && argv[0] ? argv[0] : "program";
  if (!parseCommandLine(argc, argv, options, &error)) {
    report(error);
    std::fputs(usageText(name).c_str(), stderr);
    return Program::kExitUsage;
  }
  if (options.windowTitle.empty()) {
    // The default title is the last part of the program path: "build/bin/game" gives "game", and a
    // name without a slash is used whole.
    const auto slash = name.find_last_of('/');
    options.windowTitle = slash == std::string::npos ? name : name.substr(slash + 1);
  }
  // Help is looked at after a successful parse, so "--help" beside an unknown option still ends
  // with the usage error status.
  if (options.help) {
    std::fputs(usageText(name).c_str(), stdout);
    return Program::kExitOk;
  }
  int status = Program(std::move(options)).run(makeApp);
  // By now run has returned and its video, renderer and event objects are destroyed. Shutting SDL
  // down earlier would take it away from under them.
  SDL_Quit();
  return status;
}

Program::Program(ProgramOptions options) : options_(std::move(options)) {}
Program::~Program() = default;

int Program::run(const ApplicationFactory& makeApp) {
  const ProgramOptions& o = options_;

  // A bad script stops the run before anything opens.
  std::optional<Script> script;
  if (!o.scriptFile.empty()) {
    Script s;
    std::vector<std::string> errors;
    if (!loadScript(o.scriptFile, s, &errors)) {
      for (const std::string& e : errors) report(o.scriptFile + ": " + e);
      return kExitUsage;
    }
    script = std::move(s);
  }

  VideoConfig vc;
  vc.headless = o.headless;
  vc.windowWidth = o.windowWidth;
  vc.windowHeight = o.windowHeight;
  vc.title = o.windowTitle.empty() ? "engine" : o.windowTitle;
  std::string error;
  std::unique_ptr<Video> video = Video::open(vc, &error);
  if (!video) {
    report("cannot open the display: " + error);
    return kExitFailed;
  }

  // The device's content scale is the window's, unless the command line says otherwise.
  DesktopOptions desktop;
  desktop.documentsFolder = o.documentsFolder;
  desktop.assetsFolder = o.assetsOrDefault();
  // The window's scale goes first and the user's entries after it, for example "scale=2,scale=1"
  // for --device scale=1.
  desktop.deviceOverrides = "scale=" + formatScale(video->letterbox().scale);
  if (!o.deviceOverrides.empty()) desktop.deviceOverrides += "," + o.deviceOverrides;
  desktop.manualClock = o.fast;
  desktop.audio = !o.mute && !o.headless;
  Services services;
  try {
    services = makeDesktopServices(desktop);
  } catch (const std::invalid_argument& e) {
    report(std::string("--device: ") + e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    report(e.what());
    return kExitFailed;
  }

  // The runtime takes over the services here. From this line on, reach them through
  // runtime.services(), as the local variable has been moved from.
  Runtime runtime(std::move(services));
  RendererConfig rc;
  rc.assetsFolder = o.assetsOrDefault();
  rc.fontsFile = o.fontsOrDefault();
  Renderer renderer(*video, rc, runtime.services().log.get());
  runtime.setFontMetrics(renderer.fontMetrics());

  SdlEvents events(*video, runtime.input());
  ProgramHost host(runtime, *video);
  std::optional<ScriptRunner> runner;
  if (script) {
    // Runner and host point at each other: the runner calls the host to act, and the host calls
    // the runner to record a late screenshot failure. The script is moved out here, so later code
    // tests runner instead of script.
    runner.emplace(std::move(*script), host);
    host.setRunner(&*runner);
  }

  // Window events and script lines go into the input queue at the start of every frame.
  Clock& clock = runtime.clock();
  FrameSteps& steps = runtime.loop().steps();
  // The runtime's own input step is kept and called last, so what the window and the script have
  // just queued is there when it runs. The new step captures locals by reference and must not be
  // called once run has returned.
  std::function<void()> coreInput = steps.input;
  steps.input = [&] {
    events.pump();
    if (runner) runner->update(clock.nowMs());
    if (coreInput) coreInput();
  };
  runtime.setRenderer([&] {
    renderer.draw(*runtime.root());
    host.afterDraw();
    video->present();
  });

  int status = kExitOk;
  std::unique_ptr<Application> app;
  try {
    app = makeApp(runtime, o);
    if (!app) {
      report("the application could not be made");
      return kExitFailed;
    }
    if (auto keyboard = app->keyboard()) {
      host.setKeyboard(keyboard);
      // The weak pointer keeps this callback from holding the keyboard alive. Once the keyboard is
      // gone it simply reports no focus.
      events.setTextFocus([weak = std::weak_ptr<Keyboard>(keyboard)] {
        auto k = weak.lock();
        return k && k->focus() != nullptr;
      });
      if (!o.headless) keyboard->attachSdl();
    }
    if (!o.scene.empty()) {
      if (!app->openScene(o.scene, o.params)) {
        report("unknown scene: " + o.scene);
        return kExitUsage;
      }
    } else {
      app->start();
    }

    // Taken after the first scene is open, so time spent setting up does not count towards --run.
    // The conditions are tested before each frame, so --run 0 draws no frame in the loop.
    const int64_t start = clock.nowMs();
    Loop& loop = runtime.loop();
    Device* device = runtime.services().device.get();
    while (true) {
      if (o.runMs && clock.nowMs() - start >= *o.runMs) break;
      if (events.quitRequested() || (device && device->exitRequested())) break;
      // With --run given, a finished script does not end the run; it goes on until the time is up.
      if (runner && runner->done() && !o.runMs) break;
      if (o.fast) {
        loop.step();
      } else if (!loop.pump()) {
        // Sleeps until the next frame is due or an event arrives, between 1 and 20 ms: 0 becomes
        // 1, which avoids a busy loop, and 50 becomes 20. Passing null leaves the event in SDL's
        // queue for the pump at the start of the next frame.
        const int64_t wait = std::clamp<int64_t>(loop.msUntilNextFrame(), 1, 20);
        SDL_WaitEventTimeout(nullptr, static_cast<int>(wait));
      }
    }

    if (!o.screenshotFile.empty()) {
      // The last frame as it stands, before the application is told to stop.
      renderer.draw(*runtime.root());
      if (!video->screenshot(o.screenshotFile, &error)) {
        report(error);
        status = kExitFailed;
      }
    }
    // A closed window has already queued it; everything else ends here.
    if (!events.quitRequested()) runtime.input().postSystem("applicationExit");
    // No further frame will handle the queue, so it is emptied by hand; otherwise the application
    // would not hear of the exit.
    runtime.input().processQueued();
  } catch (const std::exception& e) {
    report(std::string("stopped by an error: ") + e.what());
    return kExitFailed;
  }

  if (runner) {
    for (const std::string& f : runner->failures()) report(o.scriptFile + ": " + f);
    if (runner->failed()) status = kExitFailed;
    // Happens when --run's time or a closed window cuts the script short. It counts as a failure
    // even if all the lines so far worked.
    if (!runner->done()) {
      report(o.scriptFile + ": the run ended before the script did");
      status = kExitFailed;
    }
  }
  if (auto keyboard = app->keyboard()) keyboard->detachSdl();
  // The application was built on the runtime, so it goes first, while the font metrics are still
  // set. They are cleared next because the renderer they came from is destroyed before the
  // runtime.
  app.reset();
  runtime.setFontMetrics(nullptr);
  return status;
}

}  // namespace engine
