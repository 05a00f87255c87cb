/*
 * Walks the display tree twice per frame in the same order: prepareObject makes the textures and
 * records which window pixels opaque pictures cover, then drawObject sends the drawing to the
 * canvas. Both walks number the pictures through picture_, so firstShown_ and covers_ from the
 * first can tell the second what to leave out. That holds only while both skip the same objects
 * and count the same ones. The texture helpers are shared by both walks too, so that drawing asks
 * the caches for exactly what was prepared.
 */
#include "engine/render/renderer.hpp"

#include <algorithm>
#include <cmath>

#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "engine/display/text.hpp"

namespace engine {
namespace {

Rgba tinted(const Color& c, double alpha) { return {c.r, c.g, c.b, static_cast<float>(c.a * alpha)}; }

// Texts and boxes under a tween of their scale would otherwise be rasterised anew at every
// size they pass through; their density is snapped to steps of about 10% and the texture is
// stretched to fit. Unscaled ones keep the window's exact density.
double snappedDensity(double density, double windowScale) {
  // A density of zero or less has no logarithm and is returned as it is. Otherwise the result is a
  // whole power of 1.1: at window scale 2, density 2.5 is 9.6 steps, rounded to 10, which gives
  // about 2.59.
  if (density <= 0 || std::abs(density / windowScale - 1) < 0.01) return density;
  const double step = std::log(1.1);
  return std::exp(std::round(std::log(density) / step) * step);
}

}  // namespace

// Lines are broken with the same font measure that gives their widths, so a wrapped line and its
// reported width agree. The width is that of the widest line.
TextMetrics SdlFontMetrics::measure(const std::string& fontName, double size, const std::string& text,
                                    double wrapWidth) const {
  TextMetrics m;
  m.lines =
      breakLines(text, wrapWidth, [&](const std::string& line) { return fonts_->measure(fontName, size, line).width; });
  m.lineHeight = fonts_->lineHeight(fontName, size);
  for (const std::string& line : m.lines) {
    m.width = std::max(m.width, line.empty() ? 0.0 : fonts_->measure(fontName, size, line).width);
  }
  // Counting at least one line keeps the height of an empty text at one line rather than zero.
  m.height = m.lineHeight * std::max<size_t>(m.lines.size(), 1);
  return m;
}

// Members are initialised in the order the class declares them, and this list relies on it: fonts_
// exists before metrics_ and texts_ take it, and atlas_ before the caches get its address. The
// config parameter has been moved from by then, so later initialisers read config_.
Renderer::Renderer(Video& video, RendererConfig config, const Log* log)
    : video_(video),
      config_(std::move(config)),
      log_(log),
      fonts_(std::make_shared<FontLibrary>(log)),
      metrics_(std::make_shared<SdlFontMetrics>(fonts_)),
      atlas_(video.renderer()),
      textures_(video.renderer(), config_.assetsFolder, log, &atlas_),
      texts_(video.renderer(), *fonts_, &atlas_),
      shapes_(video.renderer(), &atlas_),
      letterbox_(video.letterbox()),
      canvas_(video.renderer(), letterbox_) {
  if (!config_.fontsFile.empty()) fonts_->loadMap(config_.fontsFile, config_.assetsFolder);
  // Whatever was gathered for the atlas's old contents is drawn before they are overwritten.
  atlas_.setBeforeWipe([this] { canvas_.flush(); });
  if (atlas_.valid()) canvas_.setWhite(&atlas_.white());
}

Renderer::~Renderer() = default;

// The letterbox is refreshed and handed to the canvas before the prepare walk, because that walk
// already uses the canvas's transform and pixel scale to choose texture sizes and window
// rectangles.
void Renderer::draw(const DisplayObject& root) {
  letterbox_ = video_.letterbox();
  canvas_.begin(letterbox_);
  stats_ = {};
  // Pictures new to this frame go into the atlas before anything is drawn: writing into a
  // texture that this frame's queued draws sample makes the GPU finish those first (a stall
  // of tens of milliseconds under Mesa). A wipe meanwhile left the pictures packed before it
  // stale, so then once more.
  const int wipes = atlas_.wipes();
  // Everything the walk gathers is reset here, so a second run neither doubles covers_ nor
  // continues the old numbering.
  auto prepare = [&] {
    picture_ = firstShown_ = 0;
    clip_ = {0, 0, letterbox_.windowWidth, letterbox_.windowHeight};
    covers_.clear();
    prepareObject(root, Affine{}, 1.0);
  };
  prepare();
  if (atlas_.wipes() != wipes) prepare();
  // Pictures are numbered from 0, so the first shown one's number is also the count of those
  // hidden: if picture 5 covers the window, pictures 0 to 4 are left out.
  stats_.hidden = firstShown_;
  // The drawing walk must number from 0 again to match the numbers stored in covers_ and
  // firstShown_.
  picture_ = 0;
  canvas_.clear(config_.background);
  drawObject(canvas_, root, Affine{}, 1.0);
  canvas_.flush();
  // The counters are read after the flush, since queued drawing may only become draw calls there;
  // the caches end their frame after it too, when nothing queued still needs their textures.
  stats_.drawCalls = canvas_.drawCalls();
  stats_.pixelsLeftOut = canvas_.pixelsLeftOut();
  texts_.endFrame();
  shapes_.endFrame();
  atlas_.endFrame();
}

// The early returns mirror those of drawObject. A test added to one walk but not the other would
// shift the picture numbers, and the wrong pictures would be left out.
void Renderer::prepareObject(const DisplayObject& obj, const Affine& parent, double alpha) {
  if (!obj.isVisible) return;
  // Each object's alpha is clamped before it is multiplied in, so a child can't be more opaque
  // than its parent: 0.5 inside 0.5 gives 0.25.
  alpha *= std::clamp(obj.alpha, 0.0, 1.0);
  if (alpha <= 0) return;
  const Affine m = parent * obj.localTransform();
  switch (obj.kind()) {
    case DisplayKind::Group: {
      const auto& group = static_cast<const Group&>(obj);
      if (group.clip() && group.clip()->empty()) return;
      const PixelRect outer = clip_;
      // A nested clip can only narrow the one around it, and the outer clip is put back after the
      // children so that the group's siblings aren't cut by it.
      if (group.clip()) clip_ = clip_ & clipRect(m, *group.clip());
      for (const auto& child : group.children()) {
        if (child) prepareObject(*child, m, alpha);
      }
      clip_ = outer;
      return;
    }
    default:
      break;
  }
  // Textures are made even for pictures that turn out hidden, as a later picture that covers them
  // hasn't been visited yet.
  prepareTextures(obj, m);
  const int picture = picture_++;
  const PixelRect window{0, 0, letterbox_.windowWidth, letterbox_.windowHeight};
  // The clip must hold the whole window, or a covering picture would be cut short of the edges.
  // Later pictures overwrite the number, so the last covering one wins.
  if (clip_.contains(window) && coversWindow(obj, m, alpha)) firstShown_ = picture;
  scratchRects_.clear();
  opaqueRects(obj, m, alpha, scratchRects_);
  for (const PixelRect& r : scratchRects_) {
    // Small ones would cut big pictures into slivers for little gain.
    const PixelRect shown = r & clip_;
    // The clipped part is what counts: a large picture of which only 100x40 pixels (4000, below
    // 4096) show through its clip is not recorded.
    if (shown.area() >= 64 * 64) covers_.push_back({picture, shown});
  }
}

// Errs on the side of reporting too little: a missing rectangle costs only some extra drawing,
// while one too large would leave a hole in a picture beneath.
void Renderer::opaqueRects(const DisplayObject& obj, const Affine& m, double alpha, std::vector<PixelRect>& out) {
  // Opacity is judged as an 8-bit value: 0.999 rounds to 255 and counts as opaque, 0.997 rounds to
  // 254 and doesn't.
  if (std::lround(std::clamp(alpha, 0.0, 1.0) * 255) < 255) return;
  const Affine full = canvas_.screenTransform() * m;
  // With b or c set the object is rotated or skewed, and its edges no longer follow the window's
  // pixel rows and columns.
  if (full.b != 0 || full.c != 0) return;
  // The pixels wholly inside a rectangle of window coordinates, less `inset` on every side
  // (for antialiased and filtered edges).
  auto inside = [&](double x0, double y0, double x1, double y1, int inset) {
    // A mirrored object swaps its corners, hence the min and max. Rounding goes inwards: an edge
    // pair at 10.2 and 20.7 gives 11 to 20, leaving out the partly covered pixels.
    const Point p = full.apply(Point{x0, y0}), q = full.apply(Point{x1, y1});
    return PixelRect{static_cast<int>(std::ceil(std::min(p.x, q.x))) + inset,
                     static_cast<int>(std::ceil(std::min(p.y, q.y))) + inset,
                     static_cast<int>(std::floor(std::max(p.x, q.x))) - inset,
                     static_cast<int>(std::floor(std::max(p.y, q.y))) - inset};
  };
  switch (obj.kind()) {
    case DisplayKind::Rect:
    case DisplayKind::RoundedRect: {
      const auto& rect = static_cast<const Rect&>(obj);
      // The fill has an alpha of its own; a translucent fill hides nothing even in a fully opaque
      // object.
      if (std::lround(std::clamp(double(rect.fill.a) * alpha, 0.0, 1.0) * 255) < 255) return;
      const Bounds b = rect.localBounds();
      // The radius is limited to half the shorter side, otherwise the arms of the cross below
      // would turn inside out.
      const double r =
          obj.kind() == DisplayKind::RoundedRect
              ? std::clamp(static_cast<const RoundedRect&>(obj).cornerRadius, 0.0, std::min(b.width(), b.height()) / 2)
              : 0;
      if (r <= 0) {
        out.push_back(inside(b.xMin, b.yMin, b.xMax, b.yMax, 0));
        return;
      }
      // The box is a texture, antialiased and maybe filtered: the cross its corners leave.
      out.push_back(inside(b.xMin, b.yMin + r, b.xMax, b.yMax - r, 2));
      // At scale 1, a 100x60 box with radius 10 yields two overlapping arms, 96x36 across and this
      // one, 76x56 down.
      out.push_back(inside(b.xMin + r, b.yMin, b.xMax - r, b.yMax, 2));
      return;
    }
    case DisplayKind::Image: {
      const auto& image = static_cast<const Image&>(obj);
      const Texture* tex = imageTexture(image, m);
      // An image without a texture is drawn as a placeholder, which isn't counted as cover.
      if (!tex || !tex->opaque) return;
      const Bounds b = image.localBounds();
      out.push_back(inside(b.xMin, b.yMin, b.xMax, b.yMax, 1));
      return;
    }
    default:
      return;
  }
}

// The result points to hidden_, which the next call refills, so it must be used before then. The
// comparison is strict, so a picture never hides itself.
const std::vector<PixelRect>* Renderer::hiddenUnder(int picture) {
  hidden_.clear();
  for (const Cover& c : covers_) {
    if (c.picture > picture) hidden_.push_back(c.rect);
  }
  return &hidden_;
}

PixelRect Renderer::clipRect(const Affine& m, const Bounds& clip) const {
  // As Canvas::pushClip rounds it: the clip's bounding box in whole window pixels.
  const Affine full = canvas_.screenTransform() * m;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  // All four corners are needed because under rotation any of them can be the outermost one.
  for (const Point& p : {Point{clip.xMin, clip.yMin}, Point{clip.xMax, clip.yMin}, Point{clip.xMax, clip.yMax},
                         Point{clip.xMin, clip.yMax}}) {
    const Point q = full.apply(p);
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  }
  return {static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)), static_cast<int>(std::lround(x1)),
          static_cast<int>(std::lround(y1))};
}

