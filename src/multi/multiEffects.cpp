/*
 * Plays the short-lived effects of a shared game over the board's cells. Position, tile size,
 * sprite sheets and the parent group come from the board view, so cell effects need a drawn board
 * and go away with its group. The explosion and the flame remove themselves after their fade,
 * while lamp beams are collected until removeBeams(). When calm_ is set, gentler versions replace
 * the bursts and flicker.
 */
#include "src/multi/multiEffects.hpp"

#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/easing.hpp"
#include "src/game/powerUps.hpp"
#include "src/game/tileEffects.hpp"

namespace quarrimo::multi {

namespace {
using engine::ReferencePoint;
constexpr int kFlyDelayMs = 500;  // the rocket's pause before it flies off
}  // namespace

MultiEffects::MultiEffects(MultiBoardView& board, engine::TweenSet& tweens,
                           std::shared_ptr<const engine::FontMetrics> metrics, std::string font, double width,
                           double height)
    : board_(board),
      tweens_(tweens),
      metrics_(std::move(metrics)),
      font_(std::move(font)),
      width_(width),
      height_(height) {}

void MultiEffects::rocketLaunch(int row, int col) {
  TileView* t = board_.tile(row, col);
  if (!t || !t->item || !board_.group()) return;
  const double c = board_.geometry().tile;
  const double h = 0.75 * c;  // the rocket picture
  auto blast =
      rocketBlast(board_.group(), tweens_, board_.sheet(kRocketBlastSheet, 150, 150, 5), c, t->item, kFlyDelayMs);
  const engine::Point centre = board_.geometry().tileCenter(row, col);
  // The top of the blast goes just above the rocket picture. On a tile of 80 the picture is 60
  // high, so the offset is 30 + 2.5 + 1, about 33.5 above the centre.
  blast->placeAt(ReferencePoint::TopCenter, centre.x, centre.y - h / 2 - 4 * h / 97 - 1);
}

void MultiEffects::lampBeam(int row, int col) {
  if (!board_.group()) return;
  const auto& g = board_.geometry();
  const engine::Point centre = g.tileCenter(row, col);
  const double c = g.tile;
  auto beam = engine::Image::make("images/lampbeam.png", 0.75 * c, 0.75 * g.v);
  // Starts from the left edge of a picture 0.75 of the tile wide and goes 66/97 of the way across:
  // on a tile of 80 that is -30 + 40.8, about 10.8 right of the centre.
  beam->placeAt(ReferencePoint::CenterLeft, centre.x - 0.375 * c + 0.75 * c * 66 / 97, centre.y - 2);
  beam->id = "lampBeam";
  board_.group()->insert(beam);
  if (calm_) calmFadeIn(tweens_, beam);
  // Beams have no end of their own; this list is how removeBeams() finds them.
  beams_.push_back(beam);
}

void MultiEffects::removeBeams() { removeAllOf(beams_, tweens_, calm_); }

void MultiEffects::removeItem(int row, int col) {
  if (TileView* t = board_.tile(row, col))
    if (t->content) t->content->removeSelf();
}

void MultiEffects::startItemAnimation(int row, int col) {
  if (TileView* t = board_.tile(row, col))
    if (auto sprite = std::dynamic_pointer_cast<engine::Sprite>(t->item)) sprite->play();
}

void MultiEffects::lightFuse(int row, int col) {
  // In calm mode the item keeps its still picture.
  if (calm_) return;
  TileView* t = board_.tile(row, col);
  if (!t) return;
  auto sprite = std::dynamic_pointer_cast<engine::Sprite>(t->item);
  if (!sprite) return;
  sprite->addSequence({"fuse", 1, 10, 1000, 2});
  sprite->setSequence("fuse");
  sprite->play();
}

void MultiEffects::explode(int row, int col) {
  TileView* t = board_.tile(row, col);
  if (!t || !board_.group()) return;
  const double c = board_.geometry().tile;
  const engine::Point centre = board_.geometry().tileCenter(row, col);
  // Done before the calm check, because the item disappears in both versions.
  if (t->content) t->content->removeSelf();
  if (calm_) {
    // A warm glow that comes and goes in a second, no burst.
    calmGlow(board_.group(), tweens_, centre, c, engine::Color::rgb255(255, 170, 80), 0.5, 400, 100, 500)->id =
        "calmBurst";
    return;
  }
  auto boom =
      engine::Sprite::make(board_.sheet("images/sprites/explosion.png", 327, 281, 9), {{"explode", 1, 9, 500, 1}});
  // On a tile of 80 the scale is 60 / 125 = 0.48, which makes the 327 wide frame about 157 across,
  // so the burst spills over the neighbouring cells.
  boom->xScale = boom->yScale = 0.75 * c / 125;
  boom->placeAt(ReferencePoint::Center, centre.x, centre.y);
  boom->id = "explosion";
  boom->play();
  board_.group()->insert(boom);
  engine::TweenParams fade;
  fade.alpha = 0;
  fade.delay = 500;
  fade.onComplete = removeWhenDone(boom);
  tweens_.to(boom, fade);
}

engine::Ref<engine::DisplayObject> MultiEffects::flame(int row, int col) {
  if (!board_.group()) return nullptr;
  const double c = board_.geometry().tile;
  const engine::Point centre = board_.geometry().tileCenter(row, col);
  if (calm_) {
    // The cell still cannot be turned for as long; it is only tinted warm, without flicker.
    auto glow = calmGlow(board_.group(), tweens_, centre, c, engine::Color::rgb255(255, 140, 40), 0.45, 500, 4000, 500);
    glow->id = "flame_" + std::to_string(row) + "_" + std::to_string(col);
    return glow;
  }
  auto fire = engine::Sprite::make(board_.sheet("images/sprites/flame1.png", 150, 141, 8));
  fire->placeAt(ReferencePoint::Center, centre.x, centre.y - 5);
  // Starts almost invisible so that the grow tween can swell it to its full scale, 0.6 on a tile
  // of 80.
  fire->xScale = fire->yScale = 0.0001;
  fire->id = "flame_" + std::to_string(row) + "_" + std::to_string(col);
  fire->play();
  board_.group()->insert(fire);
  engine::TweenParams grow;
  grow.xScale = grow.yScale = 0.75 * c / 100;
  grow.time = 250;
  grow.easing = engine::easing::outBack;
  tweens_.to(fire, grow);
  // Runs beside the grow tween without disturbing it, since one changes the scale and the other
  // the alpha. The delay comes from the dynamite entry, so the flame's length follows that
  // setting.
  engine::TweenParams fade;
  fade.alpha = 0;
  fade.delay = powerUpInfo(PowerUp::dynamite).sharedEffectMs;
  fade.onComplete = removeWhenDone(fire);
  tweens_.to(fire, fade);
  return fire;
}

void MultiEffects::risePoints(int row, int col, int value) {
  if (!board_.group()) return;
  // The namespace is needed: inside this class the bare name would find the member function
  // instead.
  quarrimo::risePoints(board_.group(), tweens_, metrics_, font_, board_.geometry().tileCenter(row, col),
                       ReferencePoint::Center, value);
}

void MultiEffects::popCount(const engine::Ref<engine::Group>& layer, int number) {
  // Uses the caller's layer and the stored width and height, so unlike the cell effects it needs
  // no drawn board.
  quarrimo::popCount(layer, tweens_, width_, height_, number);
}

}  // namespace quarrimo::multi
