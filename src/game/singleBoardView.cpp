/*
 * Builds the practice board as display objects and animates its tiles. A draw clears the old
 * board, then lays a cover and a content per cell into one group, with the overlay inserted last.
 * Turning a tile is two tweens in a row: one side narrows to almost nothing, then the other
 * widens. Taps and tween callbacks are bound through one scope, which is reset whenever the board
 * is cleared.
 */
#include "src/game/singleBoardView.hpp"

#include "engine/display/geometry.hpp"
#include "src/game/tileFaces.hpp"
#include "src/game/tileTimes.hpp"

namespace quarrimo {

namespace {
using engine::ReferencePoint;
constexpr double kThin = 0.0001;  // a scale that draws nothing yet keeps the object turnable
}  // namespace

SingleBoardView::SingleBoardView(engine::Ref<engine::Group> parent, engine::TweenSet& tweens, double screenWidth,
                                 double screenHeight)
    : parent_(std::move(parent)), tweens_(tweens), screenWidth_(screenWidth), screenHeight_(screenHeight) {}

SingleBoardView::~SingleBoardView() { clean(); }

// Cells are stored row by row. On a board 4 columns wide, row 2, column 3 is index (2 - 1) * 4 +
// (3 - 1) = 6. The pointer goes stale at the next draw() or clean(), which empty the vector.
TileSprites* SingleBoardView::tile(TileAddress t) {
  if (t.row < 1 || t.row > rows_ || t.col < 1 || t.col > cols_) return nullptr;
  return &tiles_[static_cast<std::size_t>((t.row - 1) * cols_ + (t.col - 1))];
}

void SingleBoardView::draw(const Grid& grid, const BoardLook& look, TapHandler onTap) {
  clean();
  rows_ = grid.rows();
  cols_ = grid.columns();
  geometry_ = BoardGeometry::forSize(grid.columns(), screenWidth_, screenHeight_);
  group_ = engine::Group::make();
  parent_->insert(group_);

  // Both super gems show the look of the first one met row by row.
  const int superNumber = firstSuperNumber(grid).value_or(1);
  tiles_.clear();
  tiles_.reserve(static_cast<std::size_t>(rows_ * cols_));
  for (int r = 1; r <= rows_; ++r)
    for (int c = 1; c <= cols_; ++c) {
      TileSprites t;
      const TileAddress address{r, c};
      // The address is captured by value, so the tap reports its own cell and not the loop's last
      // one.
      t.cover = makeTileCover(geometry_, r, c, scope_.bind([onTap, address] {
        if (onTap) onTap(address);
      }));
      group_->insert(t.cover);
      t.spec = pictureFor(grid.at(r, c).obj, geometry_, look.junkPicture, superNumber);
      // Takes sheets_ along, so that sheets loaded for one tile can serve the others; clean() lets
      // go of them.
      auto parts = makeTileContent(geometry_, r, c, t.spec, sheets_);
      t.content = parts.content;
      t.picture = parts.picture;
      group_->insert(t.content);
      tiles_.push_back(std::move(t));
    }

  auto overlay = engine::Image::make("images/background-grid" + std::to_string(look.overlay) + ".png", 296, 300);
  overlay->placeAt(ReferencePoint::Center, screenWidth_ / 2, 198);
  overlay->alpha = 0.3;
  overlay->id = "boardOverlay";
  group_->insert(overlay);
}

void SingleBoardView::clean() {
  // Comes before the tiles go, because the bound callbacks look into them.
  scope_.reset();
  if (group_) group_->removeSelf();
  group_.reset();
  tiles_.clear();
  sheets_.clear();
  // With both at zero, tile() answers null for any address and peek() loops over nothing.
  rows_ = cols_ = 0;
}

// The whole turn takes twice f: with f = 150 the cover narrows for 150 ms and the picture widens
// for another 150.
void SingleBoardView::turnFaceUp(TileAddress address, int f) {
  TileSprites* t = tile(address);
  if (!t) return;
  t->content->alpha = 1;
  t->content->isVisible = true;
  // The content is made visible at once behind the narrowing cover, so its picture must start thin
  // or it would show before the turn is half done.
  t->picture->xScale = kThin;
  engine::TweenParams narrow;
  narrow.xScale = kThin;
  narrow.time = f;
  narrow.onComplete = scope_.bind([this, address, f] {
    // Looked up again instead of captured, since a pointer into tiles_ does not outlive a redraw.
    TileSprites* t = tile(address);
    if (!t) return;
    t->cover->isVisible = false;
    engine::TweenParams widen;
    widen.xScale = t->spec.displayXScale();
    widen.time = f;
    tweens_.to(t->picture, widen);
  });
  tweens_.to(t->cover, narrow);
}

void SingleBoardView::turnFaceDown(TileAddress a, TileAddress b, int f) {
  for (TileAddress address : {a, b}) {
    TileSprites* t = tile(address);
    if (!t) continue;
    engine::TweenParams narrow;
    narrow.xScale = kThin;
    narrow.time = f;
    narrow.onComplete = scope_.bind([this, address, f] {
      TileSprites* t = tile(address);
      if (!t) return;
      // Hidden through alpha, which turnFaceUp() and peek() raise again; the picture itself stays
      // thin.
      t->content->alpha = 0;
      t->cover->isVisible = true;
      t->cover->alpha = 1;
      engine::TweenParams widen;
      widen.xScale = 1;
      widen.time = f;
      tweens_.to(t->cover, widen);
    });
    tweens_.to(t->picture, narrow);
  }
}

void SingleBoardView::peek(const Grid& grid, int d) {
  for (int r = 1; r <= rows_; ++r)
    for (int c = 1; c <= cols_; ++c) {
      // Matched cells are left out, or the closing fade would bring their covers back.
      if (grid.at(r, c).matched) continue;
      TileSprites* t = tile({r, c});
      group_->toFront(*t->content);
      // A tile that was turned down earlier still has a thin picture, which would stay unseen
      // during the peek.
      t->picture->xScale = t->spec.displayXScale();
      const auto fade = [this](const engine::Ref<engine::DisplayObject>& target, double alpha, int64_t delay) {
        engine::TweenParams p;
        p.alpha = alpha;
        p.time = PREVIEW_FADE_MS;
        p.delay = delay;
        tweens_.to(target, p);
      };
      fade(t->content, 1, PREVIEW_SHOW_AT_MS);
      fade(t->cover, 0, PREVIEW_SHOW_AT_MS);
      // The delay d runs from the call and not from the end of the first fades. It has to be
      // longer than PREVIEW_SHOW_AT_MS plus PREVIEW_FADE_MS for the two pairs of fades not to
      // overlap.
      fade(t->content, 0, d);
      fade(t->cover, 1, d);
    }
}

}  // namespace quarrimo