// Unlike opaqueRects, which gives the opaque parts, this answers yes or no for the whole window,
// and a yes makes every earlier picture be skipped.
bool Renderer::coversWindow(const DisplayObject& obj, const Affine& m, double alpha) {
  if (std::lround(std::clamp(alpha, 0.0, 1.0) * 255) < 255) return false;
  Bounds b;
  switch (obj.kind()) {
    case DisplayKind::Rect:
    case DisplayKind::RoundedRect: {
      const auto& rect = static_cast<const Rect&>(obj);
      // Rounded corners would let what lies beneath show in the window's corners.
      if (obj.kind() == DisplayKind::RoundedRect && static_cast<const RoundedRect&>(obj).cornerRadius > 0) return false;
      if (std::lround(std::clamp(double(rect.fill.a) * alpha, 0.0, 1.0) * 255) < 255) return false;
      b = rect.localBounds();
      break;
    }
    case DisplayKind::Image: {
      // A picture of its own only: an atlas region's filtered edge may show its transparent border.
      const auto& image = static_cast<const Image&>(obj);
      const Texture* tex = imageTexture(image, m);
      // A textureWidth that differs from width marks a region inside a larger texture.
      if (!tex || !tex->opaque || (tex->textureWidth > 0 && tex->textureWidth != tex->width)) return false;
      b = image.localBounds();
      break;
    }
    default:
      return false;
  }
  const Affine full = canvas_.screenTransform() * m;
  if (full.b != 0 || full.c != 0 || b.empty()) return false;
  // The bars count as window too. In a 1080x1920 window at scale 3.375, a 320x480 picture spans
  // only rows 150 to 1770 and doesn't cover; it would need a height of about 569 points.
  const Point p = full.apply(Point{b.xMin, b.yMin}), q = full.apply(Point{b.xMax, b.yMax});
  return std::min(p.x, q.x) <= 0 && std::min(p.y, q.y) <= 0 && std::max(p.x, q.x) >= letterbox_.windowWidth &&
         std::max(p.y, q.y) >= letterbox_.windowHeight;
}

