#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "engine/display/find.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "engine/display/text.hpp"
#include "engine/render/renderer.hpp"

namespace engine {
namespace {

struct Backend {
  const char* name;
  bool software;
};

std::ostream& operator<<(std::ostream& os, const Backend& b) { return os << b.name; }

class RenderTest : public ::testing::TestWithParam<Backend> {
 protected:
  std::unique_ptr<Video> open(int w, int h) {
    VideoConfig vc;
    vc.headless = true;
    vc.windowWidth = w;
    vc.windowHeight = h;
    vc.forceSoftware = GetParam().software;
    std::string error;
    auto video = Video::open(vc, &error);
    EXPECT_TRUE(video) << error;
    return video;
  }
  std::string assets() { return std::string(QUARRIMO_SOURCE_DIR) + "/assets"; }
};

// Colour of the pixel under a logical point.
FramePixels::Color at(const FramePixels& px, const Letterbox& lb, double x, double y) {
  Point p = lb.toWindow(x, y);
  return px.at(static_cast<int>(p.x), static_cast<int>(p.y));
}

#define EXPECT_RGB(c, R, G, B, tol) \
  do {                              \
    auto cc = (c);                  \
    EXPECT_NEAR(cc.r, R, tol);      \
    EXPECT_NEAR(cc.g, G, tol);      \
    EXPECT_NEAR(cc.b, B, tol);      \
  } while (0)

TEST_P(RenderTest, DrawsColoursClipsAndAlphaWhereTheTreeSays) {
  auto video = open(640, 960);
  ASSERT_TRUE(video);
  Renderer renderer(*video, {assets(), ""});
  auto root = Group::make();

  auto red = Rect::make(100, 50);
  red->fill = Color::rgb255(255, 0, 0);
  red->x = 10;
  red->y = 10;
  root->insert(red);

  // A 100 x 100 blue square in a group clipped to its top-left 50 x 50.
  auto clipped = Group::make();
  clipped->x = 200;
  clipped->y = 10;
  clipped->setClip(Bounds::ofSize(0, 0, 50, 50));
  auto blue = Rect::make(100, 100);
  blue->fill = Color::rgb255(0, 0, 255);
  clipped->insert(blue);
  // A nested clip narrows the outer one: the yellow strip shows only where both allow.
  auto inner = Group::make();
  inner->setClip(Bounds::ofSize(0, 40, 200, 30));
  auto yellow = Rect::make(100, 100);
  yellow->fill = Color::rgb255(255, 255, 0);
  inner->insert(yellow);
  clipped->insert(inner);
  root->insert(clipped);

  // Alpha multiplies down the tree: 0.5 * 0.5 of white over black.
  auto faded = Group::make();
  faded->alpha = 0.5;
  faded->y = 100;
  auto white = Rect::make(50, 50);
  white->alpha = 0.5;
  faded->insert(white);
  auto half = Rect::make(50, 50);
  half->x = 60;
  faded->insert(half);
  root->insert(faded);

  // Invisible objects draw nothing.
  auto hidden = Rect::make(50, 50);
  hidden->x = 150;
  hidden->y = 100;
  hidden->isVisible = false;
  root->insert(hidden);

  // A rounded box with a stroke: round corners, stroke on the edge, fill inside.
  auto box = RoundedRect::make(100, 60, 20);
  box->x = 10;
  box->y = 200;
  box->fill = Color::rgb255(0, 255, 0);
  box->stroke = Color::rgb255(255, 0, 255);
  box->strokeWidth = 4;
  root->insert(box);

  // Rotated by 90 degrees about its centre: a tall bar where a wide one was.
  auto bar = Rect::make(80, 10);
  bar->setReferencePoint(ReferencePoint::Center);
  bar->x = 250;
  bar->y = 250;
  bar->rotation = 90;
  bar->fill = Color::rgb255(0, 255, 255);
  root->insert(bar);

  renderer.draw(*root);
  FramePixels px;
  std::string error;
  ASSERT_TRUE(video->readPixels(px, &error)) << error;
  if (const char* dir = std::getenv("RENDER_TEST_OUTPUT")) {
    writePng(px, std::string(dir) + "/tree-" + GetParam().name + ".png", nullptr);
  }
  ASSERT_EQ(px.width, 640);
  ASSERT_EQ(px.height, 960);
  const Letterbox& lb = renderer.letterbox();

  EXPECT_RGB(at(px, lb, 60, 35), 255, 0, 0, 2);
  EXPECT_RGB(at(px, lb, 5, 5), 0, 0, 0, 2);       // outside everything
  EXPECT_RGB(at(px, lb, 112, 35), 0, 0, 0, 2);    // just right of the red rect
  EXPECT_RGB(at(px, lb, 220, 20), 0, 0, 255, 2);  // inside the clip
  EXPECT_RGB(at(px, lb, 270, 20), 0, 0, 0, 2);    // clipped away
  EXPECT_RGB(at(px, lb, 220, 80), 0, 0, 0, 2);
  EXPECT_RGB(at(px, lb, 220, 55), 255, 255, 0, 2);  // both clips allow
  EXPECT_RGB(at(px, lb, 220, 65), 0, 0, 0, 2);      // the outer clip ends at 60
  EXPECT_RGB(at(px, lb, 25, 125), 64, 64, 64, 3);
  EXPECT_RGB(at(px, lb, 85, 125), 128, 128, 128, 3);
  EXPECT_RGB(at(px, lb, 175, 125), 0, 0, 0, 2);

  EXPECT_RGB(at(px, lb, 60, 230), 0, 255, 0, 2);    // fill
  EXPECT_RGB(at(px, lb, 60, 200), 255, 0, 255, 2);  // stroke on the top edge
  EXPECT_RGB(at(px, lb, 10, 230), 255, 0, 255, 2);  // and the left one
  EXPECT_RGB(at(px, lb, 11, 201), 0, 0, 0, 2);      // the corner is round
  EXPECT_RGB(at(px, lb, 60, 213), 0, 255, 0, 2);
  // Along the rounded corner's arc every pixel of the ring is stroke-coloured: no notches.
  for (int deg = 0; deg <= 90; deg += 5) {
    const double r = deg * M_PI / 180;
    const double cx = 30 - 20 * std::cos(r), cy = 220 - 20 * std::sin(r);
    SCOPED_TRACE("corner arc at " + std::to_string(deg) + " degrees");
    EXPECT_RGB(at(px, lb, cx, cy), 255, 0, 255, 40);
  }

  EXPECT_RGB(at(px, lb, 250, 280), 0, 255, 255, 2);  // the turned bar reaches down
  EXPECT_RGB(at(px, lb, 280, 250), 0, 0, 0, 2);      // and no longer sideways
}

TEST_P(RenderTest, MissingImageIsAMagentaBoxAndTextIsDrawnInsideItsBounds) {
  auto video = open(640, 960);
  ASSERT_TRUE(video);
  std::vector<std::string> logged;
  Log log([&](std::string_view line) { logged.emplace_back(line); });
  Renderer renderer(*video, {assets(), std::string(QUARRIMO_SOURCE_DIR) + "/config/fonts.json"}, &log);
  auto root = Group::make();
  auto missing = Image::make("images/does-not-exist.png", 40, 40);
  missing->x = 10;
  missing->y = 10;
  root->insert(missing);

  renderer.textures().registerSvg("mem:disc",
                                  "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                                  "<circle cx='5' cy='5' r='5' fill='#ff8000'/></svg>");
  auto disc = Image::make("mem:disc", 40, 40);
  disc->x = 100;
  disc->y = 10;
  root->insert(disc);

  // SVG text can be the image's path itself.
  auto inlined = Image::make(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
      "<rect width='10' height='10' fill='#00c040'/></svg>",
      40, 40);
  inlined->x = 160;
  inlined->y = 10;
  root->insert(inlined);

  auto text = Text::make("MMMM", "HoboStd", 30, renderer.fontMetrics());
  text->color = Color::white();
  text->x = 10;
  text->y = 100;
  root->insert(text);

  for (int i = 0; i < 2; ++i) renderer.draw(*root);  // a second frame must not log again
  FramePixels px;
  std::string error;
  ASSERT_TRUE(video->readPixels(px, &error)) << error;
  const Letterbox& lb = renderer.letterbox();
  EXPECT_RGB(at(px, lb, 14, 30), 255, 0, 255, 2);
  EXPECT_RGB(at(px, lb, 120, 30), 255, 128, 0, 6);  // the SVG disc's centre
  EXPECT_RGB(at(px, lb, 101, 11), 0, 0, 0, 6);      // outside the disc
  EXPECT_RGB(at(px, lb, 180, 30), 0, 192, 64, 6);
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& l) { return l.find("does-not-exist") != std::string::npos; }),
            1);

