#pragma once
// Effects the practice game and the shared game draw the same way.
#include <functional>
#include <memory>
#include <string>

#include "engine/display/font_metrics.hpp"
#include "engine/display/geometry.hpp"
#include "engine/display/group.hpp"
#include "engine/tween/tweens.hpp"

namespace quarrimo {

// A tween completion that takes its object off the screen, if it is still there.
std::function<void()> removeWhenDone(const engine::Ref<engine::DisplayObject>& object);

// The points of a match rising from a tile: green "+value", placed by `rp` 10 above `at`,
// rising 25 over a second and fading out from 500 ms.
void risePoints(const engine::Ref<engine::Group>& group, engine::TweenSet& tweens,
                std::shared_ptr<const engine::FontMetrics> metrics, const std::string& font, engine::Point at,
                engine::ReferencePoint rp, int value);

// One step of the count-down before a game: 3, 2, 1 and "go" (0) grow in at a third of the
// screen's height and fade away. Numbers outside 0..3 draw nothing.
void popCount(const engine::Ref<engine::Group>& layer, engine::TweenSet& tweens, double screenWidth,
              double screenHeight, int number);

}  // namespace quarrimo
