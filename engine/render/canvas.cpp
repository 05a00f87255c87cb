/*
 * Turns shapes and pictures into triangles in window pixels and gathers them in vertices_ and
 * indices_ until flush sends them as one draw. A drawing method maps its points through
 * screenTransform() * m, calls open or openPlain to join or start a batch, then appends vertices
 * and the indices that refer to them. open flushes first when the texture differs or the sampling
 * or blending needs conflict. clear, pushClip and popClip flush as well, since they change
 * renderer state that the gathered shapes depend on.
 */
#include "engine/render/canvas.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// Out-of-range values are clamped before scaling, so the cast cannot wrap; 0.5 gives 127.5, which
// rounds to 128.
Uint8 byte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

SDL_Color sdlColor(Rgba c) { return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)}; }

Point at(const Affine& m, double x, double y) { return m.apply(Point{x, y}); }

bool onGrid(double v) { return std::abs(v - std::round(v)) < 1e-4; }

// Joins one need to the batch's: false when they conflict.
bool join(int& batch, int need) {
  // A batch still at -1 takes on the need: -1 with need 1 becomes 1, after which a need of 0
  // conflicts and a need of -1 still fits.
  if (need < 0 || batch == need) return true;
  if (batch >= 0) return false;
  batch = need;
  return true;
}

}  // namespace

Canvas::Canvas(SDL_Renderer* renderer, const Letterbox& letterbox) : renderer_(renderer), letterbox_(letterbox) {}

Canvas::~Canvas() {
  // The last shapes have to go out under the clip they were drawn with, so this comes before the
  // clip is reset.
  flush();
  if (!clips_.empty()) SDL_RenderSetClipRect(renderer_, nullptr);
}

Affine Canvas::screenTransform() const {
  return Affine{letterbox_.scale, 0, 0, letterbox_.scale, letterbox_.offsetX, letterbox_.offsetY};
}

double Canvas::pixelScale(const Affine& m) const { return maxScale(screenTransform() * m); }

void Canvas::clear(Rgba color) {
  // Shapes gathered earlier are sent first, so that they land beneath the clear and not on top of
  // it.
  flush();
  SDL_Color c = sdlColor(color);
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
  SDL_RenderClear(renderer_);
  // Clearing also forgets the pushed clips; a popClip left over from before finds the stack empty
  // and does nothing.
  clips_.clear();
}

int Canvas::open(const SDL_Texture* tex, Needs needs) {
  if (!indices_.empty()) {
    // The needs are joined on a copy: if sampling fits but blending conflicts, batch_ must stay as
    // it was for the flush below.
    Needs joined = batch_;
    if (tex == batchTexture_ && join(joined.nearest, needs.nearest) && join(joined.blend, needs.blend)) {
      batch_ = joined;
      return static_cast<int>(vertices_.size());
    }
    flush();
  }
  // flush reads batchTexture_ and batch_, so they may be replaced only once the old batch has gone
  // out.
  batchTexture_ = tex;
  batch_ = needs;
  return static_cast<int>(vertices_.size());
}

int Canvas::openPlain(float alpha) {
  // The white region is white wherever it is sampled, so a plain shape takes either sampling.
  const Needs needs{-1, alpha < 1 ? 1 : -1};
  if (white_ && white_->texture) {
    const double tw = white_->textureWidth > 0 ? white_->textureWidth : white_->width;
    const double th = white_->textureHeight > 0 ? white_->textureHeight : white_->height;
    // The centre of the region in 0..1 coordinates: x 2 and width 2 in a texture 2048 wide give 3
    // / 2048. All vertices of a plain shape share this one point, so its colour comes from the
    // vertices alone.
    plainU_ = float((white_->x + white_->width / 2.0) / tw);
    plainV_ = float((white_->y + white_->height / 2.0) / th);
    return open(white_->texture, needs);
  }
  plainU_ = plainV_ = 0;
  return open(nullptr, needs);
}

