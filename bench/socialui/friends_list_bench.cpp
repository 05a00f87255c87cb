// The Friends list of the social window with 200 friends, drawn headless: one frame while a
// finger drags the list, one frame of the flick that follows, and making the window itself.
// Counters: maxFrameMs, the slowest frame seen, and framesOver4ms of all frames. On a shared,
// loaded machine the slowest frames are the scheduler's; compare framesOver4ms with frames.
// Run with SDL_VIDEODRIVER=offscreen, in a Release build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "engine/render/renderer.hpp"
#include "engine/render/video.hpp"
#include "src/socialui/socialSample.hpp"
#include "src/socialui/socialWindow.hpp"
#include "src/socialui/socialui.hpp"
#include "tests/app/appRig.hpp"

namespace {
using namespace quarrimo;

struct Drawn {
  std::unique_ptr<engine::Video> video;
  std::unique_ptr<engine::Renderer> renderer;
  testing::AppRig rig;
  engine::Ref<engine::Group> root = engine::Group::make();
  std::shared_ptr<SocialUiNormal> window;

  explicit Drawn(std::string* error) {
    engine::VideoConfig vc;
    vc.headless = true;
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

void BM_FriendsListScroll(benchmark::State& state) {
  std::string error;
  Drawn d(&error);
  if (!d.video) return state.SkipWithError(error.c_str());
  d.open(200);
  auto& h = d.rig.harness;
  h.tapId("tabFrnd");
  h.stepFrames(5);  // textures and text lines are made in the first frames
  const bool flick = state.range(0) == 1;
  double maxMs = 0;
  int64_t frames = 0, over4 = 0;
  double y = 400;
  double dir = -1;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!flick) {
      // A finger moving 12 points a frame, down the list and back.
      if (frames % 60 == 0) h.touchBegan(160, y);
      y += dir * 4;
      h.touchMoved(160, y);
      if (frames % 60 == 59) {
        h.touchEnded(160, y);
        dir = -dir;
      }
      d.rig.harness.runtime().loop().step();
    } else {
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
      d.rig.harness.runtime().loop().step();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (frames >= 5) maxMs = std::max(maxMs, ms);
    if (ms > 4) ++over4;
    ++frames;
  }
  state.counters["maxFrameMs"] = maxMs;
  state.counters["framesOver4ms"] = static_cast<double>(over4);
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["objects"] = d.renderer->lastFrame().objects;
  state.SetLabel(d.video->rendererName());
}
BENCHMARK(BM_FriendsListScroll)->Arg(0)->Arg(1)->ArgName("flick")->Unit(benchmark::kMillisecond);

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
