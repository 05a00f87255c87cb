#pragma once
// The practice board on screen: a cover and a content (pit and picture) for every cell, the
// board overlay, and the tile movements the game asks for (turning up and down, the peek).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "engine/tween/tweens.hpp"
#include "src/game/singleGame.hpp"
#include "src/game/singleLayout.hpp"

namespace quarrimo {

struct TileSprites {
  engine::Ref<engine::RoundedRect> cover;
  engine::Ref<engine::Group> content;  // at the tile's centre
  engine::Ref<engine::DisplayObject> picture;
  PictureSpec spec;
};

class SingleBoardView {
 public:
  using TapHandler = std::function<void(TileAddress)>;

  // parent: the layer the board group goes into; tweens: the screen's set.
  SingleBoardView(engine::Ref<engine::Group> parent, engine::TweenSet& tweens, double screenWidth, double screenHeight);
  ~SingleBoardView();
  SingleBoardView(const SingleBoardView&) = delete;
  SingleBoardView& operator=(const SingleBoardView&) = delete;

  void draw(const Grid& grid, const BoardLook& look, TapHandler onTap);
  // Removes the tiles, the overlay and whatever effects lie on the board; releases the sheets.
  void clean();

  void turnFaceUp(TileAddress t, int flipMs);
  void turnFaceDown(TileAddress a, TileAddress b, int flipMs);
  void peek(const Grid& grid, int durationMs);

  const BoardGeometry& geometry() const { return geometry_; }
  const engine::Ref<engine::Group>& group() const { return group_; }
  // Null when the board has no such tile.
  TileSprites* tile(TileAddress t);
  // Sheets loaded for this board, by path.
  const std::map<std::string, engine::Ref<engine::SpriteSheet>>& sheets() const { return sheets_; }

 private:
  engine::Ref<engine::Group> parent_;
  engine::TweenSet& tweens_;
  double screenWidth_;
  double screenHeight_;
  BoardGeometry geometry_;
  engine::Ref<engine::Group> group_;
  int rows_ = 0;
  int cols_ = 0;
  std::vector<TileSprites> tiles_;
  std::map<std::string, engine::Ref<engine::SpriteSheet>> sheets_;
  engine::Scope scope_;
};

}  // namespace quarrimo
