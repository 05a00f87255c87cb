/*
 * Turns image paths into textures, loading each picture once. get() first settles which file
 * serves the path at this density, then looks up that file, with the drawn size added for SVG,
 * among the loaded entries. A miss is decoded to a surface that goes into the atlas or becomes a
 * texture of its own. File checks, choices and failures are remembered until clear(), so a file
 * added to disk later may go unnoticed until then. The renderer and atlas must outlive the cache.
 */
#include "engine/render/texture_cache.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/render/atlas.hpp"
#include "engine/render/image_file.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool isSvgName(const std::string& path) { return endsWith(path, ".svg") || endsWith(path, ".SVG"); }

// An image "path" may be the SVG text itself.
bool isInlineSvg(const std::string& path) { return path.rfind("<svg", 0) == 0 || path.rfind("<?xml", 0) == 0; }

// Every pixel at full alpha: such a picture may be drawn without blending and hides what is
// beneath it. Paletted pictures and colour keys count as see-through, without looking.
bool isOpaque(SDL_Surface* s) {
  if (!s || s->format->BytesPerPixel < 3 || SDL_HasColorKey(s)) return false;
  const Uint32 amask = s->format->Amask;
  // No alpha mask means the format has no alpha at all, as with 24-bit RGB.
  if (amask == 0) return true;
  // The scan below reads whole 32-bit pixels, so other sizes with alpha are taken as see-through.
  if (s->format->BytesPerPixel != 4) return false;
  SDL_LockSurface(s);
  bool opaque = true;
  for (int y = 0; y < s->h && opaque; ++y) {
    // Rows are stepped by pitch, which may be larger than the width times 4.
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      if ((row[x] & amask) != amask) {
        opaque = false;
        break;
      }
    }
  }
  SDL_UnlockSurface(s);
  return opaque;
}

}  // namespace

TextureCache::TextureCache(SDL_Renderer* renderer, std::string assetsFolder, const Log* log, Atlas* atlas)
    : renderer_(renderer), assets_(std::move(assetsFolder)), log_(log), atlas_(atlas) {
  imgReady_ = (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) != 0;
}

TextureCache::~TextureCache() {
  clear();
  if (imgReady_) IMG_Quit();
}

void TextureCache::release(Entry& e) {
  if (e.own && e.texture.texture) SDL_DestroyTexture(e.texture.texture);
  if (!e.own && e.texture.texture && atlas_) atlas_->remove(e.texture, e.generation);
  if (e.pixels) SDL_FreeSurface(e.pixels);
  // Resets the whole entry, so a second release finds nothing to free.
  e = Entry{};
}

// Registered SVG texts and the list of reported paths survive, so an image already reported is not
// logged again.
void TextureCache::clear() {
  for (auto& [key, e] : entries_) release(e);
  entries_.clear();
  chosen_.clear();
  exists_.clear();
  failed_.clear();
}

std::string TextureCache::fullPath(const std::string& path) const {
  fs::path p(path);
  if (p.is_relative() && !assets_.empty()) p = fs::path(assets_) / p;
  return p.string();
}

bool TextureCache::fileExists(const std::string& path) {
  auto it = exists_.find(path);
  if (it != exists_.end()) return it->second;
  std::error_code ec;
  // Registered names and inline SVG are tested first, which spares the disk a lookup of a whole
  // SVG text as a file name.
  const bool found = svgs_.count(path) != 0 || isInlineSvg(path) || fs::is_regular_file(fullPath(path), ec);
  exists_[path] = found;
  return found;
}

bool TextureCache::has(const std::string& path) { return fileExists(path); }

