/*
 * Draws antialiased rounded boxes on the CPU and keeps each as a texture for later frames.
 * roundedBox() reduces the look of a box to a key, returns the kept texture while it still holds
 * good, and otherwise fills a surface and packs it into the atlas or uploads it by itself. Each
 * use stamps the entry with the frame counter, by which endFrame() finds the idle ones. The
 * renderer and the atlas must outlive the cache, because its destructor gives textures back to
 * them.
 */
#include "engine/render/shape_cache.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {
namespace {

// Channels are clamped to 0..1 and rounded to bytes, red highest: (0.5, 0, 0, 1) gives 0x800000FF.
uint32_t packed(const Color& c) {
  auto b = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return b(c.r) << 24 | b(c.g) << 16 | b(c.b) << 8 | b(c.a);
}

// Signed distance from p to a rounded box centred at the origin (negative inside).
double roundedBoxDistance(double px, double py, double halfW, double halfH, double r) {
  // q is measured from the centre of the corner arc. With half sizes 50 x 20 and r 10, the point
  // (50, 0) has q = (10, -10) and distance 10 + 0 - 10 = 0, on the edge; the centre has q = (-40,
  // -10) and distance -20.
  const double qx = std::abs(px) - (halfW - r), qy = std::abs(py) - (halfH - r);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - r;
}

}  // namespace

ShapeCache::~ShapeCache() {
  for (auto& [key, e] : boxes_) release(e);
}

void ShapeCache::release(Entry& e) {
  if (e.own && e.texture.texture) SDL_DestroyTexture(e.texture.texture);
  // The generation tells the atlas which filling the region belongs to, since a wipe may have
  // happened in between.
  if (!e.own && e.texture.texture && atlas_) atlas_->remove(e.texture, e.generation);
  e.texture = {};
  e.own = false;
}

const Texture* ShapeCache::roundedBox(double width, double height, double radius, double strokeWidth, const Color& fill,
                                      const Color& stroke, double pixelsPerPoint) {
  if (width <= 0 || height <= 0 || pixelsPerPoint <= 0) return nullptr;
  strokeWidth = std::max(strokeWidth, 0.0);
  // Keeps the arc centres inside the box: a 40 x 20 box asked for radius 30 gets 10.
  radius = std::clamp(radius, 0.0, std::min(width, height) / 2);
  const double outerW = width + strokeWidth, outerH = height + strokeWidth;
  const int pw = std::max(1, static_cast<int>(std::lround(outerW * pixelsPerPoint)));
  const int ph = std::max(1, static_cast<int>(std::lround(outerH * pixelsPerPoint)));
  // Multiplied in 64 bits, as two large sides could overflow an int.
  if (static_cast<int64_t>(pw) * ph > kMaxPixels) return nullptr;

  // Radius and stroke in hundredths of a pixel: close enough to share, far enough to differ.
  const Key key{pw,
                ph,
                static_cast<int>(std::lround(radius * pixelsPerPoint * 100)),
                static_cast<int>(std::lround(strokeWidth * pixelsPerPoint * 100)),
                packed(fill),
                strokeWidth > 0 ? packed(stroke) : 0u,
                static_cast<int>(std::lround(width * pixelsPerPoint * 100))};
  // Without a stroke the key holds 0 for its colour, so boxes differing only in an unseen colour
  // share an entry.
  auto found = boxes_.find(key);
  if (found != boxes_.end()) {
    Entry& e = found->second;
    e.lastUsed = frame_;
    if (e.own || (atlas_ && e.texture.texture && e.generation == atlas_->generation())) return &e.texture;
    if (!e.texture.texture && e.generation == 0) return nullptr;  // could not be made
    release(e);                                                   // its atlas region was wiped: made again below
  }

  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, pw, ph, 32, SDL_PIXELFORMAT_RGBA32);
  Entry entry;
  if (surface) {
    // Rounding to whole pixels shifts the scale a little: an outer width of 10.5 at 1 pixel per
    // point becomes 11 pixels, so kx is about 1.048. Using it makes the box fill the texture
    // exactly.
    const double kx = pw / outerW, ky = ph / outerH, k = (kx + ky) / 2;
    const double halfStroke = strokeWidth / 2;
    // The box is symmetric about both centre lines: one quarter is worked out, four are written.
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    for (int j = 0; j < (ph + 1) / 2; ++j) {
      for (int i = 0; i < (pw + 1) / 2; ++i) {
        const double x = (i + 0.5) / kx - outerW / 2, y = (j + 0.5) / ky - outerH / 2;
        const double d = roundedBoxDistance(x, y, width / 2, height / 2, radius);
        // Coverage falls from 1 to 0 across one pixel centred on the edge: 0.5 where d is 0, none
        // from half a pixel outside.
        const double fillCover = std::clamp(0.5 - d * k, 0.0, 1.0);
        const double strokeCover = strokeWidth > 0 ? std::clamp(0.5 - (std::abs(d) - halfStroke) * k, 0.0, 1.0) : 0.0;
        // The stroke lies over the fill.
        const double sa = stroke.a * strokeCover, fa = fill.a * fillCover * (1 - sa);
        const double a = sa + fa;
        uint8_t px[4] = {0, 0, 0, 0};
        // The sums are weighted by alpha, so dividing by a gives the straight colour that blending
        // expects; a fully clear pixel skips the division by zero.
        if (a > 0) {
          px[0] = static_cast<uint8_t>(std::lround((stroke.r * sa + fill.r * fa) / a * 255));
          px[1] = static_cast<uint8_t>(std::lround((stroke.g * sa + fill.g * fa) / a * 255));
          px[2] = static_cast<uint8_t>(std::lround((stroke.b * sa + fill.b * fa) / a * 255));
          px[3] = static_cast<uint8_t>(std::lround(a * 255));
        }
        // With an odd size the middle row or column mirrors onto itself and is written twice with
        // the same value.
        for (const int row : {j, ph - 1 - j})
          for (const int col : {i, pw - 1 - i}) std::copy(px, px + 4, pixels + row * surface->pitch + col * 4);
      }
    }
    if (atlas_ && atlas_->add(surface, entry.texture)) {
      entry.generation = atlas_->generation();
    } else {
      entry.texture.texture = SDL_CreateTextureFromSurface(renderer_, surface);
      entry.texture.width = pw;
      entry.texture.height = ph;
      entry.own = entry.texture.texture != nullptr;
      if (entry.own) SDL_SetTextureBlendMode(entry.texture.texture, SDL_BLENDMODE_BLEND);
    }
    SDL_FreeSurface(surface);
  }
  entry.lastUsed = frame_;
  // A failed box is stored too, with generation 0, so later calls stop at the lookup instead of
  // rasterising again. Map nodes do not move, so the returned pointer lasts until the entry is
  // dropped.
  Entry& e = boxes_[key];
  e = entry;
  return e.texture.texture ? &e.texture : nullptr;
}

size_t ShapeCache::bytes() const {
  size_t total = 0;
  for (const auto& [key, e] : boxes_) total += static_cast<size_t>(e.texture.width) * e.texture.height * 4;
  return total;
}

void ShapeCache::endFrame(uint64_t maxIdleFrames) {
  ++frame_;
  // Sweeps every 30th frame only. With a limit of 120, a box last used in frame 10 stays at frame
  // 120 (idle 110) and goes at 150.
  if (frame_ % 30 != 0) return;
  for (auto it = boxes_.begin(); it != boxes_.end();) {
    if (frame_ - it->second.lastUsed > maxIdleFrames) {
      release(it->second);
      it = boxes_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine
