#pragma once
// The back arrow of the screens that lead into rooms (the lobby, the friends' rooms): one tap
// turns it off, stops the room layer and hands over to the screen's own way back to the menu.
#include <functional>

#include "engine/core/scope.hpp"
#include "engine/widget/button.hpp"

namespace quarrimo {

class App;

engine::Ref<engine::Button> makeRoomsBackArrow(App& app, const engine::Scope& scope, std::function<void()> toMenu);

}  // namespace quarrimo