void TextureCache::registerSvg(const std::string& name, std::string svgText) {
  svgs_[name] = std::move(svgText);
  // An earlier "not there" answer may be remembered for this name.
  exists_.erase(name);
  // Drop what was drawn under this name before.
  for (auto it = entries_.begin(); it != entries_.end();) {
    // The "#" ends the name in the key: registering "logo" drops "logo#32x32" but not
    // "logo2#32x32".
    if (it->first.rfind(name + "#", 0) == 0) {
      release(it->second);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  failed_.erase(name);
}

void TextureCache::reportOnce(const std::string& path, const std::string& why) {
  // Keyed by path alone: a second problem with the same path stays silent.
  if (!reported_.insert(path).second) return;
  if (log_) log_->write("image " + (isInlineSvg(path) ? std::string("(inline SVG)") : path) + ": " + why);
}

SDL_Surface* TextureCache::loadSvg(const std::string& text, int w, int h) {
  // The stream reads text in place without copying, so text must stay alive until the surface is
  // made.
  SDL_RWops* rw = SDL_RWFromConstMem(text.data(), static_cast<int>(text.size()));
  if (!rw) return nullptr;
  SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, w, h);
  SDL_RWclose(rw);
  return s;
}

const Texture* TextureCache::get(const std::string& path, double scale, int pixelWidth, int pixelHeight) {
  if (path.empty()) return nullptr;
  const bool dense = scale >= kTwinScaleThreshold;
  // The choice is kept per density class, not per scale: every scale from the threshold up shares
  // "#2x".
  const std::string choiceKey = path + (dense ? "#2x" : "#1x");
  auto ch = chosen_.find(choiceKey);
  if (ch == chosen_.end()) {
    std::string file =
        isInlineSvg(path) ? path : chooseImageFile(path, scale, [this](const std::string& p) { return fileExists(p); });
    ch = chosen_.emplace(choiceKey, file).first;
  }
  const std::string& file = ch->second;

  const bool inlineSvg = isInlineSvg(file);
  const bool svg = inlineSvg || svgs_.count(file) != 0 || isSvgName(file);
  // SVG is rasterised per drawn size; bitmaps once.
  const std::string key = svg ? file + "#" + std::to_string(pixelWidth) + "x" + std::to_string(pixelHeight) : file;
  if (auto it = entries_.find(key); it != entries_.end()) {
    Entry& e = it->second;
    // A texture of its own stays good; an atlas region only until the atlas moves to another
    // generation.
    if (e.own || (atlas_ && e.generation == atlas_->generation())) return &e.texture;
    // Its place in the atlas was wiped: pack it again, or give it a texture of its own.
    if (atlas_ && e.pixels && atlas_->add(e.pixels, e.texture)) {
      e.generation = atlas_->generation();
      e.texture.density = e.density;
      e.texture.opaque = e.opaque;
      return &e.texture;
    }
    // Taken out of the entry because a picture with its own texture is not packed again, so its
    // pixels are freed here.
    SDL_Surface* pixels = e.pixels;
    e.pixels = nullptr;
    const Texture* t = ownTexture(e, pixels, path);
    if (pixels) SDL_FreeSurface(pixels);
    return t;
  }
  // Keeps a broken image from being read and decoded again on every frame.
  if (failed_.count(key)) return nullptr;

  SDL_Surface* surface = nullptr;
  if (inlineSvg) {
    surface = loadSvg(file, pixelWidth, pixelHeight);
  } else if (auto s = svgs_.find(file); s != svgs_.end()) {
    // Comes before the file check, so a registered name wins over a file of the same name.
    surface = loadSvg(s->second, pixelWidth, pixelHeight);
  } else if (!fileExists(file)) {
    reportOnce(path, "missing");
    failed_.insert(key);
    return nullptr;
  } else if (svg) {
    std::ifstream in(fullPath(file), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    surface = loadSvg(text.str(), pixelWidth, pixelHeight);
  } else {
    surface = IMG_Load(fullPath(file).c_str());
  }
  if (!surface) {
    reportOnce(path, std::string("cannot load: ") + IMG_GetError());
    failed_.insert(key);
    return nullptr;
  }
  Entry& e = entries_[key];
  // A bitmap file other than the one asked for is the twin: 200 pixels of it stand for 100 of the
  // 1x image. SVG is already made at its drawn size and stays at 1.
  e.density = (!svg && file != path) ? 2.0 : 1.0;
  e.opaque = isOpaque(surface);
  if (atlas_ && atlas_->add(surface, e.texture)) {
    e.generation = atlas_->generation();
    e.texture.density = e.density;
    e.texture.opaque = e.opaque;
    // The entry owns the surface from here on, and release() frees it.
    e.pixels = surface;
    return &e.texture;
  }
  const Texture* t = ownTexture(e, surface, path);
  SDL_FreeSurface(surface);
  // The empty entry is removed and the key marked failed, so the next call returns early.
  if (!t) {
    entries_.erase(key);
    failed_.insert(key);
  }
  return t;
}

// Only borrows the surface: both callers free it afterwards, whether or not a texture was made.
const Texture* TextureCache::ownTexture(Entry& e, SDL_Surface* surface, const std::string& path) {
  if (!surface) return nullptr;
  SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer_, surface);
  if (!tex) {
    reportOnce(path, std::string("cannot make a texture: ") + SDL_GetError());
    return nullptr;
  }
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  // Building a new Texture also clears any atlas position and size left from before, so the
  // picture is read from the texture's corner.
  e.texture = Texture{tex, surface->w, surface->h, e.density};
  e.texture.opaque = e.opaque;
  e.own = true;
  return &e.texture;
}

}  // namespace engine
