/*
 * Draws the effects of a match on top of the practice board. Positions and sizes come from the
 * board view's geometry, and new objects go into its group, so they leave the screen together with
 * the board. Methods that insert into that group do nothing while no board is drawn, and those
 * that work on existing tiles skip addresses the board does not have. The lamps' beams are the one
 * effect remembered between calls, from beamsOn() until beamsOff().
 */
#include "src/game/singleEffects.hpp"

#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/easing.hpp"
#include "src/game/tileEffects.hpp"

namespace quarrimo {

namespace {
using engine::ReferencePoint;
constexpr int kFlyDelayMs = 250;  // the rocket's pause before it flies off
}  // namespace

SingleEffects::SingleEffects(SingleBoardView& board, engine::TweenSet& tweens,
                             std::shared_ptr<const engine::FontMetrics> metrics, std::string font, double screenWidth,
                             double screenHeight)
    : board_(board),
      tweens_(tweens),
      metrics_(std::move(metrics)),
      font_(std::move(font)),
      screenWidth_(screenWidth),
      screenHeight_(screenHeight) {}

void SingleEffects::markMatch(TileAddress a, TileAddress b, int delayMs) {
  const auto& g = board_.geometry();
  if (!board_.group()) return;
  for (TileAddress t : {a, b}) {
    auto marker = engine::RoundedRect::make(g.tile, g.tile, 2.5);
    marker->fill = engine::Color::rgb255(0, 150, 140);
    marker->stroke = engine::Color::rgb255(0, 150, 140);
    marker->strokeWidth = 1;
    const engine::Point c = g.tileCenter(t.row, t.col);
    marker->placeAt(ReferencePoint::Center, c.x, c.y);
    // Inserted unseen right away; the tween brings it up over 500 ms once delayMs has passed.
    marker->alpha = 0;
    marker->id = "matchMarker";
    board_.group()->insert(marker);
    engine::TweenParams p;
    p.alpha = 1;
    p.time = 500;
    p.delay = delayMs;
    tweens_.to(marker, p);
  }
}

// Still pictures are not sprites, so the cast yields null and they are passed over.
void SingleEffects::startAnimations(TileAddress a, TileAddress b) {
  for (TileAddress t : {a, b})
    if (TileSprites* tile = board_.tile(t))
      if (auto sprite = std::dynamic_pointer_cast<engine::Sprite>(tile->picture)) sprite->play();
}

// The qualified name reaches the shared free function; unqualified, the call would find this
// member instead.
void SingleEffects::shrinkAway(TileAddress a, TileAddress b, int delayMs) {
  for (TileAddress t : {a, b})
    if (TileSprites* tile = board_.tile(t)) quarrimo::shrinkAway(tweens_, tile->content, delayMs);
}

void SingleEffects::blastOff(TileAddress a, TileAddress b) {
  blastOne(a);
  blastOne(b);
}

void SingleEffects::blastOne(TileAddress t) {
  TileSprites* tile = board_.tile(t);
  if (!tile || !board_.group()) return;
  const double s = board_.geometry().tile;
  const double h = 0.75 * s;
  // Prefers the sheet already loaded for this board and makes one when the board holds none under
  // that path.
  auto sheet = board_.sheets().count(kRocketBlastSheet) ? board_.sheets().at(kRocketBlastSheet)
                                                        : engine::SpriteSheet::make(kRocketBlastSheet, 150, 150, 5);
  auto blast = rocketBlast(board_.group(), tweens_, sheet, s, tile->picture, kFlyDelayMs);
  const engine::Point c = board_.geometry().tileCenter(t.row, t.col);
  // The height as scaled on screen, since the placement below works in board units.
  const double shownHeight = blast->height() * blast->yScale;
  // The half height cancels out, which fixes the blast's top edge however tall it is. With s = 97,
  // h is 72.75 and the top lies 36.375 + 3 - 1 = 38.375 above the tile's centre.
  blast->placeAt(ReferencePoint::Center, c.x, c.y + shownHeight / 2 - h / 2 - 4 * h / 97 + 1);
}

void SingleEffects::beamsOn(TileAddress a, TileAddress b) {
  if (!board_.group()) return;
  const auto& g = board_.geometry();
  for (TileAddress t : {a, b}) {
    const engine::Point c = g.tileCenter(t.row, t.col);
    auto beam = engine::Image::make("images/lampbeam.png", 0.75 * g.tile, 0.75 * g.v);
    const double pitLeft = c.x - g.pitWidth / 2;
    // The beam starts at a fixed share of the tile, measured from the pit's left edge: for a tile
    // of 97 that is 66 - 2 = 64 to the right of it.
    beam->placeAt(ReferencePoint::CenterLeft, pitLeft + 66.0 / 97 * g.tile - 2, c.y - 2);
    beam->id = "lampBeam";
    board_.group()->insert(beam);
    if (calm_) calmFadeIn(tweens_, beam);
    // Held weakly, so clearing the board can free a beam that was not switched off.
    beams_.push_back(beam);
  }
}

// Uses the calm setting of this moment, which may differ from the one the beams came on with.
void SingleEffects::beamsOff() { removeAllOf(beams_, tweens_, calm_); }

// Takes the contents off the screen, while the board's tile records keep their references until
// the board is cleared.
void SingleEffects::removeContents(TileAddress a, TileAddress b) {
  for (TileAddress t : {a, b})
    if (TileSprites* tile = board_.tile(t)) tile->content->removeSelf();
}

void SingleEffects::risePoints(TileAddress t, int value) {
  if (!board_.group()) return;
  quarrimo::risePoints(board_.group(), tweens_, metrics_, font_, board_.geometry().tileCenter(t.row, t.col),
                       ReferencePoint::TopCenter, value);
}

void SingleEffects::popCount(const engine::Ref<engine::Group>& layer, int number) {
  quarrimo::popCount(layer, tweens_, screenWidth_, screenHeight_, number);
}

}  // namespace quarrimo
