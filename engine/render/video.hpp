#pragma once
// The SDL window and renderer the frame is drawn into: a real (resizable) window, or headless.
//
// Headless runs use the "offscreen" video driver (OpenGL through Mesa, no display) with a
// hidden window; where that cannot start, the software renderer draws into a plain surface.
// Either way the drawing code is the same and the frame can be read back into a PNG.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/letterbox.hpp"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;

namespace engine {

struct VideoConfig {
  bool headless = false;
  int windowWidth = 640;
  int windowHeight = 960;
  std::string title = "engine";
  double logicalWidth = 320;
  double logicalHeight = 480;
  // Draw at the display's own pixel density (the browser's devicePixelRatio).
  bool highDpi = false;
  // Skip the offscreen driver and draw with the software renderer straight away.
  bool forceSoftware = false;
};

// Pixels of one frame, 4 bytes per pixel in R, G, B, A order, rows top to bottom.
struct FramePixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  struct Color {
    uint8_t r, g, b, a;
  };
  Color at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

class Video {
 public:
  // nullptr and *error set when no renderer at all can be made.
  static std::unique_ptr<Video> open(const VideoConfig& config, std::string* error);
  ~Video();
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  SDL_Renderer* renderer() const { return renderer_; }
  SDL_Window* window() const { return window_; }  // nullptr under the surface fallback
  bool headless() const { return config_.headless; }
  bool software() const { return software_; }
  std::string rendererName() const;

  // Output size in pixels, and the letterbox for it.
  void outputSize(int& width, int& height) const;
  Letterbox letterbox() const;
  // Window coordinates (of mouse events) to output pixels; they differ on high-density displays.
  Point windowToPixels(double x, double y) const;

  // Reads the frame drawn so far; call before present().
  bool readPixels(FramePixels& out, std::string* error) const;
  bool screenshot(const std::string& path, std::string* error) const;
  void present();

 private:
  Video() = default;
  VideoConfig config_;
  SDL_Window* window_ = nullptr;
  bool showOnPresent_ = false;  // a window waits for its first drawn frame
  SDL_Renderer* renderer_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // target of the software fallback
  bool software_ = false;
  bool videoInitialised_ = false;
  void (*glFlush_)() = nullptr;  // set where presenting alone does not start the drawing
};

// Writes RGBA pixels to a PNG file.
bool writePng(const FramePixels& pixels, const std::string& path, std::string* error);

}  // namespace engine
