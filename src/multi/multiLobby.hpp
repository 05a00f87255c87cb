#pragma once
// The scene "multi": the player picks a board size and is put into a random room.
#include "engine/core/ref.hpp"
#include "engine/display/group.hpp"

namespace quarrimo {

class App;

engine::Ref<engine::Group> makeMultiLobby(App& app, const engine::Json& params);

}  // namespace quarrimo
