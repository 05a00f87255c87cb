// The program runner of the browser build: the same runProgram() the desktop has, on the
// page's own frame callback (requestAnimationFrame). The loop keeps its own fps: at 30 fps a
// 60 Hz page runs a frame on every other callback. A page has no end: the run lasts as long as
// the tab.
//
// The page learns what happens through log lines on the console ("scene NAME at MS ms" when
// the scene on screen changes, MS counted from the page's start) and functions for tests and
// tools: window.engine.tree() (the display tree, in page pixels), window.engine.scene() (the
// scene manager's state) and window.engine.frames() (frame work times since the last call).
#include <emscripten.h>
#include <emscripten/html5.h>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

// Emscripten keeps its own SDL 1 headers on the include path: a missing SDL2 header would be
// taken from there without a word.
static_assert(SDL_MAJOR_VERSION == 2 && SDL_IMAGE_MAJOR_VERSION == 2 && SDL_MIXER_MAJOR_VERSION == 2 &&
                  SDL_TTF_MAJOR_VERSION == 2,
              "the SDL2 family built for the browser must come first on the include path");

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/find.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "engine/display/text.hpp"
#include "engine/program/program.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/sdl_events.hpp"
#include "engine/render/video.hpp"
#include "engine/runtime/runtime.hpp"
#include "engine/web/idb_documents.hpp"
#include "engine/web/web_services.hpp"
#include "engine/widget/text_field.hpp"

