/*
 * Rasterises lines of text and keeps them between frames. line() finds an entry by font file,
 * pixel size and text, renders it when new or when its atlas region was wiped, and stamps it with
 * the current frame. endFrame() advances that frame and drops idle lines. The renderer, fonts and
 * atlas must outlive the cache.
 */
#include "engine/render/text_cache.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

namespace engine {

TextCache::~TextCache() { clear(); }

void TextCache::release(Entry& e) {
  if (e.own && e.texture.texture) SDL_DestroyTexture(e.texture.texture);
  if (!e.own && e.texture.texture && atlas_) atlas_->remove(e.texture, e.generation);
  e.texture = {};
  e.own = false;
}

void TextCache::clear() {
  for (auto& [key, e] : lines_) release(e);
  lines_.clear();
}

const Texture* TextCache::line(const std::string& font, int pixelSize, const std::string& text) {
  if (text.empty()) return nullptr;
  TTF_Font* face = fonts_.face(font, pixelSize);
  if (!face) return nullptr;
  // Keyed by file, so font names that lead to the same file share their lines. The separators keep
  // the size from running into text that starts with digits.
  std::string key = fonts_.fileFor(font);
  key += '\x1f';
  key += std::to_string(pixelSize);
  key += '\x1f';
  key += text;
  auto it = lines_.find(key);
  if (it == lines_.end()) it = lines_.emplace(std::move(key), Entry{}).first;
  Entry& e = it->second;
  // A line that could not be rendered stays empty until it is dropped (not retried every
  // frame); one in the atlas is made again after the atlas was wiped.
  const bool fresh = e.tried && (e.own || !e.texture.texture || (atlas_ && e.generation == atlas_->generation()));
  if (!fresh) {
    // Gives up the old texture before the entry is filled again. Setting tried ahead of rendering
    // makes a failure count as an attempt.
    release(e);
    e.tried = true;
    ++rendered_;
    if (SDL_Surface* s = TTF_RenderUTF8_Blended(face, text.c_str(), SDL_Color{255, 255, 255, 255})) {
      if (atlas_ && atlas_->add(s, e.texture)) {
        e.generation = atlas_->generation();
      } else {
        e.texture.texture = SDL_CreateTextureFromSurface(renderer_, s);
        e.texture.width = s->w;
        e.texture.height = s->h;
        e.own = e.texture.texture != nullptr;
        if (e.own) SDL_SetTextureBlendMode(e.texture.texture, SDL_BLENDMODE_BLEND);
      }
      SDL_FreeSurface(s);
    }
  }
  // Failed lines are stamped as well: while still asked for, they are not dropped and so not
  // retried.
  e.lastUsed = frame_;
  return e.texture.texture ? &e.texture : nullptr;
}

size_t TextCache::bytes() const {
  size_t total = 0;
  for (const auto& [key, e] : lines_) total += static_cast<size_t>(e.texture.width) * e.texture.height * 4;
  return total;
}

void TextCache::endFrame(uint64_t maxIdleFrames) {
  ++frame_;
  if (frame_ % 30 != 0) return;
  for (auto it = lines_.begin(); it != lines_.end();) {
    if (frame_ - it->second.lastUsed > maxIdleFrames) {
      release(it->second);
      it = lines_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine
