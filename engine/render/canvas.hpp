#pragma once
// Drawing primitives in logical points, under a transform, into the letterboxed window.
//
// Shapes become triangles for SDL_RenderGeometry, so rotation and scale need nothing special.
// The software renderer draws consecutive triangles that look like a quad as one rectangle,
// which leaves notches in rings; quads are therefore emitted as all their first triangles,
// then all their second ones. Consecutive shapes with the same texture are batched.
//
// Under Mesa's llvmpipe the frame's cost is its fragments, so a picture that lands texel for
// pixel on the pixel grid is sampled nearest (linear filtering would give each pixel that one
// texel anyway, at several times the work), and opaque pictures drawn at full alpha are not
// blended. Batches therefore also split where the sampling or the blending changes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/display/geometry.hpp"
#include "engine/render/letterbox.hpp"
#include "engine/render/texture_cache.hpp"

struct SDL_Renderer;
struct SDL_Vertex;

namespace engine {

struct Rgba {
  float r = 1, g = 1, b = 1, a = 1;  // 0..1
};

// How many units one unit becomes under m, along the more stretched axis.
inline double maxScale(const Affine& m) {
  return std::max(std::sqrt(m.a * m.a + m.b * m.b), std::sqrt(m.c * m.c + m.d * m.d));
}

// Texture coordinates of a part of a texture, in pixels.
struct TexRect {
  double x = 0, y = 0, w = 0, h = 0;
};

// A rectangle of whole window pixels, x0 <= x < x1 and y0 <= y < y1.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int64_t area() const { return empty() ? 0 : int64_t(x1 - x0) * (y1 - y0); }
  PixelRect operator&(const PixelRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  bool contains(const PixelRect& o) const { return x0 <= o.x0 && y0 <= o.y0 && x1 >= o.x1 && y1 >= o.y1; }
};

class Canvas {
 public:
  Canvas(SDL_Renderer* renderer, const Letterbox& letterbox);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Starts a frame in a window of this letterbox (the window may have been resized).
  void begin(const Letterbox& letterbox) {
    letterbox_ = letterbox;
    drawCalls_ = 0;
    pixelsLeftOut_ = 0;
  }
  const Letterbox& letterbox() const { return letterbox_; }
  // Logical points to window pixels, then the given transform.
  Affine screenTransform() const;

  void clear(Rgba color);

  void fillRect(const Affine& m, double x, double y, double w, double h, Rgba color);
  void strokeRect(const Affine& m, double x, double y, double w, double h, double strokeWidth, Rgba color);
  void fillRoundedRect(const Affine& m, double x, double y, double w, double h, double radius, Rgba color);
  void strokeRoundedRect(const Affine& m, double x, double y, double w, double h, double radius, double strokeWidth,
                         Rgba color);
  // A polyline of `points` (x0, y0, x1, y1, ...) of the given width.
  void polyline(const Affine& m, const std::vector<double>& points, double width, Rgba color);
  // hidden: window pixels that opaque pictures drawn later cover; a picture that lands texel
  // for pixel on the grid leaves them out (fewer fragments, the same frame).
  void texture(const Affine& m, const Texture& tex, const TexRect& source, double x, double y, double w, double h,
               Rgba tint, const std::vector<PixelRect>* hidden = nullptr);
  // The placeholder of a missing image or font: a magenta box with a cross.
  void placeholder(const Affine& m, double x, double y, double w, double h, float alpha);

  // A region of opaque white in a shared texture (the atlas); null: plain colour geometry.
  void setWhite(const Texture* white) { white_ = white; }

  // Sends the shapes gathered so far; the renderer calls it at the end of the frame.
  void flush();

  // Clipping to a rectangle (logical, under m), intersected with the clip already set. Under
  // a rotation the clip is the rectangle's bounding box.
  void pushClip(const Affine& m, double x, double y, double w, double h);
  void popClip();

  // How many window pixels one point becomes under m (for rasterising text and SVG sharply).
  double pixelScale(const Affine& m) const;
  // Draw calls issued in this frame, and window pixels left out under later opaque pictures
  // (for benchmarks).
  uint64_t drawCalls() const { return drawCalls_; }
  int64_t pixelsLeftOut() const { return pixelsLeftOut_; }

 private:
  struct ClipRect {
    int x, y, w, h;
    bool empty;
  };
  static int cornerSegments(double radiusPixels);
  // The outline clockwise from the top-right corner, n + 1 points per corner.
  void outline(double x, double y, double w, double h, double radius, int n, std::vector<Point>& out) const;
  void fillConvex(const Affine& full, const std::vector<Point>& pts, Rgba color);
  void ring(const Affine& full, const std::vector<Point>& outer, const std::vector<Point>& inner, Rgba color);
  // What a shape needs of its batch: each of nearest sampling and blending required (1),
  // ruled out (0) or either (-1).
  struct Needs {
    int nearest = -1;
    int blend = 1;
  };
  // Starts a shape drawn with tex (null: plain colour); returns the index of its first vertex.
  // Shapes of one texture and compatible needs between clip changes go out in one draw call.
  int open(const SDL_Texture* tex, Needs needs);
  // The same for plain colour: with a white region set, shapes sample it and batch with
  // textured pictures of the same texture.
  int openPlain(float alpha);
  bool clippedAway() const { return !clips_.empty() && clips_.back().empty; }

  SDL_Renderer* renderer_;
  Letterbox letterbox_;
  std::vector<ClipRect> clips_;
  std::vector<SDL_Vertex> vertices_;
  std::vector<int> indices_;
  const SDL_Texture* batchTexture_ = nullptr;
  Needs batch_;
  const Texture* white_ = nullptr;
  float plainU_ = 0, plainV_ = 0;
  std::vector<Point> scratchA_, scratchB_;
  std::vector<PixelRect> scratchPieces_;
  uint64_t drawCalls_ = 0;
  int64_t pixelsLeftOut_ = 0;
};

}  // namespace engine
