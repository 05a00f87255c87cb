#pragma once
// The idle bounce of menu buttons.
#include "engine/core/timers.hpp"
#include "engine/display/display_object.hpp"
#include "engine/tween/tweens.hpp"

namespace quarrimo::animations {

// From the next frame on, and for as long as the object exists, it bobs around the vertical
// position it has now: up 2 points over 250 ms, down to 2 below over the next 250 ms, every
// 500 ms. Returns the repeating timer, so that a screen can cancel it with its own timers.
engine::TimerId bounce(engine::Timers& timers, engine::Tweens& tweens,
                       const engine::Ref<engine::DisplayObject>& object);

}  // namespace quarrimo::animations
