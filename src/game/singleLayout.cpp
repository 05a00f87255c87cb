/*
 * Works out the board's measurements from the screen size and picks the picture for each kind of
 * tile. Positions follow from tile, pitch and left, which forSize sets, so a geometry made without
 * it has zero-sized tiles.
 */
#include "src/game/singleLayout.hpp"

#include "src/game/powerUps.hpp"

namespace quarrimo {

namespace {
constexpr double kMargin = 12;
constexpr double kGap = 0.1;  // of a tile
constexpr double kPitWidth = 71;
constexpr double kPitHeight = 71.5;
}  // namespace

BoardGeometry BoardGeometry::forSize(int n, double screenWidth, double screenHeight) {
  BoardGeometry g;
  g.n = n;
  // n tiles and n - 1 gaps, counted in tiles: 4.3 for n = 4. On a 320-wide screen the tile is then
  // 296 / 4.3 = 68.8 and the pitch 75.7.
  const double tiles = (1 + kGap) * n - kGap;
  g.tile = (screenWidth - 2 * kMargin) / tiles;
  g.pitch = (1 + kGap) * g.tile;
  // Half a gap is added because pitch * n counts one gap too many; for the case above this gives
  // 12, the margin.
  g.left = screenWidth / 2 - g.pitch * n / 2 + kGap * g.tile / 2;
  g.v = 0.61 * screenHeight / tiles;
  const double pitScale = n == 6 ? 2.0 / 3.0 : 1.0;
  g.pitWidth = kPitWidth * pitScale;
  g.pitHeight = kPitHeight * pitScale;
  return g;
}

engine::Point BoardGeometry::tileTopLeft(int row, int col) const {
  return {left + (col - 1) * pitch, top + (row - 1) * pitch};
}

engine::Point BoardGeometry::tileCenter(int row, int col) const {
  const engine::Point p = tileTopLeft(row, col);
  return {p.x + tile / 2, p.y + tile / 2};
}

PictureSpec pictureFor(const TileContent& tile, const BoardGeometry& g, int junkPicture, int superNumber) {
  const double side = 0.75 * g.tile;
  PictureSpec spec;
  const auto sheet = [&](std::string path, int frame, int frames, bool playing) {
    spec.path = std::move(path);
    spec.animated = true;
    spec.frameWidth = frame;
    spec.frameHeight = frame;
    spec.frames = frames;
    spec.scale = side / 100;
    spec.playsAtOnce = playing;
  };
  const std::string kind = tile.kind.value_or("");
  if (tile.type == TYPE_DIRT) {
    spec.path = junkPicture == 2 ? "images/junk-02.png" : "images/junk-01.png";
    spec.width = junkPicture == 2 ? side * 91 / 98 : side * 94 / 99;
    spec.height = side;
  } else if (tile.type == TYPE_GEM && kind == SUPER_GEM) {
    sheet("images/sprites/supergem" + std::to_string(superNumber) + ".png", 150, 16, true);
  } else if (const PowerUpInfo* p = tile.type == TYPE_PWRUP ? powerUpInfo(kind) : nullptr) {
    if (p->frameSize > 0) {
      sheet(p->picture, p->frameSize, p->frames, false);
    } else {
      spec.path = p->picture;
      spec.width = side;
      spec.height = side;
    }
  } else {
    // Other gems land here, and so does a power-up whose kind powerUpInfo does not find.
    spec.path = "images/" + kind + ".png";
    spec.width = side;
    spec.height = side;
  }
  return spec;
}

}  // namespace quarrimo
