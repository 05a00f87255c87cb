#pragma once
// The shared board on screen: for every cell a cover that takes the taps, a content (pit and
// item) in front of it that shows when the tile is turned, and the mark of a matched pair.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/scope.hpp"
#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "engine/tween/tweens.hpp"
#include "src/game/singleLayout.hpp"
#include "src/multi/multiGameState.hpp"

namespace quarrimo::multi {

struct TileView {
  engine::Ref<engine::RoundedRect> cover;  // null for a cell that arrived matched or was taken
  engine::Ref<engine::Group> content;
  engine::Ref<engine::DisplayObject> item;
  PictureSpec spec;
  engine::Ref<engine::Group> mark;  // the square and the avatar
  // Set from the tap until the cover has narrowed; the item's widening is still to come.
  bool turning = false;
  int turnMs = 0;
};

class MultiBoardView {
 public:
  using TapFn = std::function<void(int row, int col)>;

  // tweens: the engine's, for cancelling one cover's animations; set: the screen's set.
  MultiBoardView(engine::Ref<engine::Group> layer, engine::Tweens& tweens, engine::TweenSet& set, double width);
  ~MultiBoardView() { clean(); }
  MultiBoardView(const MultiBoardView&) = delete;
  MultiBoardView& operator=(const MultiBoardView&) = delete;

  // markOf: the mark of a matched cell's uid (none: the first colour); texture: 1 to 4, or 0.
  void draw(const MultiBoard& board, int junkPicture, int texture,
            const std::function<MarkLook(std::optional<int64_t>)>& markOf, TapFn onTap);
  // Removes the board; the scene's shared sheets stay until releaseSheets.
  void clean();
  void releaseSheets();
  bool drawn() const { return group_ != nullptr; }

  TileView* tile(int row, int col);
  const BoardGeometry& geometry() const { return geometry_; }
  const engine::Ref<engine::Group>& group() const { return group_; }
  engine::Ref<engine::SpriteSheet> sheet(const std::string& path, int frameW, int frameH, int frames);

  // Cancels the running animations of the cell's cover, content and item.
  void cancelTile(int row, int col);
  void turnUp(int row, int col, int flipMs);
  // Contents narrow over T.
  void narrowContent(int row, int col, int flipMs);
  // Contents disappear, the cover reappears and widens over T; done once it is back.
  void coverBack(int row, int col, int flipMs, std::function<void()> done);
  // Both fade out (an opponent's match).
  void fadeOut(int row, int col);
  // A cover taken away halfway through its turn still lets the item widen into view.
  void removeCover(int row, int col);
  void shrinkContent(int row, int col, int delayMs);
  // The matcher's colour square with the matcher's avatar on it; it fades in after delayMs
  // (below 0: at once).
  void mark(int row, int col, const MarkLook& look, int delayMs);
  // The whole-board preview of one unmatched cell: shown from 750 ms, hidden again at d.
  void previewTile(int row, int col, int durationMs, std::function<void()> coverBack);

 private:
  void widenItem(TileView& t, int flipMs);

  engine::Ref<engine::Group> layer_;
  engine::Tweens& tweens_;
  engine::TweenSet& set_;
  double width_;
  BoardGeometry geometry_;
  engine::Ref<engine::Group> group_;
  int rows_ = 0, cols_ = 0;
  std::vector<TileView> tiles_;
  std::map<std::string, engine::Ref<engine::SpriteSheet>> sheets_;
  int superNumber_ = 0;  // the scene's super gem look, fixed by the first one drawn
  engine::Scope scope_;
};

}  // namespace quarrimo::multi