  // Text: bright pixels inside its box, none right of it.
  const Bounds b = text->contentBounds();
  EXPECT_GT(b.width(), 40);
  int inside = 0, outside = 0;
  for (int y = 0; y < px.height; ++y) {
    for (int x = 0; x < px.width; ++x) {
      Point l = lb.toLogical(x + 0.5, y + 0.5);
      if (px.at(x, y).r < 128) continue;
      if (b.contains(l))
        ++inside;
      else if (l.y > 90 && l.y < 160)
        ++outside;
    }
  }
  EXPECT_GT(inside, 200);
  EXPECT_EQ(outside, 0);
}

TEST_P(RenderTest, TapsLandOnWhatIsDrawnAtAnyWindowSize) {
  const int sizes[][2] = {{640, 960}, {1000, 960}, {333, 777}, {900, 600}};
  for (auto& s : sizes) {
    auto video = open(s[0], s[1]);
    ASSERT_TRUE(video);
    Renderer renderer(*video, {assets(), ""});
    auto root = Group::make();
    // Background art larger than the screen shows in the bars.
    auto bg = Rect::make(380, 570);
    bg->fill = Color::rgb255(0, 0, 80);
    bg->x = -30;
    bg->y = -45;
    root->insert(bg);
    auto target = Rect::make(20, 20);
    target->id = "target";
    target->fill = Color::rgb255(0, 255, 0);
    target->x = 250;
    target->y = 400;
    root->insert(target);
    renderer.draw(*root);
    FramePixels px;
    ASSERT_TRUE(video->readPixels(px, nullptr));
    if (const char* dir = std::getenv("RENDER_TEST_OUTPUT")) {
      writePng(px,
               std::string(dir) + "/taps-" + std::to_string(s[0]) + "x" + std::to_string(s[1]) + "-" + GetParam().name +
                   ".png",
               nullptr);
    }
    const Letterbox& lb = renderer.letterbox();

    // Every green pixel maps back onto the target.
    int green = 0;
    for (int y = 0; y < px.height; ++y) {
      for (int x = 0; x < px.width; ++x) {
        auto c = px.at(x, y);
        if (c.g < 200 || c.r > 50) continue;
        ++green;
        Point l = lb.toLogical(x + 0.5, y + 0.5);
        auto hit = topmostHit(root, l);
        ASSERT_TRUE(hit) << s[0] << "x" << s[1] << " pixel " << x << "," << y;
        EXPECT_EQ(hit->id, "target") << s[0] << "x" << s[1] << " pixel " << x << "," << y;
      }
    }
    EXPECT_NEAR(green, 400 * lb.scale * lb.scale, 60 * lb.scale + 10) << s[0] << "x" << s[1];
    // What lies beyond the screen shows in the bars: the background art up to its edge,
    // and nothing past it.
    auto inWindow = [&](double x, double y) {
      Point p = lb.toWindow(x, y);
      return p.x >= 0 && p.y >= 0 && p.x < px.width && p.y < px.height;
    };
    const double onArt[][2] = {{-25, 240}, {345, 240}, {160, -40}, {160, 520}};
    const double pastArt[][2] = {{-35, 240}, {355, 240}, {160, -50}, {160, 530}};
    int barsSeen = 0;
    for (auto& p : onArt) {
      if (!inWindow(p[0], p[1])) continue;
      ++barsSeen;
      EXPECT_RGB(at(px, lb, p[0], p[1]), 0, 0, 80, 2);
    }
    for (auto& p : pastArt) {
      if (inWindow(p[0], p[1])) EXPECT_RGB(at(px, lb, p[0], p[1]), 0, 0, 0, 2);
    }
    if (s[0] * 3 != s[1] * 2) EXPECT_GE(barsSeen, 2) << s[0] << "x" << s[1];
  }
}

