#pragma once
// Rendered lines of text, kept as textures between frames.
//
// Lines are rendered white and tinted when drawn, so one texture serves every colour. A line
// not drawn for a while is dropped, so texts that change every frame (a clock) do not pile up.
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>

#include "engine/render/atlas.hpp"
#include "engine/render/fonts.hpp"
#include "engine/render/texture_cache.hpp"

namespace engine {

class TextCache {
 public:
  // atlas may be null: every line then has a texture of its own.
  TextCache(SDL_Renderer* renderer, FontLibrary& fonts, Atlas* atlas = nullptr)
      : renderer_(renderer), fonts_(fonts), atlas_(atlas) {}
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // One line of `text` in `font` at `pixelSize`; nullptr for an empty line or no font.
  const Texture* line(const std::string& font, int pixelSize, const std::string& text);

  // Drops lines unused for `maxIdleFrames` frames; call once per frame.
  void endFrame(uint64_t maxIdleFrames = 120);
  size_t size() const { return lines_.size(); }
  // Lines rasterised since the cache was made, and the pixel bytes the kept lines hold (in
  // the atlas or their own textures); for benchmarks.
  uint64_t rendered() const { return rendered_; }
  size_t bytes() const;
  void clear();

 private:
  struct Entry {
    Texture texture;
    bool tried = false;
    bool own = false;         // a texture of its own rather than a region of the atlas
    uint64_t generation = 0;  // of the atlas, when in it
    uint64_t lastUsed = 0;
  };
  void release(Entry& e);
  SDL_Renderer* renderer_;
  FontLibrary& fonts_;
  Atlas* atlas_;
  std::unordered_map<std::string, Entry> lines_;
  uint64_t frame_ = 0;
  uint64_t rendered_ = 0;
};

}  // namespace engine