void Canvas::flush() {
  // An empty clip is not passed to the renderer, which still holds an earlier one. Shapes gathered
  // under it are therefore dropped here.
  if (!vertices_.empty() && !indices_.empty() && !clippedAway()) {
    if (batchTexture_) {
      auto* tex = const_cast<SDL_Texture*>(batchTexture_);
      // Either way draws the same where a batch leaves the choice: take the cheaper one.
      const SDL_ScaleMode scale = batch_.nearest == 0 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
      SDL_ScaleMode now = scale;
      if (SDL_GetTextureScaleMode(tex, &now) == 0 && now != scale) {
        // The GL renderer applies a scale mode at once, not with the draws already queued.
        SDL_RenderFlush(renderer_);
        SDL_SetTextureScaleMode(tex, scale);
      }
      SDL_SetTextureBlendMode(tex, batch_.blend == 1 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    } else {
      SDL_SetRenderDrawBlendMode(renderer_, batch_.blend == 1 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    }
    SDL_RenderGeometry(renderer_, const_cast<SDL_Texture*>(batchTexture_), vertices_.data(),
                       static_cast<int>(vertices_.size()), indices_.data(), static_cast<int>(indices_.size()));
    // The blend mode of plain drawing is renderer state that outlives this call, so it is put back
    // to blending.
    if (!batchTexture_) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    ++drawCalls_;
  }
  // The gathered shapes are discarded even when nothing was drawn; otherwise those of an empty
  // clip would appear under the next one.
  vertices_.clear();
  indices_.clear();
}

int Canvas::cornerSegments(double radiusPixels) {
  if (radiusPixels <= 0) return 0;
  // So that the polygon strays less than a third of a pixel from the arc.
  const double step = 2 * std::acos(std::max(1 - 0.33 / std::max(radiusPixels, 0.34), -1.0));
  // A radius of 20 pixels gives a step of about 0.364 radians, and a quarter turn of 1.571 then
  // needs 4.3 steps, so 5 segments. The upper bound of 24 limits the vertices of very large
  // corners.
  return std::clamp(static_cast<int>(std::ceil((M_PI / 2) / std::max(step, 1e-3))), 1, 24);
}

void Canvas::outline(double x, double y, double w, double h, double radius, int n, std::vector<Point>& out) const {
  out.clear();
  // Beyond half the shorter side the corner arcs would overlap, so a 40 by 20 box gets a radius of
  // at most 10.
  radius = std::clamp(radius, 0.0, std::min(w, h) / 2);
  const double cx[4] = {x + w - radius, x + w - radius, x + radius, x + radius};
  const double cy[4] = {y + radius, y + h - radius, y + h - radius, y + radius};
  // y grows downwards, so -90 degrees points up: the top-right corner runs from its top to its
  // right side, and the other corners follow clockwise.
  const double start[4] = {-90, 0, 90, 180};
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i <= n; ++i) {
      // With n = 0 each corner gives a single point; cornerSegments returns 0 only for a radius of
      // zero, where that point is the corner itself and the angle does not matter.
      const double deg = (start[k] + (n > 0 ? 90.0 * i / n : 45.0)) * M_PI / 180.0;
      out.push_back({cx[k] + radius * std::cos(deg), cy[k] + radius * std::sin(deg)});
    }
  }
}

// Draws a fan of triangles from the mean of the points to each edge. This needs a convex outline,
// for which the mean lies inside.
void Canvas::fillConvex(const Affine& full, const std::vector<Point>& pts, Rgba color) {
  if (pts.size() < 3) return;
  const SDL_Color c = sdlColor(color);
  double sx = 0, sy = 0;
  for (const Point& p : pts) {
    sx += p.x;
    sy += p.y;
  }
  const Point centre = at(full, sx / pts.size(), sy / pts.size());
  // openPlain may flush and empty vertices_, so base is taken before the first vertex is added and
  // no other shape may be opened until the indices are in.
  const int base = openPlain(color.a);
  vertices_.push_back({{float(centre.x), float(centre.y)}, c, {plainU_, plainV_}});
  for (const Point& p : pts) {
    const Point q = at(full, p.x, p.y);
    vertices_.push_back({{float(q.x), float(q.y)}, c, {plainU_, plainV_}});
  }
  const int n = static_cast<int>(pts.size());
  for (int i = 0; i < n; ++i) {
    // The modulo closes the fan: with 4 points and base 0, the last triangle is 0, 4, 1.
    indices_.insert(indices_.end(), {base, base + 1 + i, base + 1 + (i + 1) % n});
  }
}