TEST_P(RenderTest, LoadsTheTwinOnDenseScreensOnly) {
  auto video = open(640, 960);
  ASSERT_TRUE(video);
  Renderer renderer(*video, {assets(), ""});
  // images/Ruby.png is 52 x 52; its twin 104 x 104.
  const Texture* dense = renderer.textures().get("images/Ruby.png", 2.0);
  ASSERT_TRUE(dense);
  EXPECT_EQ(dense->width, 104);
  EXPECT_DOUBLE_EQ(dense->density, 2);
  const Texture* plain = renderer.textures().get("images/Ruby.png", 1.0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 52);
  EXPECT_DOUBLE_EQ(plain->density, 1);
  EXPECT_EQ(renderer.textures().get("images/none-such.png", 2.0), nullptr);
}

TEST_P(RenderTest, SpriteShowsItsCurrentFrameOfTheSheet) {
  auto video = open(640, 960);
  ASSERT_TRUE(video);
  Renderer renderer(*video, {assets(), ""});
  // Three 10 x 10 frames side by side: red, green, blue.
  renderer.textures().registerSvg("mem:sheet",
                                  "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='10'>"
                                  "<rect x='0' width='10' height='10' fill='#ff0000'/>"
                                  "<rect x='10' width='10' height='10' fill='#00ff00'/>"
                                  "<rect x='20' width='10' height='10' fill='#0000ff'/></svg>");
  auto sprite = Sprite::make(SpriteSheet::make("mem:sheet", 10, 10, 3));
  sprite->xScale = sprite->yScale = 4;  // 40 x 40 points
  auto root = Group::make();
  root->insert(sprite);
  const int expected[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int f = 1; f <= 3; ++f) {
    sprite->setFrame(f);
    renderer.draw(*root);
    FramePixels px;
    ASSERT_TRUE(video->readPixels(px, nullptr));
    SCOPED_TRACE("frame " + std::to_string(f));
    EXPECT_RGB(at(px, renderer.letterbox(), 20, 20), expected[f - 1][0], expected[f - 1][1], expected[f - 1][2], 8);
  }
}

