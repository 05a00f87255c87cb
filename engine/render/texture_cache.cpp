#include "engine/render/texture_cache.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/render/image_file.hpp"

namespace engine {
namespace fs = std::filesystem;

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool isSvgName(const std::string& path) { return endsWith(path, ".svg") || endsWith(path, ".SVG"); }

}  // namespace

TextureCache::TextureCache(SDL_Renderer* renderer, std::string assetsFolder, const Log* log)
    : renderer_(renderer), assets_(std::move(assetsFolder)), log_(log) {
  imgReady_ = (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) != 0;
}

TextureCache::~TextureCache() {
  clear();
  if (imgReady_) IMG_Quit();
}

void TextureCache::clear() {
  for (auto& [key, t] : textures_) SDL_DestroyTexture(t.texture);
  textures_.clear();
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
  const bool found = svgs_.count(path) != 0 || fs::is_regular_file(fullPath(path), ec);
  exists_[path] = found;
  return found;
}

bool TextureCache::has(const std::string& path) { return fileExists(path); }

void TextureCache::registerSvg(const std::string& name, std::string svgText) {
  svgs_[name] = std::move(svgText);
  exists_.erase(name);
  // Drop what was drawn under this name before.
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->first.rfind(name + "#", 0) == 0) {
      SDL_DestroyTexture(it->second.texture);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
  failed_.erase(name);
}

void TextureCache::reportOnce(const std::string& path, const std::string& why) {
  if (!reported_.insert(path).second) return;
  if (log_) log_->write("image " + path + ": " + why);
}

SDL_Surface* TextureCache::loadSvg(const std::string& text, int w, int h) {
  SDL_RWops* rw = SDL_RWFromConstMem(text.data(), static_cast<int>(text.size()));
  if (!rw) return nullptr;
  SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, w, h);
  SDL_RWclose(rw);
  return s;
}

const Texture* TextureCache::get(const std::string& path, double scale, int pixelWidth,
                                 int pixelHeight) {
  if (path.empty()) return nullptr;
  const bool dense = scale >= kTwinScaleThreshold;
  const std::string choiceKey = path + (dense ? "#2x" : "#1x");
  auto ch = chosen_.find(choiceKey);
  if (ch == chosen_.end()) {
    std::string file = chooseImageFile(path, scale, [this](const std::string& p) { return fileExists(p); });
    ch = chosen_.emplace(choiceKey, file).first;
  }
  const std::string& file = ch->second;

  const bool svg = svgs_.count(file) != 0 || isSvgName(file);
  // SVG is rasterised per drawn size; bitmaps once.
  const std::string key = svg ? file + "#" + std::to_string(pixelWidth) + "x" + std::to_string(pixelHeight)
                              : file;
  if (auto it = textures_.find(key); it != textures_.end()) return &it->second;
  if (failed_.count(key)) return nullptr;

  SDL_Surface* surface = nullptr;
  if (auto s = svgs_.find(file); s != svgs_.end()) {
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
  SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer_, surface);
  Texture t{tex, surface->w, surface->h, (!svg && file != path) ? 2.0 : 1.0};
  SDL_FreeSurface(surface);
  if (!tex) {
    reportOnce(path, std::string("cannot make a texture: ") + SDL_GetError());
    failed_.insert(key);
    return nullptr;
  }
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  return &textures_.emplace(key, t).first->second;
}

}  // namespace engine