namespace engine {
namespace {

constexpr const char* kDocumentsFolder = "/documents";

void report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Everything of a run, on the heap: the frame callback outlives runProgram()'s stack.
struct WebRun {
  ProgramOptions options;
  ApplicationFactory makeApp;
  std::unique_ptr<Video> video;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<SdlEvents> events;
  std::unique_ptr<Application> app;
  bool started = false;
  bool stopped = false;
  std::string shownScene;
  std::vector<double> frameMs;  // work time of each frame run since the last frames() call
  std::string reply;            // the last text handed to the page
};

// A hidden tab runs no frames, so these reach the application at once rather than through
// the next frame's input: "applicationSuspend" and "applicationResume" when the tab is hidden
// and shown again, "applicationExit" when it is closed (or left for another page).
// JavaScript, not C++: the formatter would split its operators ("===").
// clang-format off
EM_JS(void, js_watch_page, (void* run), {
  document.addEventListener("visibilitychange", function() {
    _engine_web_page_event(run, document.visibilityState === "hidden" ? 0 : 1);
  });
  window.addEventListener("pagehide", function(e) {
    if (!e.persisted) _engine_web_page_event(run, 2);
  });
});
// clang-format on

// The page's window.engine: its calls carry the run's address, which only the page keeps.
// clang-format off
EM_JS(void, js_expose_run, (void* run), {
  var call = function(f) { return JSON.parse(UTF8ToString(f(run))); };
  Module.engine = window.engine = {
    tree: function() { return call(_engine_web_tree); },
    frames: function() { return call(_engine_web_frames); },
    scene: function() { return call(_engine_web_scene); }
  };
});
// clang-format on

void stop(WebRun& run, const std::string& why) {
  report(why);
  run.stopped = true;
  emscripten_cancel_main_loop();
}

bool start(WebRun& run) {
  const ProgramOptions& o = run.options;
  VideoConfig vc;
  double cssW = 0, cssH = 0;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  vc.windowWidth = cssW > 0 ? static_cast<int>(cssW) : o.windowWidth;
  vc.windowHeight = cssH > 0 ? static_cast<int>(cssH) : o.windowHeight;
  vc.highDpi = true;
  vc.title = o.windowTitle.empty() ? "engine" : o.windowTitle;
  std::string error;
  run.video = Video::open(vc, &error);
  if (!run.video) {
    stop(run, "cannot open the display: " + error);
    return false;
  }
  if (web::documentsFailed()) report("documents: kept for this visit only (no IndexedDB)");

  WebOptions web;
  web.documentsFolder = kDocumentsFolder;
  web.assetsFolder = o.assetsOrDefault();
  web.deviceOverrides = "scale=" + std::to_string(run.video->letterbox().scale);
  if (!o.deviceOverrides.empty()) web.deviceOverrides += "," + o.deviceOverrides;
  web.audio = !o.mute;
  Services services;
  try {
    services = makeWebServices(web);
  } catch (const std::exception& e) {
    stop(run, std::string("--device: ") + e.what());
    return false;
  }
  run.runtime = std::make_unique<Runtime>(std::move(services));
  Runtime& runtime = *run.runtime;
  RendererConfig rc;
  rc.assetsFolder = o.assetsOrDefault();
  rc.fontsFile = o.fontsOrDefault();
  run.renderer = std::make_unique<Renderer>(*run.video, rc, runtime.services().log.get());
  runtime.setFontMetrics(run.renderer->fontMetrics());
  run.events = std::make_unique<SdlEvents>(*run.video, runtime.input());

  FrameSteps& steps = runtime.loop().steps();
  std::function<void()> coreInput = steps.input;
  steps.input = [&run, coreInput] {
    run.events->pump();
    if (coreInput) coreInput();
  };
  runtime.setRenderer([&run] {
    run.renderer->draw(*run.runtime->root());
    run.video->present();
  });

  try {
    run.app = run.makeApp(runtime, o);
    if (!run.app) {
      stop(run, "the application could not be made");
      return false;
    }
    if (auto keyboard = run.app->keyboard()) {
      run.events->setTextFocus([weak = std::weak_ptr<Keyboard>(keyboard)] {
        auto k = weak.lock();
        return k && k->focus() != nullptr;
      });
      keyboard->attachSdl();
    }
    if (!o.scene.empty()) {
      if (!run.app->openScene(o.scene, o.params)) {
        stop(run, "unknown scene: " + o.scene);
        return false;
      }
    } else {
      run.app->start();
    }
  } catch (const std::exception& e) {
    stop(run, std::string("stopped by an error: ") + e.what());
    return false;
  }
  return true;
}

void frame(void* arg) {
  WebRun& run = *static_cast<WebRun*>(arg);
  if (run.stopped) return;
  if (!run.started) {
    // The documents folder is read back from IndexedDB before anything may use it.
    if (!web::documentsReady()) return;
    run.started = true;
    if (!start(run)) return;
  }
  try {
    const double t0 = emscripten_get_now();
    if (run.runtime->loop().pump()) {
      const double t1 = emscripten_get_now();
      if (run.frameMs.size() < 100000) run.frameMs.push_back(t1 - t0);
      const std::string& scene = run.runtime->scenes().currentScene();
      if (scene != run.shownScene) {
        run.shownScene = scene;
        report("scene " + scene + " at " + std::to_string(static_cast<long long>(t1)) + " ms");
      }
    }
  } catch (const std::exception& e) {
    stop(run, std::string("stopped by an error: ") + e.what());
  }
}

const char* kindName(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::Group:
      return "group";
    case DisplayKind::Rect:
      return "rect";
    case DisplayKind::RoundedRect:
      return "roundedRect";
    case DisplayKind::Line:
      return "line";
    case DisplayKind::Image:
      return "image";
    case DisplayKind::Text:
      return "text";
    case DisplayKind::Sprite:
      return "sprite";
  }
  return "?";
}

}  // namespace

int runProgram(int argc, char** argv, const ApplicationFactory& makeApp) {
  auto* run = new WebRun();
  std::string error;
  if (!parseCommandLine(argc, argv, run->options, &error)) {
    report(error);
    return Program::kExitUsage;
  }
  run->options.windowTitle = "quarrimo";
  run->makeApp = makeApp;
  js_expose_run(run);
  js_watch_page(run);
  web::mountDocuments(kDocumentsFolder);
  // 0: the browser's own frame rate; true: runProgram() never returns to main().
  emscripten_set_main_loop_arg(&frame, run, 0, true);
  return Program::kExitOk;
}

}  // namespace engine

