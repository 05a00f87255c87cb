#pragma once
// The shared back arrow.
#include <functional>

#include "engine/core/scope.hpp"
#include "engine/input/input.hpp"
#include "engine/widget/button.hpp"

namespace quarrimo {

// The back arrow every screen shows at the top left: "images/social/arrow.png", 50 x 34, centred
// at (27, 19). It is a button, so a screen turns it off with setActive(false) while busy.
// How a control turned off while its screen is busy is drawn (the arrow, the screens' buttons).
inline constexpr double kInactiveAlpha = 0.6;

engine::Ref<engine::Button> makeBackArrow(engine::Input& input, std::function<void()> onTap,
                                          const engine::Scope& scope);

}  // namespace quarrimo