// Fills the band between two outlines by joining points of equal index, so both must have the same
// number of points and start at the same corner.
void Canvas::ring(const Affine& full, const std::vector<Point>& outer, const std::vector<Point>& inner, Rgba color) {
  const int n = static_cast<int>(std::min(outer.size(), inner.size()));
  if (n < 3) return;
  const SDL_Color c = sdlColor(color);
  const int base = openPlain(color.a);
  for (int i = 0; i < n; ++i) {
    const Point o = at(full, outer[i].x, outer[i].y);
    const Point in = at(full, inner[i].x, inner[i].y);
    vertices_.push_back({{float(o.x), float(o.y)}, c, {plainU_, plainV_}});
    vertices_.push_back({{float(in.x), float(in.y)}, c, {plainU_, plainV_}});
  }
  // Vertex base + 2i is outer i, base + 2i + 1 is inner i.
  for (int i = 0; i < n; ++i) {
    // The last quad returns to the first pair: with n = 4 and base 0, i = 3 gives a = 6 and b = 0,
    // hence the triangle 6, 0, 7 here and 0, 1, 7 in the second loop.
    const int a = base + 2 * i, b = base + 2 * ((i + 1) % n);
    indices_.insert(indices_.end(), {a, b, a + 1});
  }
  for (int i = 0; i < n; ++i) {
    const int a = base + 2 * i, b = base + 2 * ((i + 1) % n);
    indices_.insert(indices_.end(), {b, b + 1, a + 1});
  }
}