// A window resized by the user is letterboxed anew from the next frame.
TEST_P(RenderTest, FollowsTheWindowWhenItIsResized) {
  auto video = open(640, 960);
  ASSERT_TRUE(video);
  if (!video->window()) GTEST_SKIP() << "no window under the surface fallback";
  Renderer renderer(*video, {assets(), ""});
  auto root = Group::make();
  auto sq = Rect::make(320, 480);
  sq->fill = Color::rgb255(255, 0, 0);
  root->insert(sq);
  renderer.draw(*root);
  EXPECT_DOUBLE_EQ(renderer.letterbox().scale, 2);
  SDL_SetWindowSize(video->window(), 800, 480);
  renderer.draw(*root);
  const Letterbox& lb = renderer.letterbox();
  EXPECT_EQ(lb.windowWidth, 800);
  EXPECT_DOUBLE_EQ(lb.scale, 1);
  EXPECT_DOUBLE_EQ(lb.offsetX, 240);
  FramePixels px;
  ASSERT_TRUE(video->readPixels(px, nullptr));
  ASSERT_EQ(px.width, 800);
  EXPECT_RGB(px.at(400, 240), 255, 0, 0, 2);
  EXPECT_RGB(px.at(100, 240), 0, 0, 0, 2);  // the bar
}

