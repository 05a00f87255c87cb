#pragma once
// The shared back arrow, and the active flag its taps (and the screens' own buttons) obey.
#include <functional>

#include "engine/core/scope.hpp"
#include "engine/display/display_object.hpp"

namespace quarrimo {

// The back arrow every screen shows at the top left: "images/social/arrow.png", 50 x 34, centred
// at (27, 19), answering taps only while its data "isActive" is true.
engine::Ref<engine::DisplayObject> makeBackArrow(std::function<void()> onTap, const engine::Scope& scope);
bool isActive(const engine::DisplayObject& object);
void setActive(engine::DisplayObject& object, bool active);

}  // namespace quarrimo