// The page's calls (through window.engine). Each answers a JSON text that stays valid until
// the next call.
using engine::WebRun;
extern "C" {

// The objects in draw order: kind, id, text or image ("images" of a group: those inside it),
// "hidden" when not shown, and bounds in page pixels of the canvas (CSS pixels from its
// top-left corner).
EMSCRIPTEN_KEEPALIVE const char* engine_web_tree(void* arg) {
  using namespace engine;
  auto* run = static_cast<WebRun*>(arg);
  if (!run || !run->runtime || !run->video) return "[]";
  const Letterbox box = run->video->letterbox();
  int winW = 0, winH = 0, pixW = 0, pixH = 0;
  SDL_GetWindowSize(run->video->window(), &winW, &winH);
  run->video->outputSize(pixW, pixH);
  const double toCss = pixW > 0 && winW > 0 ? static_cast<double>(winW) / pixW : 1.0;
  Json out = Json::array();
  for (const Ref<DisplayObject>& obj : drawOrder(run->runtime->root())) {
    // Objects with an id are listed shown or not (a face-down tile's picture is hidden);
    // others only when shown, and groups only with an id.
    const bool shown = obj->isShown();
    if (obj->id.empty() && (!shown || obj->kind() == DisplayKind::Group)) continue;
    const Bounds b = obj->contentBounds();
    const Point a = box.toWindow(b.xMin, b.yMin);
    const Point z = box.toWindow(b.xMax, b.yMax);
    Json o = {{"kind", kindName(obj->kind())},
              {"x", a.x * toCss},
              {"y", a.y * toCss},
              {"w", (z.x - a.x) * toCss},
              {"h", (z.y - a.y) * toCss}};
    if (!obj->id.empty()) o["id"] = obj->id;
    if (!shown) o["hidden"] = true;
    if (obj->kind() == DisplayKind::Text) o["text"] = static_cast<const Text&>(*obj).text();
    if (obj->kind() == DisplayKind::Image) o["image"] = static_cast<const Image&>(*obj).path();
    if (obj->kind() == DisplayKind::Sprite) {
      const auto& sheet = static_cast<const Sprite&>(*obj).sheet();
      if (sheet) o["image"] = sheet->path();
    }
    if (obj->kind() == DisplayKind::Group) {
      // A group's picture is its first image or sprite: enough to tell tiles apart.
      for (const Ref<DisplayObject>& child : drawOrder(obj)) {
        if (child->kind() == DisplayKind::Image) {
          const std::string& path = static_cast<const Image&>(*child).path();
          o["images"].push_back(path);
        } else if (child->kind() == DisplayKind::Sprite) {
          const auto& sheet = static_cast<const Sprite&>(*child).sheet();
          if (sheet) o["images"].push_back(sheet->path());
        }
      }
    }
    out.push_back(std::move(o));
  }
  run->reply = out.dump(-1, ' ', false, Json::error_handler_t::replace);
  return run->reply.c_str();
}

// Work time of the frames run since the last call: count, mean, 95th percentile and most.
EMSCRIPTEN_KEEPALIVE const char* engine_web_frames(void* arg) {
  using namespace engine;
  auto* run = static_cast<WebRun*>(arg);
  if (!run) return "{}";
  std::vector<double> ms = std::move(run->frameMs);
  run->frameMs.clear();
  Json out = {{"frames", ms.size()}};
  if (!ms.empty()) {
    double sum = 0;
    for (double m : ms) sum += m;
    std::sort(ms.begin(), ms.end());
    out["meanMs"] = sum / ms.size();
    out["p95Ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    out["maxMs"] = ms.back();
  }
  if (run->runtime) out["scene"] = run->runtime->scenes().currentScene();
  run->reply = out.dump();
  return run->reply.c_str();
}

EMSCRIPTEN_KEEPALIVE void engine_web_page_event(void* arg, int what) {
  auto* run = static_cast<WebRun*>(arg);
  if (!run || !run->runtime || run->stopped) return;
  engine::Input& input = run->runtime->input();
  input.postSystem(what == 0 ? "applicationSuspend" : what == 1 ? "applicationResume" : "applicationExit");
  if (run->runtime->loop().inFrame()) return;  // the frame's own input step takes it
  try {
    input.processQueued();
  } catch (const std::exception& e) {
    engine::report(std::string("stopped by an error: ") + e.what());
  }
}

// The scene manager's state: the scene on screen, the one a change is heading for, whether a
// change is under way (touches are swallowed then) and the open popup.
EMSCRIPTEN_KEEPALIVE const char* engine_web_scene(void* arg) {
  using namespace engine;
  auto* run = static_cast<WebRun*>(arg);
  if (!run || !run->runtime) return "{}";
  SceneManager& scenes = run->runtime->scenes();
  Json out = {{"current", scenes.currentScene()},
              {"pending", scenes.pendingScene()},
              {"changing", scenes.isChanging()},
              {"popup", scenes.popupName()}};
  run->reply = out.dump();
  return run->reply.c_str();
}

}  // extern "C"
