// The Friends list of the social window with 200 friends, drawn headless, and making the
// window itself. Scroll modes: a finger dragging the list 240 points down and back, flicks
// with their momentum, and the whole list scrolled top to bottom and back (every row comes
// into view, and the caches turn over).
//
// What a frame is: one step of the game's loop, timed from its start to the return of
// present: input, timers and tweens, the display tree's update, the renderer's passes and its
// draw calls, and the present (a glFlush under the offscreen driver). The drawing itself is
// the GPU's: under the offscreen driver that is Mesa's llvmpipe, which rasterises on threads
// of this process on the same cores (pin the bench with taskset and llvmpipe's threads share
// the mask; LP_NUM_THREADS sets how many). So the frame time holds only the part of the
// drawing a frame has to wait for, while cpuMsPerFrame, the CPU time of every thread of the
// process per frame, holds all of it: the game's work and the software GPU's.
//
// Frames either follow each other at once, or start on a 60 Hz grid as the game's loop runs
// them. Back to back, a frame waits for llvmpipe to finish the one before (each frame's
// drawing starts at its present), so the frame time is the drawing's throughput; paced, the
// drawing of one frame runs in the gap before the next and the frame time is mostly the
// game's own. BENCH_SOFTWARE=1 draws with SDL's software renderer instead, on this thread:
// then every frame time holds all of its drawing.
//
// Counters: meanFrameMs, p99FrameMs, maxFrameMs and framesOver4ms of all frames;
// cpuMsPerFrame; drawCalls, hidden (pictures left out under an opaque one over the whole
// window) and pixelsLeftOut (of the backdrop, under the rows) of the last frame; linesMade,
// the text lines rasterised, maxLinesInFrame; atlasWipes; textLines/textKB and boxes/boxKB,
// what the caches hold at the end. On a shared machine the slowest frames are often the
// scheduler's: compare framesOver4ms with frames, and the load average.
// BENCH_FRAMES=file appends one line per frame (mode, paced, frame, ms, lines made, wipes).
// BENCH_SHOTS=dir writes pictures of the list at four places (friends_<scroll>.png), to
// compare a renderer change against.
// Run with SDL_VIDEODRIVER=offscreen, in a Release build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "engine/render/renderer.hpp"
#include "engine/render/video.hpp"
#include "engine/widget/scroll_view.hpp"
#include "src/socialui/socialSample.hpp"
#include "src/socialui/socialWindow.hpp"
#include "src/socialui/socialui.hpp"
#include "tests/app/appRig.hpp"

namespace {
using namespace quarrimo;
using Clock = std::chrono::steady_clock;

struct Drawn {
  std::unique_ptr<engine::Video> video;
  std::unique_ptr<engine::Renderer> renderer;
  testing::AppRig rig;
  engine::Ref<engine::Group> root = engine::Group::make();
  std::shared_ptr<SocialUiNormal> window;

