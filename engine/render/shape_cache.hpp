#pragma once
// Rounded boxes rasterised once into textures, antialiased, and then drawn as one quad.
//
// A stroked rounded box is dozens of triangles; drawn as a texture it is two, and boxes of one
// look (the rows of a list, a column of buttons) share the texture and go out in one draw call.
// Boxes not drawn for a while are dropped.
#include <cstdint>
#include <map>
#include <tuple>

#include "engine/display/geometry.hpp"
#include "engine/render/atlas.hpp"
#include "engine/render/texture_cache.hpp"

struct SDL_Renderer;

namespace engine {

class ShapeCache {
 public:
  // Larger boxes are drawn as triangles instead.
  static constexpr int kMaxPixels = 1024 * 1024;

  // atlas may be null: every box then has a texture of its own.
  explicit ShapeCache(SDL_Renderer* renderer, Atlas* atlas = nullptr) : renderer_(renderer), atlas_(atlas) {}
  ~ShapeCache();
  ShapeCache(const ShapeCache&) = delete;
  ShapeCache& operator=(const ShapeCache&) = delete;

  // A box of width x height points (the fill's edge) with corner radius and a stroke that
  // straddles the edge, rasterised at pixelsPerPoint. The texture covers the box widened by
  // half the stroke on every side. nullptr when too large or when no texture can be made.
  const Texture* roundedBox(double width, double height, double radius, double strokeWidth, const Color& fill,
                            const Color& stroke, double pixelsPerPoint);

  void endFrame(uint64_t maxIdleFrames = 120);
  size_t size() const { return boxes_.size(); }
  size_t bytes() const;  // pixel bytes of the kept boxes, for benchmarks

 private:
  using Key = std::tuple<int, int, int, int, uint32_t, uint32_t, int>;
  struct Entry {
    Texture texture;
    bool own = false;
    uint64_t generation = 0;
    uint64_t lastUsed = 0;
  };
  void release(Entry& e);
  SDL_Renderer* renderer_;
  Atlas* atlas_;
  std::map<Key, Entry> boxes_;
  uint64_t frame_ = 0;
};

}  // namespace engine
