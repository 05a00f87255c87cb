#pragma once
// One large texture that small pictures made at run time (text lines, rounded boxes, the
// white of plain shapes) are packed into, so that a frame of them goes out in few draw calls.
//
// Packing is by shelves (ShelfPacker); owners give their regions back when they drop a
// picture, so the space of pictures no longer drawn is used again. Only when the pictures in
// use fill it is the atlas wiped and refilled on demand: every region handed out before
// carries the old generation and its owner makes it again. A wipe happens at most once a
// second (of frames); what does not fit meanwhile gets a texture of its own, so a working set
// larger than the atlas cannot make it refill every frame.
#include <cstdint>
#include <functional>

#include "engine/render/shelf_packer.hpp"
#include "engine/render/texture_cache.hpp"

struct SDL_Renderer;
struct SDL_Surface;

namespace engine {

class Atlas {
 public:
  static constexpr int kSize = 2048;
  static constexpr int kMaxEntry = 512;  // larger pictures keep a texture of their own
  static constexpr int kPad = 1;         // transparent border so linear filtering does not bleed

  explicit Atlas(SDL_Renderer* renderer);
  ~Atlas();
  Atlas(const Atlas&) = delete;
  Atlas& operator=(const Atlas&) = delete;

  // Called just before a wipe, so that drawing gathered but not yet sent goes out first.
  void setBeforeWipe(std::function<void()> fn) { beforeWipe_ = std::move(fn); }

  // Copies the surface into the atlas. False when it cannot go in (too large, no texture, or
  // full after this frame's wipe): the caller then makes a texture of its own.
  bool add(SDL_Surface* surface, Texture& out);
  // Gives back a region that add made in this generation (older ones are gone already).
  void remove(const Texture& region, uint64_t generation);
  uint64_t generation() const { return generation_; }
  bool valid() const { return texture_ != nullptr; }
  // A region of opaque white for untextured shapes (so they batch with everything else).
  const Texture& white() const { return white_; }

  static constexpr uint64_t kFramesBetweenWipes = 60;
  void endFrame() { ++frame_; }
  int wipes() const { return wipes_; }

 private:
  void wipe();
  bool place(int w, int h, int& x, int& y);

  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  std::function<void()> beforeWipe_;
  ShelfPacker packer_{kSize};
  uint64_t generation_ = 1;
  uint64_t frame_ = 0;
  uint64_t lastWipe_ = 0;
  bool wipedOnce_ = false;
  int wipes_ = 0;
  Texture white_;
};

}  // namespace engine
