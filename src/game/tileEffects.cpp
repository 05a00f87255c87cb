/*
 * Starts short animations on tiles and over the screen and leaves them to clean up after
 * themselves. An effect that ends hangs removeWhenDone on the tween that finishes last, so its
 * caller need not keep or remove the object. The callbacks hold weak pointers: they do not keep an
 * object alive, and they do nothing for one that is gone. Where one effect puts two tweens on the
 * same property, the second is delayed until the first is over.
 */
#include "src/game/tileEffects.hpp"
#include "src/ui/textOverArt.hpp"

#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/tween/easing.hpp"
#include "src/game/tileTimes.hpp"

namespace quarrimo {

std::function<void()> removeWhenDone(const engine::Ref<engine::DisplayObject>& object) {
  return [weak = std::weak_ptr<engine::DisplayObject>(object)] {
    if (auto o = weak.lock()) o->removeSelf();
  };
}

void shrinkAway(engine::TweenSet& tweens, const engine::Ref<engine::DisplayObject>& content, int delayMs) {
  engine::TweenParams p;
  p.xScale = 0.001;
  p.yScale = 0.001;
  p.time = SHRINK_MS;
  p.delay = delayMs;
  p.easing = engine::easing::inBack;
  p.onComplete = removeWhenDone(content);
  tweens.to(content, p);
}

engine::Ref<engine::Sprite> rocketBlast(const engine::Ref<engine::Group>& group, engine::TweenSet& tweens,
                                        const engine::Ref<engine::SpriteSheet>& sheet, double tileSize,
                                        const engine::Ref<engine::DisplayObject>& rocket, int flyDelayMs) {
  const double s = tileSize;
  const double w = 0.75 * s, h = 0.75 * s;  // the rocket picture
  auto blast = engine::Sprite::make(sheet);
  blast->xScale = w / 96;
  blast->yScale = h / 97;
  blast->id = "rocketBlast";
  blast->play();
  group->insert(blast);
  // Only hidden for now; it is removed when the squash ends.
  if (rocket) rocket->isVisible = false;

  engine::TweenParams squish;
  // Wider and flatter for a moment: a tile of 80 gives 0.6 + 0.3 = 0.9 across and 36/97 = 0.37
  // down.
  squish.xScale = 0.75 * s / 100 + 0.3;
  squish.yScale = 0.6 * h / 97;
  squish.time = 250;
  // NOTE: the set outlives every completion of its tweens (it cancels them as it goes).
  squish.onComplete = [&tweens, weakBlast = std::weak_ptr<engine::Sprite>(blast),
                       weakRocket = std::weak_ptr<engine::DisplayObject>(rocket), s, h, flyDelayMs] {
    // Done before the blast is checked, so the hidden rocket goes even if the blast is already
    // gone.
    if (auto r = weakRocket.lock()) r->removeSelf();
    auto b = weakBlast.lock();
    if (!b) return;
    engine::TweenParams settle;
    settle.xScale = 0.75 * s / 100;
    settle.yScale = h / 97;
    settle.time = 250;
    // Runs beside the flight below without a clash, as this one changes the scale and the other y.
    tweens.to(b, settle);
    engine::TweenParams fly;
    fly.y = -100;
    fly.time = 2000;
    fly.delay = flyDelayMs;
    fly.easing = engine::easing::outQuad;
    // The removal hangs on the flight, the longer of the two: with flyDelayMs 500 the blast goes
    // 250 + 500 + 2000 = 2750 ms after the start.
    fly.onComplete = removeWhenDone(b);
    tweens.to(b, fly);
  };
  tweens.to(blast, squish);
  return blast;
}

void risePoints(const engine::Ref<engine::Group>& group, engine::TweenSet& tweens,
                std::shared_ptr<const engine::FontMetrics> metrics, const std::string& font, engine::Point at,
                engine::ReferencePoint rp, int value) {
  if (!group) return;
  auto text = engine::Text::make("+" + std::to_string(value), font, 30, std::move(metrics));
  text->color = engine::Color::rgb255(0, 215, 0);
  // Green on a green gem, or on the pit: only the outline keeps it readable.
  outlineOverArt(*text);
  text->placeAt(rp, at.x, at.y - 10);
  text->id = "risingPoints";
  group->insert(text);
  engine::TweenParams rise;
  rise.y = text->y - 25;
  rise.time = 1000;
  // The rise ends at 1000 ms and the fade at 850 ms, so the text is already invisible when it is
  // taken off.
  rise.onComplete = removeWhenDone(text);
  tweens.to(text, rise);
  engine::TweenParams fade;
  fade.alpha = 0;
  fade.time = 350;
  fade.delay = 500;
  tweens.to(text, fade);
}

void popCount(const engine::Ref<engine::Group>& layer, engine::TweenSet& tweens, double screenWidth,
              double screenHeight, int number) {
  struct Look {
    const char* path;
    double width;
  };
  // Indexed by number, 0 being "go", so the range check below must match the length of this table.
  static constexpr Look looks[] = {
      {"images/go.png", 300}, {"images/count1.png", 122}, {"images/count2.png", 161}, {"images/count3.png", 163.7}};
  if (number < 0 || number > 3 || !layer) return;
  auto image = engine::Image::make(looks[number].path, looks[number].width, 100);
  image->placeAt(engine::ReferencePoint::Center, screenWidth / 2, screenHeight / 3);
  image->xScale = image->yScale = 0.0001;
  image->alpha = 0;
  image->id = number == 0 ? "count_go" : "count_" + std::to_string(number);
  layer->insert(image);
  engine::TweenParams grow;
  grow.xScale = grow.yScale = grow.alpha = 1;
  grow.time = 250;
  tweens.to(image, grow);
  engine::TweenParams fade;
  fade.alpha = 0;
  fade.time = 500;
  // Both tweens set alpha, so the fade must start after the growth ends: full at 250 ms, fading
  // from 475 ms, removed at 975 ms.
  fade.delay = 475;
  fade.onComplete = removeWhenDone(image);
  tweens.to(image, fade);
}

engine::Ref<engine::DisplayObject> calmGlow(const engine::Ref<engine::Group>& group, engine::TweenSet& tweens,
                                            engine::Point at, double side, engine::Color color, double alpha, int inMs,
                                            int holdMs, int outMs) {
  auto glow = engine::RoundedRect::make(side, side, side / 6);
  glow->fill = color;
  glow->placeAt(engine::ReferencePoint::Center, at.x, at.y);
  glow->alpha = 0;
  group->insert(glow);
  engine::TweenParams in;
  in.alpha = alpha;
  in.time = inMs;
  tweens.to(glow, in);
  engine::TweenParams out;
  out.alpha = 0;
  // The fade-out waits for the fade-in and the hold: times of 300, 400 and 600 ms start it at 700
  // and remove the glow at 1300.
  out.delay = inMs + holdMs;
  out.time = outMs;
  out.onComplete = removeWhenDone(glow);
  tweens.to(glow, out);
  return glow;
}

void calmFadeIn(engine::TweenSet& tweens, const engine::Ref<engine::DisplayObject>& object) {
  // An alpha set before the call is lost; the object ends at 1.
  object->alpha = 0;
  engine::TweenParams in;
  in.alpha = 1;
  in.time = kCalmFadeMs;
  tweens.to(object, in);
}

void removeAllOf(std::vector<std::weak_ptr<engine::DisplayObject>>& objects, engine::TweenSet& tweens, bool calm) {
  for (auto& weak : objects)
    if (auto object = weak.lock()) {
      if (calm)
        calmFadeOutAndRemove(tweens, object);
      else
        object->removeSelf();
    }
  // With calm effects the objects are still fading at this point; their own tweens remove them,
  // and a second call finds nothing to fade twice.
  objects.clear();
}

void calmFadeOutAndRemove(engine::TweenSet& tweens, const engine::Ref<engine::DisplayObject>& object) {
  engine::TweenParams out;
  out.alpha = 0;
  out.time = kCalmFadeMs;
  out.onComplete = removeWhenDone(object);
  tweens.to(object, out);
}

}  // namespace quarrimo
