#include "engine/render/text_cache.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

namespace engine {

TextCache::~TextCache() { clear(); }

void TextCache::clear() {
  for (auto& [key, e] : lines_) {
    if (e.texture.texture) SDL_DestroyTexture(e.texture.texture);
  }
  lines_.clear();
}

const Texture* TextCache::line(const std::string& font, int pixelSize, const std::string& text) {
  if (text.empty()) return nullptr;
  TTF_Font* face = fonts_.face(font, pixelSize);
  if (!face) return nullptr;
  std::string key = fonts_.fileFor(font);
  key += '\x1f';
  key += std::to_string(pixelSize);
  key += '\x1f';
  key += text;
  auto it = lines_.find(key);
  if (it == lines_.end()) {
    Entry e;
    SDL_Surface* s = TTF_RenderUTF8_Blended(face, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (s) {
      e.texture.texture = SDL_CreateTextureFromSurface(renderer_, s);
      e.texture.width = s->w;
      e.texture.height = s->h;
      SDL_FreeSurface(s);
      if (e.texture.texture) SDL_SetTextureBlendMode(e.texture.texture, SDL_BLENDMODE_BLEND);
    }
    // A line that cannot be rendered is remembered as empty, and not retried every frame.
    it = lines_.emplace(std::move(key), e).first;
  }
  it->second.lastUsed = frame_;
  return it->second.texture.texture ? &it->second.texture : nullptr;
}

void TextCache::endFrame(uint64_t maxIdleFrames) {
  ++frame_;
  if (frame_ % 30 != 0) return;
  for (auto it = lines_.begin(); it != lines_.end();) {
    if (frame_ - it->second.lastUsed > maxIdleFrames) {
      if (it->second.texture.texture) SDL_DestroyTexture(it->second.texture.texture);
      it = lines_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine
