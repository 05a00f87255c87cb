/*
 * Builds the display objects of one board cell, with cover and content both placed on the cell's
 * centre from the board geometry. Nothing is put on a board here: the caller gets the parts back
 * and inserts them, and passes in one sheet cache for the tiles that are to share animations.
 */
#include "src/game/tileFaces.hpp"

namespace quarrimo {

namespace {
using engine::ReferencePoint;

std::string cellName(const char* what, int row, int col) {
  return std::string(what) + "_" + std::to_string(row) + "_" + std::to_string(col);
}
}  // namespace

engine::Ref<engine::RoundedRect> makeTileCover(const BoardGeometry& geometry, int row, int col,
                                               std::function<void()> onTap) {
  const engine::Point centre = geometry.tileCenter(row, col);
  auto cover = engine::RoundedRect::make(geometry.tile, geometry.tile, 2.5);
  cover->fill = engine::Color::rgb255(139, 115, 85);
  cover->stroke = engine::Color::rgb255(92, 64, 51);
  cover->strokeWidth = 1;
  cover->placeAt(ReferencePoint::Center, centre.x, centre.y);
  cover->id = cellName("cover", row, col);
  // Returns true for the tap even when onTap is empty.
  cover->addTapListener([onTap = std::move(onTap)](const engine::TapEvent&) {
    if (onTap) onTap();
    return true;
  });
  return cover;
}

engine::Ref<engine::DisplayObject> makeTilePicture(const PictureSpec& spec, SheetCache& sheets) {
  if (!spec.animated) {
    auto image = engine::Image::make(spec.path, spec.width, spec.height);
    image->placeAt(ReferencePoint::Center, 0, 0);
    return image;
  }
  // The lookup adds a null entry for a new path, and the reference lets the next line fill it in
  // place. The path alone is the key, so specs with the same path must agree on frame size and
  // count.
  auto& sheet = sheets[spec.path];
  if (!sheet) sheet = engine::SpriteSheet::make(spec.path, spec.frameWidth, spec.frameHeight, spec.frames);
  auto sprite = engine::Sprite::make(sheet);
  sprite->placeAt(ReferencePoint::Center, 0, 0);
  sprite->xScale = sprite->yScale = spec.scale;
  if (spec.playsAtOnce) sprite->play();
  return sprite;
}

TileContentParts makeTileContent(const BoardGeometry& geometry, int row, int col, const PictureSpec& spec,
                                 SheetCache& sheets) {
  const engine::Point centre = geometry.tileCenter(row, col);
  TileContentParts parts;
  parts.content = engine::Group::make();
  // The group itself sits on the cell's centre, so the pit and the picture go at 0, 0 inside it.
  parts.content->x = centre.x;
  parts.content->y = centre.y;
  parts.content->alpha = 0;
  parts.content->id = cellName("content", row, col);
  auto pit = engine::Image::make("images/pit.png", geometry.pitWidth, geometry.pitHeight);
  pit->placeAt(ReferencePoint::Center, 0, 0);
  parts.content->insert(pit);
  parts.picture = makeTilePicture(spec, sheets);
  parts.content->insert(parts.picture);
  return parts;
}

}  // namespace quarrimo
