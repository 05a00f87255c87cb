#pragma once
// Draws a display tree into the window: one pass over the tree per frame.
//
// Groups carry their transform and alpha down to their children and clip them where they
// have a clip. Images and sprite sheets come from the texture cache (with "@2x" twins on
// dense screens), texts from the text cache, rendered at the window's density. A missing
// image or font is drawn as a magenta box and reported once.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/display/display_object.hpp"
#include "engine/display/font_metrics.hpp"
#include "engine/platform/log.hpp"
#include "engine/render/atlas.hpp"
#include "engine/render/canvas.hpp"
#include "engine/render/fonts.hpp"
#include "engine/render/shape_cache.hpp"
#include "engine/render/text_cache.hpp"
#include "engine/render/texture_cache.hpp"
#include "engine/render/video.hpp"

namespace engine {

class Group;
class Text;
class Sprite;
class Image;
class Rect;

// FontMetrics from the real fonts, so that layout matches what is drawn.
class SdlFontMetrics final : public FontMetrics {
 public:
  explicit SdlFontMetrics(std::shared_ptr<FontLibrary> fonts) : fonts_(std::move(fonts)) {}
  TextMetrics measure(const std::string& fontName, double size, const std::string& text,
                      double wrapWidth = 0) const override;
  uint64_t revision() const override { return 1; }

 private:
  std::shared_ptr<FontLibrary> fonts_;
};

struct RendererConfig {
  std::string assetsFolder;  // images and fonts are found here
  std::string fontsFile;     // the font map (JSON); empty: system fonts only
  Rgba background{0, 0, 0, 1};
};

class Renderer {
 public:
  // video and log must outlive the renderer; log may be null.
  Renderer(Video& video, RendererConfig config, const Log* log = nullptr);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Clears the window and draws the tree; the caller presents (after any screenshot).
  void draw(const DisplayObject& root);

  std::shared_ptr<const FontMetrics> fontMetrics() const { return metrics_; }
  FontLibrary& fonts() { return *fonts_; }
  TextureCache& textures() { return textures_; }
  TextCache& texts() { return texts_; }
  ShapeCache& shapes() { return shapes_; }
  Atlas& atlas() { return atlas_; }
  Video& video() { return video_; }
  // The letterbox of the last frame drawn (or of the window now, before the first).
  const Letterbox& letterbox() const { return letterbox_; }

  struct FrameStats {
    int objects = 0;            // objects drawn
    int hidden = 0;             // pictures left out: all of them lay beneath an opaque one over the whole window
    int64_t pixelsLeftOut = 0;  // of big pictures, under opaque ones drawn later
    uint64_t drawCalls = 0;
  };
  const FrameStats& lastFrame() const { return stats_; }

 private:
  // Makes the textures of what drawObject will draw, without drawing, and finds the last
  // picture that covers the whole window opaquely: nothing drawn before it can show.
  void prepareObject(const DisplayObject& obj, const Affine& parent, double alpha);
  void prepareTextures(const DisplayObject& obj, const Affine& m);
  bool coversWindow(const DisplayObject& obj, const Affine& m, double alpha);
  PixelRect clipRect(const Affine& m, const Bounds& clip) const;
  // Window pixels that obj, drawn at m and alpha, surely paints opaquely (none when unsure).
  void opaqueRects(const DisplayObject& obj, const Affine& m, double alpha, std::vector<PixelRect>& out);
  // What the pictures after `picture` cover of the window.
  const std::vector<PixelRect>* hiddenUnder(int picture);
  const Texture* boxTexture(const Rect& rect, double radius, const Affine& m);
  const Texture* imageTexture(const Image& image, const Affine& m);
  const Texture* spriteTexture(const Sprite& sprite, const Affine& m);
  int textPixelSize(const Text& text, const Affine& m) const;
  void drawObject(Canvas& canvas, const DisplayObject& obj, const Affine& parent, double alpha);
  void drawRect(Canvas& canvas, const Rect& rect, double radius, const Affine& m, double alpha);
  void drawText(Canvas& canvas, const Text& text, const Affine& m, double alpha);
  void drawImage(Canvas& canvas, const Image& image, const Affine& m, double alpha);
  void drawSprite(Canvas& canvas, const Sprite& sprite, const Affine& m, double alpha);

  Video& video_;
  RendererConfig config_;
  const Log* log_;
  std::shared_ptr<FontLibrary> fonts_;
  std::shared_ptr<SdlFontMetrics> metrics_;
  Atlas atlas_;
  TextureCache textures_;
  TextCache texts_;
  ShapeCache shapes_;
  Letterbox letterbox_;
  Canvas canvas_;
  FrameStats stats_;
  int picture_ = 0;     // pictures (everything but groups) met so far in this pass
  int firstShown_ = 0;  // the first picture not hidden under a later one
  PixelRect clip_;      // the clip around the objects being visited
  struct Cover {
    int picture;
    PixelRect rect;
  };
  std::vector<Cover> covers_;  // opaque parts of this frame's pictures, in drawing order
  std::vector<PixelRect> hidden_, scratchRects_;
  bool reportedNoFont_ = false;
};

}  // namespace engine