// Filling the atlas in the middle of a frame wipes it; what was drawn before and after the
// wipe still shows, and the next frames draw the same.
TEST_P(RenderTest, AtlasWipedMidFrameLosesNothing) {
  auto video = open(640, 960);
  ASSERT_TRUE(video);
  Renderer renderer(*video, {assets(), std::string(QUARRIMO_SOURCE_DIR) + "/config/fonts.json"});
  auto root = Group::make();
  auto before = RoundedRect::make(60, 30, 8);
  before->fill = Color::rgb255(255, 0, 0);
  before->x = 10;
  before->y = 10;
  root->insert(before);
  // Big lines, more than the atlas holds, drawn off screen.
  for (int i = 0; i < 200; ++i) {
    auto t = Text::make("W" + std::to_string(i), "Helvetica", 60, renderer.fontMetrics());
    t->x = 400;
    t->y = 10;
    root->insert(t);
  }
  auto after = RoundedRect::make(60, 30, 8);
  after->fill = Color::rgb255(0, 0, 255);
  after->x = 10;
  after->y = 100;
  root->insert(after);
  auto label = Text::make("IIIIIIII", "Helvetica", 30, renderer.fontMetrics());
  label->color = Color::rgb255(0, 255, 0);
  label->x = 10;
  label->y = 200;
  root->insert(label);

  for (int frame = 0; frame < 3; ++frame) {
    renderer.draw(*root);
    FramePixels px;
    ASSERT_TRUE(video->readPixels(px, nullptr));
    const Letterbox& lb = renderer.letterbox();
    SCOPED_TRACE("frame " + std::to_string(frame));
    EXPECT_RGB(at(px, lb, 40, 25), 255, 0, 0, 2);
    EXPECT_RGB(at(px, lb, 40, 115), 0, 0, 255, 2);
    int green = 0;
    for (int y = 400; y < 480; ++y)
      for (int x = 20; x < 300; ++x)
        if (px.at(x, y).g > 200 && px.at(x, y).r < 60) ++green;
    EXPECT_GT(green, 300);
  }
  EXPECT_GE(renderer.atlas().wipes(), 1);
}

// Textures are made in a pass before the drawing; both passes must ask for the same line and
// box, or every frame makes them again (and the caches fill with twins).
TEST_P(RenderTest, SteadyFramesMakeNoPicturesAgain) {
  auto video = open(640, 960);
  ASSERT_TRUE(video);
  Renderer renderer(*video, {assets(), std::string(QUARRIMO_SOURCE_DIR) + "/config/fonts.json"});
  auto root = Group::make();
  auto plain = Text::make("plain line", "Helvetica", 16, renderer.fontMetrics());
  root->insert(plain);
  auto scaled = Group::make();  // a density between the snapped steps
  scaled->xScale = scaled->yScale = 1.37;
  scaled->y = 100;
  root->insert(scaled);
  auto wrapped = Text::make("two lines of text here", "Helvetica", 16, renderer.fontMetrics());
  wrapped->setWrapWidth(90);
  scaled->insert(wrapped);
  auto box = RoundedRect::make(80, 30, 6);
  box->strokeWidth = 2;
  box->y = 40;
  scaled->insert(box);
  auto hidden = Text::make("shown later", "Helvetica", 16, renderer.fontMetrics());
  hidden->y = 300;
  hidden->isVisible = false;
  root->insert(hidden);

  renderer.draw(*root);
  const uint64_t lines = renderer.texts().rendered();
  EXPECT_EQ(lines, 1 + wrapped->lines().size());
  EXPECT_GE(wrapped->lines().size(), 2u);
  EXPECT_EQ(renderer.shapes().size(), 1u);
  renderer.draw(*root);
  EXPECT_EQ(renderer.texts().rendered(), lines);
  EXPECT_EQ(renderer.shapes().size(), 1u);
  hidden->isVisible = true;
  renderer.draw(*root);
  renderer.draw(*root);
  EXPECT_EQ(renderer.texts().rendered(), lines + 1);
  EXPECT_EQ(renderer.texts().size(), lines + 1);
}

// A file of this test process in the temporary folder (tests run side by side).
std::string tempFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("render_test_" + std::to_string(::getpid()) + "_" + name)).string();
}

// A PNG of one colour, w x h pixels; alpha 0 at one pixel when `hole`.
std::string writeFlatPng(const std::string& name, int w, int h, FramePixels::Color c, bool hole = false) {
  FramePixels px{w, h, {}};
  for (int i = 0; i < w * h; ++i) px.rgba.insert(px.rgba.end(), {c.r, c.g, c.b, c.a});
  if (hole) px.rgba[3] = 0;
  const std::string path = tempFile(name);
  std::string error;
  EXPECT_TRUE(writePng(px, path, &error)) << error;
  return path;
}

