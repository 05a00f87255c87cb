#pragma once
// The parts of a tile on screen that the practice board and the shared board draw alike: the
// face-down cover that takes the taps, and the content (pit and picture) that shows when the
// tile is turned.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "src/game/board.hpp"
#include "src/game/singleLayout.hpp"

namespace quarrimo {

// Animation sheets of one board by path: every tile with the same picture shares its sheet.
using SheetCache = std::map<std::string, engine::Ref<engine::SpriteSheet>>;

// The brown rounded square over a face-down tile, "cover_<row>_<col>", placed by its centre so
// that it narrows about the middle when it turns. A tap on it calls onTap (bind it to the
// owner's scope).
engine::Ref<engine::RoundedRect> makeTileCover(const BoardGeometry& geometry, int row, int col,
                                               std::function<void()> onTap);

// What a tile shows: a still image, or a sprite of a sheet from `sheets` (loaded once).
engine::Ref<engine::DisplayObject> makeTilePicture(const PictureSpec& spec, SheetCache& sheets);

// The content of a tile at its centre, "content_<row>_<col>": the pit and, on it, the picture.
// It is hidden (alpha 0) until the tile turns.
struct TileContentParts {
  engine::Ref<engine::Group> content;
  engine::Ref<engine::DisplayObject> picture;
};
TileContentParts makeTileContent(const BoardGeometry& geometry, int row, int col, const PictureSpec& spec,
                                 SheetCache& sheets);

// The number of the first super gem met row by row: the look every super gem of the board
// takes. Nothing when the board has none.
template <class Board>
std::optional<int> firstSuperNumber(const Board& board) {
  for (int r = 1; r <= board.rows(); ++r)
    for (int c = 1; c <= board.columns(); ++c) {
      const TileContent& obj = board.at(r, c).obj;
      if (obj.type == TYPE_GEM && obj.kind == std::optional<std::string>(SUPER_GEM)) return obj.number.value_or(1);
    }
  return std::nullopt;
}

}  // namespace quarrimo
