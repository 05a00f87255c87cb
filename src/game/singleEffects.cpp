#include "src/game/singleEffects.hpp"

#include "engine/display/shapes.hpp"
#include "engine/display/sprite.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/easing.hpp"
#include "src/game/tileEffects.hpp"

namespace quarrimo {

namespace {
using engine::ReferencePoint;
}  // namespace

SingleEffects::SingleEffects(SingleBoardView& board, engine::TweenSet& tweens,
                             std::shared_ptr<const engine::FontMetrics> metrics, std::string font,
                             double screenWidth, double screenHeight)
    : board_(board), tweens_(tweens), metrics_(std::move(metrics)), font_(std::move(font)),
      screenWidth_(screenWidth), screenHeight_(screenHeight) {}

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

void SingleEffects::startAnimations(TileAddress a, TileAddress b) {
    for (TileAddress t : {a, b})
        if (TileSprites* tile = board_.tile(t))
            if (auto sprite = std::dynamic_pointer_cast<engine::Sprite>(tile->picture)) sprite->play();
}

void SingleEffects::shrinkAway(TileAddress a, TileAddress b, int delayMs) {
    for (TileAddress t : {a, b}) {
        TileSprites* tile = board_.tile(t);
        if (!tile) continue;
        engine::TweenParams p;
        p.xScale = 0.001;
        p.yScale = 0.001;
        p.time = 250;
        p.delay = delayMs;
        p.easing = engine::easing::inBack;
        p.onComplete = removeWhenDone(tile->content);
        tweens_.to(tile->content, p);
    }
}

void SingleEffects::blastOff(TileAddress a, TileAddress b) {
    blastOne(a);
    blastOne(b);
}

void SingleEffects::blastOne(TileAddress t) {
    TileSprites* tile = board_.tile(t);
    if (!tile || !board_.group()) return;
    const double s = board_.geometry().tile;
    const double w = 0.75 * s;
    const double h = 0.75 * s;
    tile->picture->isVisible = false;

    auto sheet = board_.sheets().count("images/sprites/rocket-blast.png")
                     ? board_.sheets().at("images/sprites/rocket-blast.png")
                     : engine::SpriteSheet::make("images/sprites/rocket-blast.png", 150, 150, 5);
    auto blast = engine::Sprite::make(sheet);
    blast->xScale = w / 96;
    blast->yScale = h / 97;
    const engine::Point c = board_.geometry().tileCenter(t.row, t.col);
    const double shownHeight = blast->height() * blast->yScale;
    blast->placeAt(ReferencePoint::Center, c.x, c.y + shownHeight / 2 - h / 2 - 4 * h / 97 + 1);
    blast->id = "rocketBlast";
    blast->play();
    board_.group()->insert(blast);

    engine::TweenParams squish;
    squish.xScale = 0.75 * s / 100 + 0.3;
    squish.yScale = 0.6 * h / 97;
    squish.time = 250;
    squish.onComplete = scope_.bind([this, weakBlast = std::weak_ptr<engine::Sprite>(blast),
                                     weakRocket = std::weak_ptr<engine::DisplayObject>(tile->picture), s,
                                     h] {
        if (auto rocket = weakRocket.lock()) rocket->removeSelf();
        auto blast = weakBlast.lock();
        if (!blast) return;
        engine::TweenParams unsquish;
        unsquish.xScale = 0.75 * s / 100;
        unsquish.yScale = h / 97;
        unsquish.time = 250;
        tweens_.to(blast, unsquish);
        engine::TweenParams fly;
        fly.y = -100;
        fly.time = 2000;
        fly.delay = 250;
        fly.easing = engine::easing::outQuad;
        fly.onComplete = removeWhenDone(blast);
        tweens_.to(blast, fly);
    });
    tweens_.to(blast, squish);
}

void SingleEffects::beamsOn(TileAddress a, TileAddress b) {
    if (!board_.group()) return;
    const auto& g = board_.geometry();
    for (TileAddress t : {a, b}) {
        const engine::Point c = g.tileCenter(t.row, t.col);
        auto beam = engine::Image::make("images/lampbeam.png", 0.75 * g.tile, 0.75 * g.v);
        const double pitLeft = c.x - g.pitWidth / 2;
        beam->placeAt(ReferencePoint::CenterLeft, pitLeft + 66.0 / 97 * g.tile - 2, c.y - 2);
        beam->id = "lampBeam";
        board_.group()->insert(beam);
        beams_.push_back(beam);
    }
}

void SingleEffects::beamsOff() {
    for (auto& weak : beams_)
        if (auto beam = weak.lock()) beam->removeSelf();
    beams_.clear();
}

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
