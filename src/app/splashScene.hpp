#pragma once
// "splashScene": the start-up connection flow. While the title animation plays it tests the
// network, checks the game's version with the social service and signs the device's player
// in (the stored account, the device's guest, or a new guest), then opens the configured
// first scene telling it whether the player is signed in, must act, or has no network.
#include "engine/core/ref.hpp"
#include "engine/display/group.hpp"

namespace quarrimo {

class App;

engine::Ref<engine::Group> makeSplashScene(App& app, const engine::Json& params);

}  // namespace quarrimo
