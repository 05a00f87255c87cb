/*
 * Packs small surfaces into one shared texture. add gets a spot from place, which reserves kPad
 * extra pixels on all four sides, and uploads the picture together with that border. When no spot
 * is left, it empties the packer through wipe and tries once more. wipe raises generation_, and
 * remove compares against it to ignore regions handed out earlier.
 */
#include "engine/render/atlas.hpp"

#include <SDL.h>

#include <vector>

namespace engine {

Atlas::Atlas(SDL_Renderer* renderer) : renderer_(renderer) {
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, kSize, kSize);
  if (texture_) SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
  wipe();
  // The constructor's own wipe is not counted, but generation_ keeps its increase and starts at 2.
  wipes_ = 0;
}

Atlas::~Atlas() {
  if (texture_) SDL_DestroyTexture(texture_);
}

void Atlas::wipe() {
  ++generation_;
  ++wipes_;
  packer_.clear();
  if (!texture_) return;
  // A white block for plain shapes, sampled at its centre.
  int x = 0, y = 0;
  place(4, 4, x, y);
  // 6 is 4 + 2 * kPad, so it has to change with kPad. The border is white here too.
  std::vector<uint32_t> white(6 * 6, 0xffffffffu);
  SDL_Rect r{x - kPad, y - kPad, 4 + 2 * kPad, 4 + 2 * kPad};
  SDL_UpdateTexture(texture_, &r, white.data(), r.w * 4);
  white_ = Texture{texture_, 2, 2, 1, x + 1, y + 1, kSize, kSize};
}

bool Atlas::place(int w, int h, int& x, int& y) {
  ShelfPacker::Place p;
  if (!packer_.add(w + 2 * kPad, h + 2 * kPad, p)) return false;
  x = p.x + kPad;
  y = p.y + kPad;
  return true;
}

void Atlas::remove(const Texture& region, uint64_t generation) {
  if (!texture_ || region.texture != texture_ || generation != generation_) return;
  // The packer knows the padded box: a 10 by 10 region at (1, 1) is given back as 12 by 12 at (0,
  // 0).
  packer_.remove({region.x - kPad, region.y - kPad}, region.width + 2 * kPad, region.height + 2 * kPad);
}

bool Atlas::add(SDL_Surface* surface, Texture& out) {
  if (!texture_ || !surface || surface->w > kMaxEntry || surface->h > kMaxEntry) return false;
  int x = 0, y = 0;
  if (!place(surface->w, surface->h, x, y)) {
    // wipedOnce_ lets the first wipe happen even within the first kFramesBetweenWipes frames.
    if (wipedOnce_ && frame_ - lastWipe_ < kFramesBetweenWipes) return false;
    // This has to run while the old texels are intact, because gathered shapes still sample them.
    if (beforeWipe_) beforeWipe_();
    wipe();
    wipedOnce_ = true;
    lastWipe_ = frame_;
    if (!place(surface->w, surface->h, x, y)) return false;
  }
  SDL_Surface* rgba = surface->format->format == SDL_PIXELFORMAT_RGBA32
                          ? surface
                          : SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
  if (!rgba) return false;
  // The picture with a transparent border, in one upload.
  const int w = rgba->w + 2 * kPad, h = rgba->h + 2 * kPad;
  std::vector<uint8_t> block(static_cast<size_t>(w) * h * 4, 0);
  SDL_LockSurface(rgba);
  for (int j = 0; j < rgba->h; ++j) {
    const uint8_t* src = static_cast<const uint8_t*>(rgba->pixels) + j * rgba->pitch;
    std::copy(src, src + rgba->w * 4, block.data() + ((j + kPad) * w + kPad) * 4);
  }
  SDL_UnlockSurface(rgba);
  const int sw = rgba->w, sh = rgba->h;
  if (rgba != surface) SDL_FreeSurface(rgba);
  SDL_Rect r{x - kPad, y - kPad, w, h};
  if (SDL_UpdateTexture(texture_, &r, block.data(), w * 4) != 0) return false;
  out = Texture{texture_, sw, sh, 1, x, y, kSize, kSize};
  return true;
}

}  // namespace engine
