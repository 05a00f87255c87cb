/*
 * Turns a board state into display objects and animates them cell by cell. draw() fills one
 * TileView per cell, and the other methods find theirs through tile(), with rows and columns
 * counted from 1. Animations start in the screen's set and are cancelled through the engine's
 * tweens. A turn has two halves: the cover narrows, then the item widens; the turning flag records
 * that the second half is still owed. clean() ends the bound handlers and empties the board, after
 * which the cell methods find no tile.
 */
#include "src/multi/multiBoardView.hpp"

#include "src/social/avatars.hpp"

#include "src/game/tileEffects.hpp"
#include "src/game/tileFaces.hpp"
#include "src/game/tileTimes.hpp"

namespace quarrimo::multi {

namespace {
using engine::ReferencePoint;
constexpr double kThin = 0.0001;  // draws nothing, yet the object keeps its place
}  // namespace

MultiBoardView::MultiBoardView(engine::Ref<engine::Group> layer, engine::Tweens& tweens, engine::TweenSet& set,
                               double width)
    : layer_(std::move(layer)), tweens_(tweens), set_(set), width_(width) {}

engine::Ref<engine::SpriteSheet> MultiBoardView::sheet(const std::string& path, int frameW, int frameH, int frames) {
  // The path alone is the key: the frame sizes of the first request stand for later ones. The same
  // map is handed to makeTileContent, so tiles and effects share their sheets.
  auto& s = sheets_[path];
  if (!s) s = engine::SpriteSheet::make(path, frameW, frameH, frames);
  return s;
}

void MultiBoardView::releaseSheets() { sheets_.clear(); }

void MultiBoardView::draw(const MultiBoard& board, int junkPicture, int texture,
                          const std::function<MarkLook(std::optional<int64_t>)>& markOf, TapFn onTap) {
  // A redraw replaces the previous board, including its handlers and running animations.
  clean();
  rows_ = board.rows();
  cols_ = board.columns();
  geometry_ = BoardGeometry::forSize(cols_, width_);
  group_ = engine::Group::make();
  group_->id = "multiBoard";
  layer_->insert(group_);
  // Looked up only while still 0, so the look stays the same over redraws; a board without one
  // leaves it open for a later board.
  if (!superNumber_) superNumber_ = firstSuperNumber(board).value_or(0);
  tiles_.assign(static_cast<size_t>(rows_ * cols_), TileView{});
  for (int r = 1; r <= rows_; ++r)
    for (int c = 1; c <= cols_; ++c) {
      TileView& t = *tile(r, c);
      const MultiCell& cell = board.at(r, c);
      if (cell.matched) {
        // A matched cell gets a mark and nothing else. Its cover stays null, which makes turnUp
        // and previewTile skip it.
        mark(r, c, markOf(cell.uid), -1);
        continue;
      }
      t.cover = makeTileCover(geometry_, r, c, scope_.bind([onTap, r, c] {
        if (onTap) onTap(r, c);
      }));
      group_->insert(t.cover);
      t.spec = pictureFor(cell.obj, geometry_, junkPicture, superNumber_ ? superNumber_ : 1);
      auto parts = makeTileContent(geometry_, r, c, t.spec, sheets_);
      t.content = parts.content;
      t.item = parts.picture;
      group_->insert(t.content);
    }
  if (texture >= 1 && texture <= 4) {
    auto overlay = engine::Image::make("images/background-grid" + std::to_string(texture) + ".png", width_ - 24, 300);
    overlay->placeAt(ReferencePoint::TopCenter, width_ / 2, 48);
    overlay->alpha = 0.3;
    overlay->id = "boardTexture";
    group_->insert(overlay);
  }
}

void MultiBoardView::clean() {
  // Comes first, so that no completion handler runs against tiles that are being taken down.
  scope_.reset();
  for (auto& t : tiles_)
    for (engine::DisplayObject* o :
         {static_cast<engine::DisplayObject*>(t.cover.get()), static_cast<engine::DisplayObject*>(t.content.get()),
          t.item.get(), static_cast<engine::DisplayObject*>(t.mark.get())})
      if (o) tweens_.cancelAllOf(*o);
  if (group_) group_->removeSelf();
  group_.reset();
  tiles_.clear();
  // With no rows or columns, tile() returns null for every position.
  rows_ = cols_ = 0;
}

TileView* MultiBoardView::tile(int row, int col) {
  if (row < 1 || row > rows_ || col < 1 || col > cols_) return nullptr;
  // Row by row: with 4 columns, row 2 and column 3 give 1 * 4 + 3 - 1 = 6. The pointer holds only
  // until the next draw() or clean(), which refill or empty the vector.
  return &tiles_[static_cast<size_t>((row - 1) * cols_ + col - 1)];
}

void MultiBoardView::cancelTile(int row, int col) {
  TileView* t = tile(row, col);
  if (!t) return;
  if (t->cover) tweens_.cancelAllOf(*t->cover);
  if (t->content) tweens_.cancelAllOf(*t->content);
  if (t->item) tweens_.cancelAllOf(*t->item);
  // The cancelled cover will not report its end, so the widening is no longer owed. The mark's
  // fade is left running.
  t->turning = false;
}

void MultiBoardView::turnUp(int row, int col, int f) {
  TileView* t = tile(row, col);
  if (!t || !t->cover) return;
  group_->toFront(*t->content);
  t->content->alpha = 1;
  t->content->isVisible = true;
  // The item waits at almost no width while the cover narrows. Each half takes f, so with f = 150
  // the turn lasts 300 ms.
  t->item->xScale = kThin;
  t->turning = true;
  t->turnMs = f;
  engine::TweenParams narrow;
  narrow.xScale = kThin;
  narrow.time = f;
  narrow.onComplete = scope_.bind([this, row, col, f] {
    // The tile is looked up again, since a pointer taken at the start might not outlive a redraw.
    // The turning flag stops a second widening if removeCover() has already started one.
    TileView* t = tile(row, col);
    if (!t || !t->cover || !t->turning) return;
    t->cover->isVisible = false;
    widenItem(*t, f);
  });
  set_.to(t->cover, narrow);
}

void MultiBoardView::widenItem(TileView& t, int f) {
  // Cleared before the tween starts, so that only one of the two callers widens the item in a
  // turn.
  t.turning = false;
  if (!t.item) return;
  engine::TweenParams widen;
  widen.xScale = t.spec.displayXScale();
  widen.time = f;
  set_.to(t.item, widen);
}

void MultiBoardView::narrowContent(int row, int col, int f) {
  TileView* t = tile(row, col);
  if (!t || !t->item) return;
  engine::TweenParams narrow;
  narrow.xScale = kThin;
  narrow.time = f;
  set_.to(t->item, narrow);
}

void MultiBoardView::coverBack(int row, int col, int f, std::function<void()> done) {
  TileView* t = tile(row, col);
  if (!t || !t->cover) {
    // Without a cover there is nothing to animate, so done runs at once and a caller waiting for
    // it can go on.
    if (done) done();
    return;
  }
  t->content->alpha = 0;
  t->cover->isVisible = true;
  // fadeOut() and previewTile() may have left the cover transparent.
  t->cover->alpha = 1;
  t->cover->xScale = kThin;
  engine::TweenParams widen;
  widen.xScale = 1;
  widen.time = f;
  widen.onComplete = scope_.bind([done = std::move(done)] {
    if (done) done();
  });
  set_.to(t->cover, widen);
}

void MultiBoardView::fadeOut(int row, int col) {
  TileView* t = tile(row, col);
  if (!t) return;
  engine::TweenParams fade;
  fade.alpha = 0;
  if (t->cover) set_.to(t->cover, fade);
  if (t->content) set_.to(t->content, fade);
}

void MultiBoardView::removeCover(int row, int col) {
  TileView* t = tile(row, col);
  if (!t || !t->cover) return;
  tweens_.cancelAllOf(*t->cover);
  t->cover->removeSelf();
  // The null cover marks the cell as taken: later calls to turnUp, coverBack and previewTile do
  // nothing for it.
  t->cover.reset();
  // The server can answer a match before the second tile has finished turning.
  if (t->turning) widenItem(*t, t->turnMs);
}

void MultiBoardView::shrinkContent(int row, int col, int delayMs) {
  TileView* t = tile(row, col);
  if (!t || !t->content) return;
  quarrimo::shrinkAway(set_, t->content, delayMs);
}

void MultiBoardView::mark(int row, int col, const MarkLook& look, int delayMs) {
  TileView* t = tile(row, col);
  if (!t || !group_) return;
  const double s = geometry_.tile;
  // A repeated mark empties the group but keeps it, with its position, for the new square and
  // avatar.
  if (t->mark) t->mark->removeAll();
  if (!t->mark) {
    const engine::Point c = geometry_.tileCenter(row, col);
    t->mark = engine::Group::make();
    t->mark->x = c.x;
    t->mark->y = c.y;
    t->mark->id = "mark_" + std::to_string(row) + "_" + std::to_string(col);
    group_->insert(t->mark);
    // Behind the cover and the content, so the mark comes into view as they go away.
    t->mark->toBack();
  }
  auto square = engine::RoundedRect::make(s, s, 2.5);
  square->placeAt(ReferencePoint::Center, 0, 0);
  square->fill = look.color;
  square->stroke = look.color;
  square->strokeWidth = 1;
  square->id = "markSquare";
  t->mark->insert(square);
  // Without an avatar id the mark is the coloured square alone. Otherwise the avatar takes 0.7 of
  // the tile: 42 on a tile of 60.
  if (!look.avatarId.is_null()) {
    auto avatar = engine::Image::make(social_overlay_util::_makeAvatarPath(look.avatarId, "a"), 0.7 * s, 0.7 * s);
    avatar->placeAt(ReferencePoint::Center, 0, 0);
    avatar->id = "markAvatar";
    t->mark->insert(avatar);
  }
  if (delayMs < 0) return;  // shown at once
  t->mark->alpha = 0;
  engine::TweenParams p;
  p.alpha = 1;
  p.delay = delayMs;
  set_.to(t->mark, p);
}

// Queues two crossfades at once, told apart only by their delay. With d = 3000 the content appears
// and the cover fades from 750 ms, and both reverse from 3000 ms. d has to leave room for the
// first pair to finish, or two fades would work on the same alpha. The cover's return is what
// reports the end.
void MultiBoardView::previewTile(int row, int col, int d, std::function<void()> back) {
  TileView* t = tile(row, col);
  if (!t || !t->cover) return;
  group_->toFront(*t->content);
  t->item->xScale = t->spec.displayXScale();
  const auto fade = [this](const engine::Ref<engine::DisplayObject>& target, double alpha, int64_t delay,
                           std::function<void()> done) {
    engine::TweenParams p;
    p.alpha = alpha;
    p.time = PREVIEW_FADE_MS;
    p.delay = delay;
    p.onComplete = std::move(done);
    set_.to(target, p);
  };
  t->cover->isVisible = true;
  t->cover->xScale = 1;
  fade(t->content, 1, PREVIEW_SHOW_AT_MS, nullptr);
  fade(t->cover, 0, PREVIEW_SHOW_AT_MS, nullptr);
  fade(t->cover, 1, d, scope_.bind([back = std::move(back)] {
    if (back) back();
  }));
  fade(t->content, 0, d, nullptr);
}

}  // namespace quarrimo::multi
