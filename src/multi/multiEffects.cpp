#include "src/multi/multiEffects.hpp"

#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/easing.hpp"
#include "src/game/tileEffects.hpp"

namespace quarrimo::multi {

namespace {
using engine::ReferencePoint;
}  // namespace

MultiEffects::MultiEffects(MultiBoardView& board, engine::TweenSet& tweens,
                           std::shared_ptr<const engine::FontMetrics> metrics, std::string font, double width,
                           double height)
    : board_(board), tweens_(tweens), metrics_(std::move(metrics)), font_(std::move(font)), width_(width),
      height_(height) {}

void MultiEffects::rocketLaunch(int row, int col) {
  TileView* t = board_.tile(row, col);
  if (!t || !t->item || !board_.group()) return;
  const double c = board_.geometry().tile;
  const double w = 0.75 * c, h = 0.75 * c;  // the rocket picture
  auto blast = engine::Sprite::make(board_.sheet("images/sprites/rocket-blast.png", 150, 150, 5));
  blast->xScale = w / 96;
  blast->yScale = h / 97;
  const engine::Point centre = board_.geometry().tileCenter(row, col);
  const double rocketTop = centre.y - h / 2;
  blast->placeAt(ReferencePoint::TopCenter, centre.x, rocketTop - 4 * h / 97 - 1);
  blast->id = "rocketBlast";
  blast->play();
  board_.group()->insert(blast);
  t->item->isVisible = false;

  engine::TweenParams stretch;
  stretch.xScale = 0.75 * c / 100 + 0.3;
  stretch.yScale = 0.6 * h / 97;
  stretch.time = 250;
  stretch.onComplete = [this, weakBlast = std::weak_ptr<engine::Sprite>(blast),
                        weakRocket = std::weak_ptr<engine::DisplayObject>(t->item), c, h] {
    if (auto rocket = weakRocket.lock()) rocket->removeSelf();
    auto b = weakBlast.lock();
    if (!b) return;
    engine::TweenParams settle;
    settle.xScale = 0.75 * c / 100;
    settle.yScale = h / 97;
    settle.time = 250;
    tweens_.to(b, settle);
    engine::TweenParams fly;
    fly.y = -100;
    fly.time = 2000;
    fly.delay = 500;
    fly.easing = engine::easing::outQuad;
    fly.onComplete = removeWhenDone(b);
    tweens_.to(b, fly);
  };
  tweens_.to(blast, stretch);
}

void MultiEffects::lampBeam(int row, int col) {
  if (!board_.group()) return;
  const auto& g = board_.geometry();
  const engine::Point centre = g.tileCenter(row, col);
  const double c = g.tile;
  auto beam = engine::Image::make("images/lampbeam.png", 0.75 * c, 0.75 * g.v);
  beam->placeAt(ReferencePoint::CenterLeft, centre.x - 0.375 * c + 0.75 * c * 66 / 97, centre.y - 2);
  beam->id = "lampBeam";
  board_.group()->insert(beam);
  beams_.push_back(beam);
}

void MultiEffects::removeBeams() {
  for (auto& weak : beams_)
    if (auto beam = weak.lock()) beam->removeSelf();
  beams_.clear();
}

void MultiEffects::removeItem(int row, int col) {
  if (TileView* t = board_.tile(row, col))
    if (t->content) t->content->removeSelf();
}

void MultiEffects::startItemAnimation(int row, int col) {
  if (TileView* t = board_.tile(row, col))
    if (auto sprite = std::dynamic_pointer_cast<engine::Sprite>(t->item)) sprite->play();
}

void MultiEffects::lightFuse(int row, int col) {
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
  if (t->content) t->content->removeSelf();
  auto boom = engine::Sprite::make(board_.sheet("images/sprites/explosion.png", 327, 281, 9),
                                   {{"explode", 1, 9, 500, 1}});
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

engine::Ref<engine::Sprite> MultiEffects::flame(int row, int col) {
  if (!board_.group()) return nullptr;
  const double c = board_.geometry().tile;
  const engine::Point centre = board_.geometry().tileCenter(row, col);
  auto fire = engine::Sprite::make(board_.sheet("images/sprites/flame1.png", 150, 141, 8));
  fire->placeAt(ReferencePoint::Center, centre.x, centre.y - 5);
  fire->xScale = fire->yScale = 0.0001;
  fire->id = "flame_" + std::to_string(row) + "_" + std::to_string(col);
  fire->play();
  board_.group()->insert(fire);
  engine::TweenParams grow;
  grow.xScale = grow.yScale = 0.75 * c / 100;
  grow.time = 250;
  grow.easing = engine::easing::outBack;
  tweens_.to(fire, grow);
  engine::TweenParams fade;
  fade.alpha = 0;
  fade.delay = 4500;
  fade.onComplete = removeWhenDone(fire);
  tweens_.to(fire, fade);
  return fire;
}

void MultiEffects::risePoints(int row, int col, int value) {
  if (!board_.group()) return;
  quarrimo::risePoints(board_.group(), tweens_, metrics_, font_, board_.geometry().tileCenter(row, col),
                       ReferencePoint::Center, value);
}

void MultiEffects::popCount(const engine::Ref<engine::Group>& layer, int number) {
  quarrimo::popCount(layer, tweens_, width_, height_, number);
}

}  // namespace quarrimo::multi
