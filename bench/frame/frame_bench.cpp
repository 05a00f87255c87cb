// One frame (input, timers, tweens, sprites, drawing and presenting) of a tree of 500 objects
// with 50 tweens running, drawn headless. Run with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/render/renderer.hpp"
#include "engine/runtime/runtime.hpp"
#include "engine/testing/fakes.hpp"

namespace {
using namespace engine;

// 50 groups of 10: rectangles, stroked rounded boxes, images, texts and lines.
void buildTree(Runtime& rt, int& objects) {
  static const char* const images[] = {"images/Ruby.png", "images/Amber.png", "images/Opal.png", "images/Topaz.png",
                                       "images/Emerald.png"};
  static const char* const fonts[] = {"HoboStd", "Helvetica", "AppleCasual"};
  // The groups fill a grid of 5 columns and 10 rows, 64 by 48 apart: group 49 stands at x 256, y
  // 432. Each counts as an object itself, so 50 x (1 + 9) gives the 500.
  for (int g = 0; g < 50; ++g) {
    auto group = Group::make();
    group->x = (g % 5) * 64;
    group->y = (g / 5) * 48;
    rt.stage()->insert(group);
    ++objects;
    // Nine children per group, i from 0 to 8, give two of the first four kinds and one line (i =
    // 4).
    for (int i = 0; i < 9; ++i) {
      Ref<DisplayObject> obj;
      switch (i % 5) {
        case 0: {
          auto r = Rect::make(20, 12);
          // Only i = 0 and i = 5 come here, so red is 0 or 200 and blue 255 or 155, within a
          // byte's range.
          r->fill = Color::rgb255(40 * i, 200, 255 - 20 * i);
          obj = r;
          break;
        }
        case 1: {
          auto r = RoundedRect::make(30, 16, 5);
          r->fill = Color::rgb255(250, 200, 40);
          r->stroke = Color::white();
          r->strokeWidth = 2;
          obj = r;
          break;
        }
        case 2:
          // i is 2 or 7, which leave the same remainder by 5: both images of a group share one
          // file, and the next group takes the next file.
          obj = Image::make(images[(g + i) % 5], 20, 20);
          break;
        case 3: {
          auto t = Text::make("Item " + std::to_string(g * 10 + i), fonts[(g + i) % 3], 12, rt.fontMetrics());
          t->color = Color::black();
          obj = t;
          break;
        }
        default: {
          auto l = Line::make(Point{0, 0}, Point{30, 10});
          l->strokeWidth = 2;
          obj = l;
          break;
        }
      }
      // Three by three cells, 20 by 14 apart, relative to the group; the wider shapes overlap
      // their neighbours.
      obj->x = (i % 3) * 20;
      obj->y = (i / 3) * 14;
      group->insert(obj);
      ++objects;
    }
  }
}

void frame(benchmark::State& state, bool software) {
  VideoConfig vc;
  vc.headless = true;
  vc.forceSoftware = software;
  std::string error;
  auto video = Video::open(vc, &error);
  if (!video) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto fakes = testing::makeFakeServices();
  Runtime rt(std::move(fakes.services));
  RendererConfig rc;
  rc.assetsFolder = QUARRIMO_SOURCE_DIR "/assets";
  rc.fontsFile = QUARRIMO_SOURCE_DIR "/config/fonts.json";
  Renderer renderer(*video, rc);
  // This must come before buildTree, which hands rt.fontMetrics() to every text it makes.
  rt.setFontMetrics(renderer.fontMetrics());
  rt.setRenderer([&] {
    renderer.draw(*rt.root());
    video->present();
  });
  int objects = 0;
  buildTree(rt, objects);

  // 50 tweens that outlast the benchmark: positions, rotations and alphas.
  const auto& groups = rt.stage()->children();
  // Group k gets tween k. By remainder, 17 groups move, 17 rotate and 16 fade.
  for (int k = 0; k < 50; ++k) {
    TweenParams p;
    // A tween that ended inside the timed loop would leave later frames less work and skew the
    // mean.
    p.time = 10 * 60 * 1000;
    if (k % 3 == 0) p.x = groups[k]->x + 40;
    if (k % 3 == 1) p.rotation = 360;
    if (k % 3 == 2) p.alpha = 0.2;
    rt.tweens().to(groups[k], p);
  }
  rt.loop().runFrames(5);  // textures and text lines are made in the first frames

  for (auto _ : state) rt.loop().step();

  // These come from the last frame drawn; a tween count still at 50 shows that the load lasted to
  // the end.
  state.counters["objects"] = renderer.lastFrame().objects;
  state.counters["drawCalls"] = static_cast<double>(renderer.lastFrame().drawCalls);
  state.counters["tweens"] = static_cast<double>(rt.tweens().size());
  state.SetLabel(video->rendererName());
}

// The floor: clearing and presenting a frame with nothing in it.
void BM_EmptyFrame(benchmark::State& state) {
  VideoConfig vc;
  vc.headless = true;
  auto video = Video::open(vc, nullptr);
  auto fakes = testing::makeFakeServices();
  Runtime rt(std::move(fakes.services));
  Renderer renderer(*video, {});
  // The same draw and present as in the full benchmark, so the difference between the two is the
  // cost of the tree and its tweens.
  rt.setRenderer([&] {
    renderer.draw(*rt.root());
    video->present();
  });
  for (auto _ : state) rt.loop().step();
  state.SetLabel(video->rendererName());
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);

void BM_Frame500Objects50Tweens(benchmark::State& state) { frame(state, false); }
void BM_Frame500Objects50TweensSoftware(benchmark::State& state) { frame(state, true); }
BENCHMARK(BM_Frame500Objects50Tweens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame500Objects50TweensSoftware)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