  explicit Drawn(std::string* error) {
    engine::VideoConfig vc;
    vc.headless = true;
    vc.forceSoftware = std::getenv("BENCH_SOFTWARE") != nullptr;
    video = engine::Video::open(vc, error);
    if (!video) return;
    engine::RendererConfig rc;
    rc.assetsFolder = QUARRIMO_SOURCE_DIR "/assets";
    rc.fontsFile = QUARRIMO_SOURCE_DIR "/config/fonts.json";
    renderer = std::make_unique<engine::Renderer>(*video, rc);
    auto& rt = rig.harness.runtime();
    rt.setFontMetrics(renderer->fontMetrics());
    rt.setRenderer([this, &rt] {
      renderer->draw(*rt.root());
      video->present();
    });
    rt.stage()->insert(root);
  }
  void open(int friends) {
    if (window) window->clean();
    socialui::ProfileDialogOptions o;
    o.state = socialui::makeSampleSocialData(rig.app->clock().unixMs(), friends);
    window = socialui::newProfileDialog(*rig.app, root, o);
    window->show();
  }
  ~Drawn() {
    if (window) window->clean();
    rig.harness.runtime().setRenderer({});
  }
};

enum Mode { kDrag = 0, kFlick = 1, kThrough = 2 };

// CPU time of every thread of the process: the game's and the software GPU's.
double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_FriendsListScroll(benchmark::State& state) {
  std::string error;
  Drawn d(&error);
  if (!d.video) return state.SkipWithError(error.c_str());
  d.open(200);
  auto& h = d.rig.harness;
  h.tapId("tabFrnd");
  h.stepFrames(5);  // textures and text lines are made in the first frames
  const auto mode = static_cast<Mode>(state.range(0));
  const bool paced = state.range(1) == 1;
  auto scroll = std::dynamic_pointer_cast<engine::ScrollView>(h.byId("friendScroll"));
  if (!scroll) return state.SkipWithError("no friendScroll");

  if (const char* dir = std::getenv("BENCH_SHOTS"); dir && mode == kDrag && !paced) {
    // Pictures of the list at a few places, to compare a renderer change against.
    for (double at : {0.0, 333.0, 1777.5, scroll->maxScroll()}) {
      scroll->scrollTo(at);
      h.runtime().loop().step();
      d.renderer->draw(*h.runtime().root());
      std::string shotError;
      const std::string path = std::string(dir) + "/friends_" + std::to_string(static_cast<int>(at)) + ".png";
      if (!d.video->screenshot(path, &shotError)) return state.SkipWithError(shotError.c_str());
      d.video->present();
    }
    scroll->scrollTo(0);
    h.stepFrames(1);
  }
  FILE* dump = std::getenv("BENCH_FRAMES") ? std::fopen(std::getenv("BENCH_FRAMES"), "a") : nullptr;
  std::vector<double> times;
  int64_t frames = 0;
  uint64_t lines = d.renderer->texts().rendered(), maxLines = 0;
  const uint64_t linesAtStart = lines;
  const int wipesAtStart = d.renderer->atlas().wipes();
  int wipes = wipesAtStart;
  double y = 400, dir = -1, at = 0;
  auto next = Clock::now();
  const double cpuAtStart = processCpuMs();
  for (auto _ : state) {
    if (paced) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
    }
    const auto t0 = Clock::now();
    if (mode == kDrag) {
      // A finger moving 4 points a frame, down the list and back.
      if (frames % 60 == 0) h.touchBegan(160, y);
      y += dir * 4;
      h.touchMoved(160, y);
      if (frames % 60 == 59) {
        h.touchEnded(160, y);
        dir = -dir;
      }
    } else if (mode == kFlick) {
      if (frames % 40 == 0) {
        // A quick flick, then frames of momentum.
        h.touchBegan(160, 420);
        for (int k = 1; k <= 4; ++k) {
          h.clock().advance(8);
          h.touchMoved(160, 420 - dir * 60.0 * k);
        }
        h.touchEnded(160, 420 - dir * 240);
        dir = -dir;
      }
    } else {
      // 24 points a frame to the end of the list and back: a row comes in every few frames.
      at += -dir * 24;
      if (at >= scroll->maxScroll() || at <= 0) {
        at = std::clamp(at, 0.0, scroll->maxScroll());
        dir = -dir;
      }
      scroll->scrollTo(at);
    }
    h.runtime().loop().step();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    times.push_back(ms);
    const uint64_t made = d.renderer->texts().rendered() - lines;
    lines += made;
    maxLines = std::max(maxLines, made);
    const int wiped = d.renderer->atlas().wipes() - wipes;
    wipes += wiped;
    if (dump)
      std::fprintf(dump, "%d,%d,%lld,%.3f,%llu,%d\n", static_cast<int>(mode), paced ? 1 : 0,
                   static_cast<long long>(frames), ms, static_cast<unsigned long long>(made), wiped);
    ++frames;
  }
  const double cpuMs = processCpuMs() - cpuAtStart;
  if (dump) std::fclose(dump);
  double sum = 0;
  for (double t : times) sum += t;
  state.counters["meanFrameMs"] = times.empty() ? 0 : sum / static_cast<double>(times.size());
  state.counters["p99FrameMs"] = percentile(times, 0.99);
  state.counters["maxFrameMs"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
  state.counters["framesOver4ms"] =
      static_cast<double>(std::count_if(times.begin(), times.end(), [](double t) { return t > 4; }));
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["cpuMsPerFrame"] = frames > 0 ? cpuMs / static_cast<double>(frames) : 0;
  state.counters["drawCalls"] = static_cast<double>(d.renderer->lastFrame().drawCalls);
  state.counters["hidden"] = d.renderer->lastFrame().hidden;
  state.counters["pixelsLeftOut"] = static_cast<double>(d.renderer->lastFrame().pixelsLeftOut);
  state.counters["linesMade"] = static_cast<double>(lines - linesAtStart);
  state.counters["maxLinesInFrame"] = static_cast<double>(maxLines);
  state.counters["atlasWipes"] = static_cast<double>(wipes - wipesAtStart);
  state.counters["textLines"] = static_cast<double>(d.renderer->texts().size());
  state.counters["textKB"] = static_cast<double>(d.renderer->texts().bytes()) / 1024;
  state.counters["boxes"] = static_cast<double>(d.renderer->shapes().size());
  state.counters["boxKB"] = static_cast<double>(d.renderer->shapes().bytes()) / 1024;
  state.counters["images"] = static_cast<double>(d.renderer->textures().size());
  state.SetLabel(d.video->rendererName());
}
// Fixed frame counts, so that every run sees the same scrolling.
BENCHMARK(BM_FriendsListScroll)
    ->ArgNames({"mode", "paced"})
    ->Args({kDrag, 0})
    ->Args({kFlick, 0})
    ->Args({kThrough, 0})
    ->Iterations(2000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FriendsListScroll)
    ->ArgNames({"mode", "paced"})
    ->Args({kDrag, 1})
    ->Args({kFlick, 1})
    ->Args({kThrough, 1})
    ->Iterations(900)
    ->Unit(benchmark::kMillisecond);

void BM_OpenWindowWith200Friends(benchmark::State& state) {
  std::string error;
  Drawn d(&error);
  if (!d.video) return state.SkipWithError(error.c_str());
  for (auto _ : state) {
    d.open(200);
    d.rig.harness.runtime().loop().step();
  }
}
BENCHMARK(BM_OpenWindowWith200Friends)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