// Goes through the same helpers with the same transform as the draw methods, so that the sizes
// asked for here are found again when drawing.
void Renderer::prepareTextures(const DisplayObject& obj, const Affine& m) {
  switch (obj.kind()) {
    case DisplayKind::Group:
      break;
    case DisplayKind::RoundedRect: {
      const auto& rect = static_cast<const RoundedRect&>(obj);
      // Square-cornered boxes are drawn directly by the canvas and need no texture.
      if (rect.cornerRadius > 0) boxTexture(rect, rect.cornerRadius, m);
      break;
    }
    case DisplayKind::Image:
      imageTexture(static_cast<const Image&>(obj), m);
      break;
    case DisplayKind::Sprite:
      spriteTexture(static_cast<const Sprite&>(obj), m);
      break;
    case DisplayKind::Text: {
      const auto& text = static_cast<const Text&>(obj);
      const int pixelSize = textPixelSize(text, m);
      for (const std::string& line : text.measured().lines) {
        if (!line.empty()) texts_.line(text.font(), pixelSize, line);
      }
      break;
    }
    case DisplayKind::Rect:
    case DisplayKind::Line:
      break;
  }
}

// Fill and stroke colours are part of the texture, so a change of colour asks for another texture,
// while a change of alpha doesn't.
const Texture* Renderer::boxTexture(const Rect& rect, double radius, const Affine& m) {
  const Bounds b = rect.localBounds();
  const double density = snappedDensity(canvas_.pixelScale(m), letterbox_.scale);
  return shapes_.roundedBox(b.width(), b.height(), radius, std::max(rect.strokeWidth, 0.0), rect.fill, rect.stroke,
                            density);
}

