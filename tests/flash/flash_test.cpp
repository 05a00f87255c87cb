// No part of the screen may flash more than three times a second, calm effects or not. The
// busiest effects of the shared game are drawn headless at the game's 30 frames a second, and
// each frame's relative luminance is measured over the whole frame, each quarter of it and
// each sixteenth (about a tile). A flash is a pair of opposite swings of at least a tenth of full luminance; any second
// of frames may hold at most three.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/render/renderer.hpp"
#include "tests/multi/roomRig.hpp"

namespace quarrimo::testing {
namespace {

constexpr int kFps = 30;
constexpr double kSwing = 0.10;
constexpr int kMostFlashesPerSecond = 3;

double linear(std::uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Relative luminance of the whole frame, its 4 quarters and its 16 sixteenths.
constexpr int kAreas = 1 + 4 + 16;
std::array<double, kAreas> luminance(const engine::FramePixels& px) {
  std::array<double, kAreas> sum{};
  std::array<int, kAreas> n{};
  for (int y = 0; y < px.height; y += 2)
    for (int x = 0; x < px.width; x += 2) {
      const auto c = px.at(x, y);
      const double l = 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
      const int q = 1 + (x * 2 / px.width) + 2 * (y * 2 / px.height);
      const int t = 5 + (x * 4 / px.width) + 4 * (y * 4 / px.height);
      sum[0] += l, ++n[0];
      sum[q] += l, ++n[q];
      sum[t] += l, ++n[t];
    }
  for (int i = 0; i < kAreas; ++i) sum[i] /= std::max(1, n[i]);
  return sum;
}

// The most flashes in any run of kFps frames of one series. A swing is a reversal of at least
// kSwing from the highest (or lowest) point since the last swing; two swings make a flash.
int mostFlashesPerSecond(const std::vector<double>& series) {
  std::vector<int> swings;
  if (series.empty()) return 0;
  double peak = series[0], trough = series[0];
  int direction = 0;  // 1 rising, -1 falling, 0 not known yet
  for (size_t i = 1; i < series.size(); ++i) {
    const double v = series[i];
    if (direction >= 0) {
      peak = std::max(peak, v);
      if (peak - v >= kSwing) {
        swings.push_back(static_cast<int>(i));
        direction = -1;
        trough = v;
        continue;
      }
    }
    if (direction <= 0) {
      trough = std::min(trough, v);
      if (v - trough >= kSwing) {
        swings.push_back(static_cast<int>(i));
        direction = 1;
        peak = v;
      }
    }
  }
  int most = 0;
  for (size_t a = 0; a < swings.size(); ++a) {
    size_t b = a;
    while (b < swings.size() && swings[b] - swings[a] < kFps) ++b;
    most = std::max(most, static_cast<int>(b - a) / 2);
  }
  return most;
}

// Draws the rig's tree after every frame and keeps the luminances.
class FrameRecorder {
 public:
  explicit FrameRecorder(engine::testing::SceneHarness& h) : h_(h) {
    engine::VideoConfig vc;
    vc.headless = true;
    vc.windowWidth = 320;
    vc.windowHeight = 480;
    std::string error;
    video_ = engine::Video::open(vc, &error);
    if (!video_) throw std::runtime_error(error);
    renderer_ = std::make_unique<engine::Renderer>(
        *video_, engine::RendererConfig{std::string(QUARRIMO_SOURCE_DIR) + "/assets",
                                        std::string(QUARRIMO_SOURCE_DIR) + "/config/fonts.json"});
  }
  void record(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 1000 / kFps) {
      h_.stepFrames(1);
      renderer_->draw(*h_.runtime().root());
      engine::FramePixels px;
      std::string error;
      ASSERT_TRUE(video_->readPixels(px, &error)) << error;
      video_->present();
      const auto l = luminance(px);
      for (int i = 0; i < kAreas; ++i) series_[i].push_back(l[i]);
    }
  }
  // The worst of every area.
  int mostFlashesPerSecond() const {
    int most = 0;
    for (const auto& s : series_) most = std::max(most, testing::mostFlashesPerSecond(s));
    return most;
  }
  size_t frames() const { return series_[0].size(); }
  // The widest range of luminance any area went through: the effects were drawn and seen.
  double widestRange() const {
    double widest = 0;
    for (const auto& s : series_)
      if (!s.empty())
        widest = std::max(widest, *std::max_element(s.begin(), s.end()) - *std::min_element(s.begin(), s.end()));
    return widest;
  }

 private:
  engine::testing::SceneHarness& h_;
  std::unique_ptr<engine::Video> video_;
  std::unique_ptr<engine::Renderer> renderer_;
  std::array<std::vector<double>, kAreas> series_;
};

TEST(FlashRate, TheCountingFindsFlashesWhereThereAreSome) {
  // A check that cannot fail proves nothing: a strobe of 5 Hz must be caught, a slow fade not.
  std::vector<double> strobe, fade, twoPerSecond;
  for (int i = 0; i < 90; ++i) {
    strobe.push_back((i / 3) % 2 ? 0.8 : 0.2);
    fade.push_back(0.2 + 0.6 * i / 90.0);
    twoPerSecond.push_back((i / 8) % 2 ? 0.8 : 0.2);
  }
  EXPECT_GE(mostFlashesPerSecond(strobe), 4);
  EXPECT_EQ(mostFlashesPerSecond(fade), 0);
  EXPECT_LE(mostFlashesPerSecond(twoPerSecond), 2);
}

TEST(FlashRate, TheBusiestEffectsFlashAtMostThreeTimesASecondCalmOrNot) {
  for (bool calm : {false, true}) {
    SCOPED_TRACE(calm ? "calm effects" : "lively effects");
    RoomRig rig;
    rig.app().settings().setValue("calmEffects", calm);
    rig.openRunningGame();
    FrameRecorder frames(rig.h());

    // The player's rocket, then tiles turned at 25 ms a half turn as fast as the game lets a
    // finger: two at a time, again as soon as they have turned back.
    rig.comm().onUpdateTiles.emit(update(kMe, 2, 1, 2, 2));
    frames.record(300);
    for (int attempt = 0; attempt < 6; ++attempt) {
      for (auto [r, c] : {std::pair{1, 1}, std::pair{4, 4}})
        if (rig.h().hasId("cover_" + std::to_string(r) + "_" + std::to_string(c)))
          rig.h().tapId("cover_" + std::to_string(r) + "_" + std::to_string(c));
      frames.record(600);
    }
    // An opponent's dynamite: the fuse, the explosion and five flames on this board.
    rig.comm().onUpdateTiles.emit(update(kOther, 3, 1, 3, 2));
    frames.record(3000);
    // The player's lamps: the whole board shown again and the beams.
    rig.comm().onUpdateTiles.emit(update(kMe, 3, 3, 3, 4));
    frames.record(3000);

    EXPECT_GT(frames.frames(), 300u);
    EXPECT_GT(frames.widestRange(), 2 * kSwing);
    EXPECT_LE(frames.mostFlashesPerSecond(), kMostFlashesPerSecond);
  }
}

}  // namespace
}  // namespace quarrimo::testing