// What lies beneath an opaque picture over the whole window is left out, and only then: the
// frame shows the same as when everything is drawn.
TEST_P(RenderTest, OnlyWhatAnOpaquePictureOverTheWholeWindowHidesIsLeftOut) {
  auto video = open(640, 960);
  ASSERT_TRUE(video);
  const std::string blue = writeFlatPng("blue.png", 640, 960, {0, 0, 255, 255});
  const std::string holed = writeFlatPng("holed.png", 640, 960, {0, 0, 255, 255}, true);
  struct Case {
    const char* name;
    std::string image;  // empty: an opaque blue Rect
    double width, alpha;
    std::optional<Bounds> clip;  // of a group around the cover
    int hidden;
    FramePixels::Color probe;  // at (300, 470), in the cover's corner; alpha unused
  };
  const Case cases[] = {
      {"opaque picture", blue, 320, 1, std::nullopt, 1, {0, 0, 255, 255}},
      {"opaque rectangle", "", 320, 1, std::nullopt, 1, {0, 0, 255, 255}},
      {"clip that keeps the whole window", blue, 320, 1, Bounds{-10, -10, 330, 490}, 1, {0, 0, 255, 255}},
      {"half transparent", blue, 320, 0.5, std::nullopt, 0, {128, 0, 128, 255}},
      {"one pixel see-through", holed, 320, 1, std::nullopt, 0, {0, 0, 255, 255}},
      {"short of the right edge", blue, 290, 1, std::nullopt, 0, {255, 0, 0, 255}},
      {"clipped to the top half", blue, 320, 1, Bounds{0, 0, 320, 240}, 0, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer(*video, {assets(), ""});
    auto root = Group::make();
    auto red = Rect::make(320, 480);
    red->fill = Color::rgb255(255, 0, 0);
    root->insert(red);
    auto holder = Group::make();
    if (c.clip) holder->setClip(*c.clip);
    root->insert(holder);
    Ref<DisplayObject> cover;
    if (c.image.empty()) {
      auto r = Rect::make(c.width, 480);
      r->fill = Color::rgb255(0, 0, 255);
      cover = r;
    } else {
      cover = Image::make(c.image, c.width, 480);
    }
    cover->alpha = c.alpha;
    holder->insert(cover);
    auto green = Rect::make(20, 20);
    green->fill = Color::rgb255(0, 255, 0);
    green->x = 10;
    green->y = 10;
    root->insert(green);

    renderer.draw(*root);
    EXPECT_EQ(renderer.lastFrame().hidden, c.hidden);
    FramePixels px;
    ASSERT_TRUE(video->readPixels(px, nullptr));
    const Letterbox& lb = renderer.letterbox();
    EXPECT_RGB(at(px, lb, 300, 470), c.probe.r, c.probe.g, c.probe.b, 2);
    EXPECT_RGB(at(px, lb, 20, 20), 0, 255, 0, 2);                 // drawn after the cover: always shows
    if (c.image == holed) EXPECT_RGB(px.at(0, 0), 255, 0, 0, 2);  // red through the hole
  }
  std::filesystem::remove(blue);
  std::filesystem::remove(holed);
}

// A backdrop is not drawn where an opaque picture drawn later covers it, and only there: its
// corners, what its group's clip keeps out, a translucent one or one drawn before the backdrop
// leave it whole.
TEST_P(RenderTest, ABackdropIsLeftOutOnlyUnderOpaquePicturesDrawnOverIt) {
  auto video = open(640, 960);
  ASSERT_TRUE(video);
  const std::string blue = writeFlatPng("backdrop.png", 640, 960, {0, 0, 255, 255});
  using C = FramePixels::Color;
  struct Probe {
    double x, y;
    C color;
  };
  struct Case {
    const char* name;
    double radius, alpha;
    std::optional<Bounds> clip;  // of a group around the red box
    bool beforeBackdrop;
    bool leftOut;  // some of the backdrop
    std::vector<Probe> probes;
  };
  const C red{255, 0, 0, 255}, backdrop{0, 0, 255, 255};
  const Case cases[] = {
      {"opaque rectangle",
       0,
       1,
       std::nullopt,
       false,
       true,
       {{150, 150, red}, {98, 150, backdrop}, {150, 202, backdrop}}},
      {"rounded box", 20, 1, std::nullopt, false, true, {{150, 150, red}, {101, 101, backdrop}, {199, 199, backdrop}}},
      {"clipped by its group", 0, 1, Bounds{100, 100, 150, 200}, false, true, {{120, 150, red}, {170, 150, backdrop}}},
      {"translucent", 0, 0.5, std::nullopt, false, false, {{150, 150, {128, 0, 128, 255}}}},
      {"drawn before the backdrop", 0, 1, std::nullopt, true, false, {{150, 150, backdrop}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer(*video, {assets(), ""});
    auto root = Group::make();
    auto image = Image::make(blue, 320, 480);
    auto box = c.radius > 0 ? RoundedRect::make(100, 100, c.radius) : Rect::make(100, 100);
    box->fill = Color::rgb255(255, 0, 0);
    box->x = box->y = 100;
    box->alpha = c.alpha;
    auto holder = Group::make();
    if (c.clip) holder->setClip(*c.clip);
    holder->insert(box);
    if (c.beforeBackdrop) root->insert(holder);
    root->insert(image);
    if (!c.beforeBackdrop) root->insert(holder);

    renderer.draw(*root);
    EXPECT_EQ(renderer.lastFrame().pixelsLeftOut > 0, c.leftOut) << renderer.lastFrame().pixelsLeftOut;
    FramePixels px;
    ASSERT_TRUE(video->readPixels(px, nullptr));
    const Letterbox& lb = renderer.letterbox();
    for (const Probe& p : c.probes) {
      SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
      EXPECT_RGB(at(px, lb, p.x, p.y), p.color.r, p.color.g, p.color.b, 2);
    }
  }
  std::filesystem::remove(blue);
}

// A picture that lands texel for pixel on the pixel grid is drawn sharp; one between pixels
// or scaled is still filtered (SDL's software renderer filters only what it scales).
TEST_P(RenderTest, PicturesOffThePixelGridAreStillFiltered) {
  auto video = open(640, 960);
  ASSERT_TRUE(video);
  FramePixels halves{8, 8, {}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) halves.rgba.insert(halves.rgba.end(), {uint8_t(x < 4 ? 0 : 255), 0, 0, 255});
  const std::string path = tempFile("halves.png");
  ASSERT_TRUE(writePng(halves, path, nullptr));
  struct Case {
    const char* name;
    double x, size;        // points; the window has 2 pixels a point
    bool blended;          // some pixel between black and red
    bool softwareBlended;  // the same under the software renderer
  };
  const Case cases[] = {
      {"on the grid, texel for pixel", 10, 4, false, false},
      {"a quarter point off the grid", 10.25, 4, true, false},
      {"scaled up", 10, 8, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer(*video, {assets(), ""});
    auto root = Group::make();
    auto image = Image::make(path, c.size, c.size);
    image->x = c.x;
    image->y = 10;
    root->insert(image);
    renderer.draw(*root);
    FramePixels px;
    ASSERT_TRUE(video->readPixels(px, nullptr));
    int between = 0, red = 0;
    for (int x = 0; x < 60; ++x) {
      const int r = px.at(x, 24).r;
      if (r > 20 && r < 235) ++between;
      if (r >= 235) ++red;
    }
    EXPECT_GT(red, 0);
    EXPECT_EQ(between > 0, GetParam().software ? c.softwareBlended : c.blended) << between << " pixels between";
  }
  std::filesystem::remove(path);
}

// The lines of a list scrolled from end to end come and go; the atlas takes back the space of
// those dropped instead of filling up and being wiped.
TEST_P(RenderTest, LinesThatComeAndGoReuseTheAtlas) {
  auto video = open(640, 960);
  ASSERT_TRUE(video);
  Renderer renderer(*video, {assets(), std::string(QUARRIMO_SOURCE_DIR) + "/config/fonts.json"});
  TextCache& texts = renderer.texts();
  Atlas& atlas = renderer.atlas();
  if (!atlas.valid()) GTEST_SKIP() << "no atlas";
  // Up to about 380 x 115 pixels a line: some 85 fit in the atlas at once; 600 pass through it.
  for (int frame = 0; frame < 1200; ++frame) {
    const Texture* line = texts.line("Helvetica", 100, "WW " + std::to_string(frame / 2));
    ASSERT_TRUE(line);
    ASSERT_EQ(line->texture, atlas.white().texture) << "line " << frame / 2 << " not in the atlas";
    texts.endFrame(10);
    atlas.endFrame();
  }
  EXPECT_EQ(atlas.wipes(), 0);
  EXPECT_LT(texts.size(), 60u);
}

INSTANTIATE_TEST_SUITE_P(Backends, RenderTest,
                         ::testing::Values(Backend{"offscreen", false}, Backend{"software", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