// Also passes the size the image takes on the window in pixels: 50 points wide at pixel scale 2
// asks for 100.
const Texture* Renderer::imageTexture(const Image& image, const Affine& m) {
  const Bounds b = image.localBounds();
  if (b.empty()) return nullptr;
  const double ps = canvas_.pixelScale(m);
  return textures_.get(image.path(), ps, static_cast<int>(std::lround(b.width() * ps)),
                       static_cast<int>(std::lround(b.height() * ps)));
}

// No target size is given here, since the sprite's bounds are the size of one frame and not of the
// sheet.
const Texture* Renderer::spriteTexture(const Sprite& sprite, const Affine& m) {
  const auto& sheet = sprite.sheet();
  return sheet ? textures_.get(sheet->path(), canvas_.pixelScale(m)) : nullptr;
}

// Size 20 at density 2.5 in a window of scale 2 snaps to about 2.59 and gives 52 pixels. The clamp
// keeps tiny texts at 1 pixel or more and limits huge ones to 400.
int Renderer::textPixelSize(const Text& text, const Affine& m) const {
  const double ps = canvas_.pixelScale(m);
  return std::clamp(static_cast<int>(std::lround(text.size() * snappedDensity(ps, letterbox_.scale))), 1, 400);
}

void Renderer::drawObject(Canvas& canvas, const DisplayObject& obj, const Affine& parent, double alpha) {
  if (!obj.isVisible) return;
  alpha *= std::clamp(obj.alpha, 0.0, 1.0);
  if (alpha <= 0) return;
  const Affine m = parent * obj.localTransform();
  // Groups take no number, as the kind is tested first; a hidden picture still takes its number
  // before it is skipped.
  if (obj.kind() != DisplayKind::Group && picture_++ < firstShown_) return;
  // Groups are counted here as well, but pictures left out as hidden are not.
  ++stats_.objects;
  switch (obj.kind()) {
    case DisplayKind::Group: {
      const auto& group = static_cast<const Group&>(obj);
      const bool clipped = group.clip().has_value();
      if (clipped) {
        const Bounds& c = *group.clip();
        // Leaves before pushClip, so there is no clip to pop; below, each push is matched by one
        // pop after the children.
        if (c.empty()) break;  // nothing of the group can show
        canvas.pushClip(m, c.xMin, c.yMin, c.width(), c.height());
      }
      for (const auto& child : group.children()) {
        if (child) drawObject(canvas, *child, m, alpha);
      }
      if (clipped) canvas.popClip();
      break;
    }
    case DisplayKind::Rect:
      drawRect(canvas, static_cast<const Rect&>(obj), 0, m, alpha);
      break;
    case DisplayKind::RoundedRect:
      drawRect(canvas, static_cast<const Rect&>(obj), static_cast<const RoundedRect&>(obj).cornerRadius, m, alpha);
      break;
    case DisplayKind::Line: {
      const auto& line = static_cast<const Line&>(obj);
      // The canvas takes the points as one flat list of alternating x and y.
      std::vector<double> pts;
      pts.reserve(line.points().size() * 2);
      for (const Point& p : line.points()) {
        pts.push_back(p.x);
        pts.push_back(p.y);
      }
      canvas.polyline(m, pts, line.strokeWidth, tinted(line.color, alpha));
      break;
    }
    case DisplayKind::Image:
      drawImage(canvas, static_cast<const Image&>(obj), m, alpha);
      break;
    case DisplayKind::Text:
      drawText(canvas, static_cast<const Text&>(obj), m, alpha);
      break;
    case DisplayKind::Sprite:
      drawSprite(canvas, static_cast<const Sprite&>(obj), m, alpha);
      break;
  }
}

