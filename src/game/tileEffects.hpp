#pragma once
// Effects the practice game and the shared game draw the same way.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/font_metrics.hpp"
#include "engine/display/geometry.hpp"
#include "engine/display/group.hpp"
#include "engine/display/sprite.hpp"
#include "engine/tween/tweens.hpp"

namespace quarrimo {

// A tween completion that takes its object off the screen, if it is still there.
std::function<void()> removeWhenDone(const engine::Ref<engine::DisplayObject>& object);

// The points of a match rising from a tile: green "+value", placed by `rp` 10 above `at`,
// rising 25 over a second and fading out from 500 ms.
void risePoints(const engine::Ref<engine::Group>& group, engine::TweenSet& tweens,
                std::shared_ptr<const engine::FontMetrics> metrics, const std::string& font, engine::Point at,
                engine::ReferencePoint rp, int value);

// A matched tile's content shrinking to nothing (250 ms, after delayMs), then taken off.
void shrinkAway(engine::TweenSet& tweens, const engine::Ref<engine::DisplayObject>& content, int delayMs);

// A rocket blasting off its tile: the blast sheet (150 x 150, 5 frames) on `group`, scaled to the rocket picture,
// squashed over 250 ms while the rocket goes, then settling and flying up out of sight over 2000 ms (after flyDelayMs),
// and taken off. tileSize: the cell's side; rocket: the picture it replaces (hidden at once). The caller places the
// blast it returns, in the same frame.
engine::Ref<engine::Sprite> rocketBlast(const engine::Ref<engine::Group>& group, engine::TweenSet& tweens,
                                        const engine::Ref<engine::SpriteSheet>& sheet, double tileSize,
                                        const engine::Ref<engine::DisplayObject>& rocket, int flyDelayMs);
inline constexpr const char* kRocketBlastSheet = "images/sprites/rocket-blast.png";

// Calm effects: what stands in for a burst or a flicker. A soft square of `color` over a tile
// (side `side`, centred on `at`) that fades in to `alpha` over `inMs`, stays `holdMs` and fades
// out over `outMs`, then goes. Nothing in it changes faster than a slow fade.
engine::Ref<engine::DisplayObject> calmGlow(const engine::Ref<engine::Group>& group, engine::TweenSet& tweens,
                                            engine::Point at, double side, engine::Color color, double alpha, int inMs,
                                            int holdMs, int outMs);
inline constexpr int kCalmFadeMs = 300;  // lamp beams fade in and out this slowly
// Fades an object in from nothing over kCalmFadeMs.
void calmFadeIn(engine::TweenSet& tweens, const engine::Ref<engine::DisplayObject>& object);
// Fades it out over kCalmFadeMs and removes it.
void calmFadeOutAndRemove(engine::TweenSet& tweens, const engine::Ref<engine::DisplayObject>& object);

// Takes off every object still there (the lamp's beams): at once, or with calm effects by a
// slow fade; the list is emptied.
void removeAllOf(std::vector<std::weak_ptr<engine::DisplayObject>>& objects, engine::TweenSet& tweens, bool calm);

// One step of the count-down before a game: 3, 2, 1 and "go" (0) grow in at a third of the
// screen's height and fade away. Numbers outside 0..3 draw nothing.
void popCount(const engine::Ref<engine::Group>& layer, engine::TweenSet& tweens, double screenWidth,
              double screenHeight, int number);

}  // namespace quarrimo
