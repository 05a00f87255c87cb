#pragma once
// Image textures by path, loaded once, from the "@2x" twin where the screen is dense enough.
//
// Paths are relative to the assets folder ("images/btn_up.png"). SVG images (files ending in
// ".svg", SVG text registered under a name, or a "path" that is itself SVG text beginning with
// "<svg") are rasterised at the size they are drawn, in window pixels, so they stay sharp. A missing image is reported
// once and drawn by the caller as a placeholder.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "engine/platform/log.hpp"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace engine {

// A picture on the GPU: a whole texture, or a region of an atlas.
struct Texture {
  SDL_Texture* texture = nullptr;
  int width = 0;  // pixels of the picture
  int height = 0;
  double density = 1;  // texture pixels per pixel of the 1x image: 2 for an "@2x" twin
  int x = 0;           // where the picture lies in the texture
  int y = 0;
  int textureWidth = 0;  // size of the whole texture; 0: the picture's own
  int textureHeight = 0;
  bool opaque = false;  // every pixel of the picture has full alpha
};

class TextureCache {
 public:
  // atlas may be null; with one, small pictures are packed into it (and kept in memory to be
  // packed again after a wipe).
  TextureCache(SDL_Renderer* renderer, std::string assetsFolder, const Log* log = nullptr,
               class Atlas* atlas = nullptr);
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The texture to draw `path` with at `scale` window pixels per point and a drawn size of
  // pixelWidth x pixelHeight (used by SVG only). nullptr when it cannot be loaded.
  const Texture* get(const std::string& path, double scale, int pixelWidth = 0, int pixelHeight = 0);

  // Makes `name` an image drawn from SVG text held in memory.
  void registerSvg(const std::string& name, std::string svgText);
  bool has(const std::string& path);  // loadable: registered, or the file exists

  void clear();
  size_t size() const { return entries_.size(); }
  const std::string& assetsFolder() const { return assets_; }

 private:
  std::string fullPath(const std::string& path) const;
  bool fileExists(const std::string& path);
  SDL_Surface* loadSvg(const std::string& text, int w, int h);
  void reportOnce(const std::string& path, const std::string& why);

  SDL_Renderer* renderer_;
  std::string assets_;
  const Log* log_;
  struct Entry {
    Texture texture;
    bool own = false;               // a texture of its own
    uint64_t generation = 0;        // of the atlas, when in it
    SDL_Surface* pixels = nullptr;  // kept for the atlas
    double density = 1;
    bool opaque = false;
  };
  const Texture* ownTexture(Entry& e, SDL_Surface* surface, const std::string& path);
  void release(Entry& e);
  class Atlas* atlas_;
  std::map<std::string, Entry> entries_;       // key: chosen file (+ size for SVG)
  std::map<std::string, std::string> chosen_;  // path + density class -> chosen file
  std::map<std::string, bool> exists_;
  std::map<std::string, std::string> svgs_;  // registered SVG text by name
  std::set<std::string> failed_;
  std::set<std::string> reported_;
  bool imgReady_ = false;
};

}  // namespace engine