void Renderer::drawRect(Canvas& canvas, const Rect& rect, double radius, const Affine& m, double alpha) {
  const Bounds b = rect.localBounds();
  const double sw = std::max(rect.strokeWidth, 0.0);
  if (radius > 0) {
    // The stroke is centred on the edge, so half of it lies outside the bounds and the texture is
    // drawn that much larger: a 100-point box with a stroke of 4 starts at -2 and is 104 wide. The
    // tint is white because the colours are already in the texture.
    if (const Texture* tex = boxTexture(rect, radius, m)) {
      canvas.texture(m, *tex, {0, 0, double(tex->width), double(tex->height)}, b.xMin - sw / 2, b.yMin - sw / 2,
                     b.width() + sw, b.height() + sw, {1, 1, 1, static_cast<float>(alpha)});
      return;
    }
  }
  // Reached by square corners, and by rounded ones when no texture could be had. The stroke goes
  // on after the fill so that its inner half isn't painted over.
  canvas.fillRoundedRect(m, b.xMin, b.yMin, b.width(), b.height(), radius, tinted(rect.fill, alpha));
  if (sw > 0) {
    canvas.strokeRoundedRect(m, b.xMin, b.yMin, b.width(), b.height(), radius, sw, tinted(rect.stroke, alpha));
  }
}