void Canvas::fillRect(const Affine& m, double x, double y, double w, double h, Rgba color) {
  if (w <= 0 || h <= 0 || color.a <= 0) return;
  const Affine full = screenTransform() * m;
  const SDL_Color c = sdlColor(color);
  const Point p[4] = {at(full, x, y), at(full, x + w, y), at(full, x + w, y + h), at(full, x, y + h)};
  const int base = openPlain(color.a);
  for (const Point& q : p) vertices_.push_back({{float(q.x), float(q.y)}, c, {plainU_, plainV_}});
  indices_.insert(indices_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void Canvas::strokeRect(const Affine& m, double x, double y, double w, double h, double strokeWidth, Rgba color) {
  strokeRoundedRect(m, x, y, w, h, 0, strokeWidth, color);
}

void Canvas::fillRoundedRect(const Affine& m, double x, double y, double w, double h, double radius, Rgba color) {
  if (w <= 0 || h <= 0 || color.a <= 0) return;
  if (radius <= 0) return fillRect(m, x, y, w, h, color);
  const Affine full = screenTransform() * m;
  // The segment count comes from the radius in window pixels, so a corner stays smooth when the
  // transform enlarges it.
  outline(x, y, w, h, radius, cornerSegments(radius * maxScale(full)), scratchA_);
  fillConvex(full, scratchA_, color);
}

void Canvas::strokeRoundedRect(const Affine& m, double x, double y, double w, double h, double radius,
                               double strokeWidth, Rgba color) {
  if (w <= 0 || h <= 0 || strokeWidth <= 0 || color.a <= 0) return;
  const Affine full = screenTransform() * m;
  // The stroke straddles the edge, half inside and half outside.
  const double half = strokeWidth / 2;
  radius = std::clamp(radius, 0.0, std::min(w, h) / 2);
  // A radius of 0 stays 0, so that square boxes keep square outer corners. Otherwise the arcs stay
  // concentric: radius 10 with a stroke of 4 gives 12 outside and 8 inside.
  const double outerR = radius > 0 ? radius + half : 0;
  // A stroke wider than the box leaves no hole, so the inner size stops at zero instead of turning
  // negative.
  const double innerW = std::max(w - strokeWidth, 0.0), innerH = std::max(h - strokeWidth, 0.0);
  const int n = cornerSegments(outerR * maxScale(full));
  outline(x - half, y - half, w + strokeWidth, h + strokeWidth, outerR, n, scratchA_);
  // The inner outline uses the outer one's n, even where its own radius is smaller or zero,
  // because ring pairs the points by index.
  outline(x + half, y + half, innerW, innerH, std::max(radius - half, 0.0), n, scratchB_);
  ring(full, scratchA_, scratchB_, color);
}

void Canvas::polyline(const Affine& m, const std::vector<double>& points, double width, Rgba color) {
  // Four numbers make the shortest line, a single segment.
  if (points.size() < 4 || width <= 0 || color.a <= 0) return;
  const Affine full = screenTransform() * m;
  const SDL_Color c = sdlColor(color);
  const double half = width / 2;
  const int base = openPlain(color.a);
  // Segments of no length add no vertices, so the quads are counted here and not derived from the
  // number of points.
  int quads = 0;
  for (size_t i = 0; i + 3 < points.size(); i += 2) {
    const double x0 = points[i], y0 = points[i + 1], x1 = points[i + 2], y1 = points[i + 3];
    const double len = std::hypot(x1 - x0, y1 - y0);
    if (len <= 0) continue;
    // Each segment is extended by half the width at both ends so that joins close.
    const double ux = (x1 - x0) / len * half, uy = (y1 - y0) / len * half;
    // (nx, ny) is the direction turned by a right angle, half the width long. For (0, 0) to (10,
    // 0) with width 2, the quad spans x from -1 to 11 and y from -1 to 1.
    const double nx = -uy, ny = ux;
    const Point q[4] = {at(full, x0 - ux + nx, y0 - uy + ny), at(full, x1 + ux + nx, y1 + uy + ny),
                        at(full, x1 + ux - nx, y1 + uy - ny), at(full, x0 - ux - nx, y0 - uy - ny)};
    for (const Point& p : q) vertices_.push_back({{float(p.x), float(p.y)}, c, {plainU_, plainV_}});
    ++quads;
  }
  for (int k = 0; k < quads; ++k) {
    const int q = base + 4 * k;
    indices_.insert(indices_.end(), {q, q + 1, q + 2});
  }
  for (int k = 0; k < quads; ++k) {
    const int q = base + 4 * k;
    indices_.insert(indices_.end(), {q, q + 2, q + 3});
  }
}

void Canvas::texture(const Affine& m, const Texture& tex, const TexRect& source, double x, double y, double w, double h,
                     Rgba tint, const std::vector<PixelRect>* hidden) {
  if (!tex.texture || w <= 0 || h <= 0 || tint.a <= 0 || tex.width <= 0 || tex.height <= 0) return;
  const Affine full = screenTransform() * m;
  const SDL_Color c = sdlColor(tint);
  const double tw = tex.textureWidth > 0 ? tex.textureWidth : tex.width;
  const double th = tex.textureHeight > 0 ? tex.textureHeight : tex.height;
  const float u0 = float((tex.x + source.x) / tw), v0 = float((tex.y + source.y) / th);
  const float u1 = float((tex.x + source.x + source.w) / tw), v1 = float((tex.y + source.y + source.h) / th);
  const Point p[4] = {at(full, x, y), at(full, x + w, y), at(full, x + w, y + h), at(full, x, y + h)};
  // Exact means no rotation or shear, a first corner on whole pixels and a size in pixels equal to
  // the source. A 32 by 32 source drawn 16 by 16 at scale 2 qualifies if its corner falls on the
  // grid.
  const bool exact = full.b == 0 && full.c == 0 && onGrid(p[0].x) && onGrid(p[0].y) &&
                     std::abs(p[2].x - p[0].x - source.w) < 1e-4 && std::abs(p[2].y - p[0].y - source.h) < 1e-4;
  // An exact picture looks the same with either sampling and can join either kind of batch; a
  // scaled or shifted one insists on linear.
  Needs needs{exact ? -1 : 0, 1};
  if (tex.opaque && c.a == 255) {
    // Linear filtering of a picture of its own clamps at its edges; an atlas region is only
    // sure to stay inside its border when sampled nearest.
    const bool ownTexture = tex.textureWidth <= 0 || (tex.textureWidth == tex.width && tex.textureHeight == tex.height);
    // An exact opaque atlas region insists on nearest, so it cannot join a linear batch. One that
    // is not exact keeps blending, since linear sampling may mix in the transparent border at its
    // edges.
    if (ownTexture || exact) needs = {ownTexture ? needs.nearest : 1, -1};
  }
  const int base = open(tex.texture, needs);
  if (exact && hidden && !hidden->empty()) {
    // Left out only under pictures drawn later; texel for pixel, each piece samples the
    // texels the whole would have.
    const int px = static_cast<int>(std::lround(p[0].x)), py = static_cast<int>(std::lround(p[0].y));
    std::vector<PixelRect>& pieces = scratchPieces_;
    pieces.assign(1,
                  {px, py, px + static_cast<int>(std::lround(source.w)), py + static_cast<int>(std::lround(source.h))});
    bool cut = false;
    // Each hidden rectangle is cut out of all remaining pieces, leaving up to four: full-width
    // strips above and below, then left and right parts of the middle rows. Cutting (20, 30)-(60,
    // 70) from a 100 by 100 piece leaves areas of 3000, 3000, 800 and 1600. The pieces never
    // overlap, so no pixel is blended twice.
    for (const PixelRect& h : *hidden) {
      std::vector<PixelRect> next;
      for (const PixelRect& r : pieces) {
        const PixelRect o = r & h;
        if (o.empty()) {
          next.push_back(r);
          continue;
        }
        cut = true;
        if (r.y0 < o.y0) next.push_back({r.x0, r.y0, r.x1, o.y0});
        if (o.y1 < r.y1) next.push_back({r.x0, o.y1, r.x1, r.y1});
        if (r.x0 < o.x0) next.push_back({r.x0, o.y0, o.x0, o.y1});
        if (o.x1 < r.x1) next.push_back({o.x1, o.y0, r.x1, o.y1});
      }
      pieces.swap(next);
    }
    if (cut) {
      // The whole area is added and the kept pieces are subtracted below: 10000 - 8400 counts 1600
      // pixels left out. A picture that is covered entirely leaves no pieces and adds no vertices.
      pixelsLeftOut_ += int64_t(std::lround(source.w)) * int64_t(std::lround(source.h));
      for (const PixelRect& r : pieces) {
        pixelsLeftOut_ -= r.area();
        const int b = static_cast<int>(vertices_.size());
        const float a0 = float((tex.x + source.x + (r.x0 - px)) / tw),
                    b0 = float((tex.y + source.y + (r.y0 - py)) / th);
        const float a1 = float((tex.x + source.x + (r.x1 - px)) / tw),
                    b1 = float((tex.y + source.y + (r.y1 - py)) / th);
        vertices_.push_back({{float(r.x0), float(r.y0)}, c, {a0, b0}});
        vertices_.push_back({{float(r.x1), float(r.y0)}, c, {a1, b0}});
        vertices_.push_back({{float(r.x1), float(r.y1)}, c, {a1, b1}});
        vertices_.push_back({{float(r.x0), float(r.y1)}, c, {a0, b1}});
        indices_.insert(indices_.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
      }
      return;
    }
  }
  vertices_.push_back({{float(p[0].x), float(p[0].y)}, c, {u0, v0}});
  vertices_.push_back({{float(p[1].x), float(p[1].y)}, c, {u1, v0}});
  vertices_.push_back({{float(p[2].x), float(p[2].y)}, c, {u1, v1}});
  vertices_.push_back({{float(p[3].x), float(p[3].y)}, c, {u0, v1}});
  indices_.insert(indices_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void Canvas::placeholder(const Affine& m, double x, double y, double w, double h, float alpha) {
  fillRect(m, x, y, w, h, {1, 0, 1, alpha});
  // The cross is a twentieth of the shorter side thick, but at least one point: 200 by 100 gives
  // 5.
  const double t = std::max(1.0, std::min(w, h) / 20);
  polyline(m, {x, y, x + w, y + h}, t, {0.35f, 0, 0.35f, alpha});
  polyline(m, {x + w, y, x, y + h}, t, {0.35f, 0, 0.35f, alpha});
}

void Canvas::pushClip(const Affine& m, double x, double y, double w, double h) {
  // Shapes gathered so far belong to the previous clip and have to be sent before it changes.
  flush();
  const Affine full = screenTransform() * m;
  const Point p[4] = {at(full, x, y), at(full, x + w, y), at(full, x + w, y + h), at(full, x, y + h)};
  double minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
  for (const Point& q : p) {
    minX = std::min(minX, q.x);
    maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y);
    maxY = std::max(maxY, q.y);
  }
  int x0 = static_cast<int>(std::lround(minX)), y0 = static_cast<int>(std::lround(minY));
  int x1 = static_cast<int>(std::lround(maxX)), y1 = static_cast<int>(std::lround(maxY));
  if (!clips_.empty()) {
    // The top entry is already cut to those below it, so intersecting with it alone covers the
    // whole stack.
    const ClipRect& top = clips_.back();
    x0 = std::max(x0, top.x);
    y0 = std::max(y0, top.y);
    x1 = std::min(x1, top.x + top.w);
    y1 = std::min(y1, top.y + top.h);
  }
  // Clips that do not meet give a negative extent, which becomes 0: x from 0 to 10 against 20 to
  // 30 yields 20 and 10, so width 0.
  ClipRect r{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0), false};
  r.empty = r.w == 0 || r.h == 0;
  clips_.push_back(r);
  if (!r.empty) {
    SDL_Rect sr{r.x, r.y, r.w, r.h};
    SDL_RenderSetClipRect(renderer_, &sr);
  }
}

void Canvas::popClip() {
  if (clips_.empty()) return;
  // This must precede pop_back, because flush looks at the top entry to decide whether the shapes
  // are clipped away.
  flush();
  clips_.pop_back();
  if (clips_.empty()) {
    SDL_RenderSetClipRect(renderer_, nullptr);
  } else if (!clips_.back().empty) {
    // Only a clip with an area is restored. Under an empty one the renderer keeps its old
    // rectangle, and flush drops what is drawn.
    const ClipRect& r = clips_.back();
    SDL_Rect sr{r.x, r.y, r.w, r.h};
    SDL_RenderSetClipRect(renderer_, &sr);
  }
}

}  // namespace engine
