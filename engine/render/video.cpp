/*
 * Opens the window and renderer, reads frames back and converts window coordinates to pixels.
 * open() tries an accelerated renderer, then any other; a headless run can still fall back to
 * drawing into a surface in memory. Exactly one of window_ and surface_ therefore backs an opened
 * Video, and the other methods tell the two cases apart by them. Each frame ends with present(),
 * which also reveals the window the first time.
 */
#include "engine/render/video.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <cstring>

namespace engine {
namespace {

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

std::unique_ptr<Video> Video::open(const VideoConfig& config, std::string* error) {
  // Held by the pointer from the start, so an early return lets the destructor undo whatever was
  // already set up.
  std::unique_ptr<Video> video(new Video());
  video->config_ = config;
  const int w = config.windowWidth > 0 ? config.windowWidth : 640;
  const int h = config.windowHeight > 0 ? config.windowHeight : 960;

  std::string why;
  if (!config.forceSoftware) {
    // A headless run never opens a visible window, whatever display there is.
    if (config.headless && !std::getenv("SDL_VIDEODRIVER")) {
      // Must precede SDL_InitSubSystem, which picks the driver. A driver named in the environment
      // is left in charge.
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    // SDL reads this when a texture is created, so it has to be set before the first image is
    // uploaded.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      // Noted at once, so that the subsystem is shut down even if the window or renderer fails.
      video->videoInitialised_ = true;
      // Shown at the first present: until then it would be a black window.
      Uint32 flags = config.headless ? SDL_WINDOW_HIDDEN : (SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
      video->showOnPresent_ = !config.headless;
      if (config.highDpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
      video->window_ =
          SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
      if (video->window_) {
        video->renderer_ = SDL_CreateRenderer(video->window_, -1, SDL_RENDERER_ACCELERATED);
        if (!video->renderer_) video->renderer_ = SDL_CreateRenderer(video->window_, -1, 0);
        if (!video->renderer_) why = std::string("no renderer: ") + SDL_GetError();
      } else {
        why = std::string("no window: ") + SDL_GetError();
      }
    } else {
      why = std::string("no video: ") + SDL_GetError();
    }
  }

  // Only a headless run can do without a window; otherwise the reason gathered above is handed
  // back.
  if (!video->renderer_) {
    if (!config.headless) {
      setError(error, why);
      return nullptr;
    }
    // With window_ null, windowToPixels() passes points through unchanged and present() shows
    // nothing.
    if (video->window_) {
      SDL_DestroyWindow(video->window_);
      video->window_ = nullptr;
    }
    video->surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (video->surface_) video->renderer_ = SDL_CreateSoftwareRenderer(video->surface_);
    if (!video->renderer_) {
      setError(error, why + "; no software renderer: " + SDL_GetError());
      return nullptr;
    }
    video->software_ = true;
  } else {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(video->renderer_, &info) == 0) {
      video->software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
      // The offscreen driver's swap hands the frame to no one, so Mesa keeps gathering frames
      // until something forces them: the first texture upload after many frames then waits
      // for all of them to be drawn at once (tens of milliseconds). A flush per frame starts
      // each one drawing when it is presented, as a real window's swap does.
      const char* driver = SDL_GetCurrentVideoDriver();
      if (driver && std::strcmp(driver, "offscreen") == 0 && std::strncmp(info.name, "opengl", 6) == 0) {
        video->glFlush_ = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFlush"));
      }
    }
  }
  // Lets filled shapes and lines honour the alpha of the draw colour, as SDL otherwise overwrites
  // the target.
  SDL_SetRenderDrawBlendMode(video->renderer_, SDL_BLENDMODE_BLEND);
  return video;
}

Video::~Video() {
  // The renderer goes first because it draws into the window or surface. SDL frees its remaining
  // textures with it, so caches holding textures must be destroyed before this object.
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (surface_) SDL_FreeSurface(surface_);
  if (videoInitialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::string Video::rendererName() const {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) != 0) return "?";
  return surface_ ? std::string(info.name) + " (surface)" : std::string(info.name);
}

void Video::outputSize(int& width, int& height) const {
  // The output size is in pixels and can exceed the window size on a high-density screen; the
  // configured size only stands in when SDL cannot answer.
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
    width = config_.windowWidth;
    height = config_.windowHeight;
  }
}

// Worked out anew on each call, so it follows a resized window.
Letterbox Video::letterbox() const {
  int w = 0, h = 0;
  outputSize(w, h);
  return Letterbox::fit(w, h, config_.logicalWidth, config_.logicalHeight);
}

Point Video::windowToPixels(double x, double y) const {
  if (!window_) return {x, y};
  int ww = 0, wh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  outputSize(pw, ph);
  if (ww <= 0 || wh <= 0) return {x, y};
  // A 640 x 960 window with 1280 x 1920 pixels of output maps (100, 50) to (200, 100).
  return {x * pw / ww, y * ph / wh};
}

// Call it after drawing and before present(), since SDL does not promise the contents of the frame
// after that. On failure out keeps its size, filled with zeros.
bool Video::readPixels(FramePixels& out, std::string* error) const {
  int w = 0, h = 0;
  outputSize(w, h);
  out.width = w;
  out.height = h;
  out.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  // RGBA32 names the byte order in memory whatever the machine's endianness.
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, out.rgba.data(), w * 4) != 0) {
    setError(error, std::string("cannot read the frame: ") + SDL_GetError());
    return false;
  }
  return true;
}

bool Video::screenshot(const std::string& path, std::string* error) const {
  FramePixels pixels;
  if (!readPixels(pixels, error)) return false;
  return writePng(pixels, path, error);
}

void Video::present() {
  // The frame is presented before the window is shown, so the window first appears with a picture
  // in it; clearing the flag makes this happen once.
  SDL_RenderPresent(renderer_);
  if (glFlush_) glFlush_();
  if (showOnPresent_ && window_) SDL_ShowWindow(window_);
  showOnPresent_ = false;
}

bool writePng(const FramePixels& pixels, const std::string& path, std::string* error) {
  if (pixels.width <= 0 || pixels.height <= 0) {
    setError(error, "empty frame");
    return false;
  }
  // The surface wraps the caller's pixels without copying, so rgba must hold width * height * 4
  // bytes in rows without padding. Saving only reads them, and freeing the surface leaves them
  // alone.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels.rgba.data()), pixels.width, pixels.height, 32,
                                         pixels.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) {
    setError(error, SDL_GetError());
    return false;
  }
  const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
  if (!ok) setError(error, "cannot write " + path + ": " + SDL_GetError());
  SDL_FreeSurface(surface);
  return ok;
}

}  // namespace engine