void Renderer::drawImage(Canvas& canvas, const Image& image, const Affine& m, double alpha) {
  const Bounds b = image.localBounds();
  if (b.empty()) return;
  const Texture* tex = imageTexture(image, m);
  if (!tex) {
    canvas.placeholder(m, b.xMin, b.yMin, b.width(), b.height(), static_cast<float>(alpha));
    return;
  }
  // A backdrop is mostly covered by the panels and rows drawn over it.
  const bool big = int64_t(tex->width) * tex->height >= 256 * 256;
  // drawObject has already advanced picture_, so this picture's own number is picture_ - 1.
  canvas.texture(m, *tex, {0, 0, double(tex->width), double(tex->height)}, b.xMin, b.yMin, b.width(), b.height(),
                 {1, 1, 1, static_cast<float>(alpha)}, big ? hiddenUnder(picture_ - 1) : nullptr);
}

void Renderer::drawSprite(Canvas& canvas, const Sprite& sprite, const Affine& m, double alpha) {
  const Bounds b = sprite.localBounds();
  const auto& sheet = sprite.sheet();
  const Texture* tex = spriteTexture(sprite, m);
  // The texture is also null when the sprite has no sheet, so this return guards the use of sheet
  // below.
  if (!tex) {
    canvas.placeholder(m, b.xMin, b.yMin, b.width(), b.height(), static_cast<float>(alpha));
    return;
  }
  // Frames are laid out in points, so the sheet's width is too: 1024 pixels at density 2 is 512
  // points. The frame's rectangle is then multiplied by the density to get texture pixels, which
  // lets a sheet and its twin share one layout.
  const int sheetWidth = static_cast<int>(std::lround(tex->width / tex->density));
  const Bounds f = sheet->frameRect(sprite.currentFrame(), sheetWidth);
  const TexRect source{f.xMin * tex->density, f.yMin * tex->density, f.width() * tex->density,
                       f.height() * tex->density};
  canvas.texture(m, *tex, source, b.xMin, b.yMin, b.width(), b.height(), {1, 1, 1, static_cast<float>(alpha)});
}

void Renderer::drawText(Canvas& canvas, const Text& text, const Affine& m, double alpha) {
  const TextMetrics& tm = text.measured();
  const Bounds box = text.localBounds();
  const int pixelSize = textPixelSize(text, m);
  const double drawScale = pixelSize / std::max(text.size(), 1e-6);  // texture pixels per point
  const Rgba color = tinted(text.color, alpha);
  for (size_t i = 0; i < tm.lines.size(); ++i) {
    const std::string& line = tm.lines[i];
    if (line.empty()) continue;
    const Texture* tex = texts_.line(text.font(), pixelSize, line);
    // Placed by index, so an empty line draws nothing but still takes up its height.
    const double top = box.yMin + i * tm.lineHeight;
    if (!tex) {
      // The flag belongs to the renderer, so only the first failing line is logged, whatever its
      // text or font; without it the message would return every frame.
      if (!reportedNoFont_ && log_) log_->write("text: cannot render \"" + line + "\" in " + text.font());
      reportedNoFont_ = true;
      canvas.placeholder(m, box.xMin, top, box.width(), tm.lineHeight, static_cast<float>(alpha));
      continue;
    }
    const double w = tex->width / drawScale, h = tex->height / drawScale;
    double left = box.xMin;
    // Each line is aligned by the width of its own texture, within the box of the whole text.
    if (text.align == TextAlign::Center) left += (box.width() - w) / 2;
    if (text.align == TextAlign::Right) left += box.width() - w;
    const TexRect whole{0, 0, double(tex->width), double(tex->height)};
    if (text.outlineWidth > 0) {
      // The same white glyphs, tinted, in a ring of copies under the fill: no second font
      // rendering and no cache of its own.
      const Rgba ring = tinted(text.outlineColor, alpha);
      constexpr int kCopies = 12;
      // The copies sit 30 degrees apart at the outline's distance from the glyphs; the fill is
      // drawn after them so that it stays on top.
      for (int k = 0; k < kCopies; ++k) {
        const double a = 2 * 3.14159265358979 * k / kCopies;
        canvas.texture(m, *tex, whole, left + text.outlineWidth * std::cos(a), top + text.outlineWidth * std::sin(a), w,
                       h, ring);
      }
    }
    canvas.texture(m, *tex, whole, left, top, w, h, color);
  }
}

}  // namespace engine
