#pragma once
// "social_profileDlgScene": the pop-up that makes sure the social model's friends and news are
// loaded (or a time limit has passed) and then shows the social window; it closes with a
// "close" record when the window is closed.
#include <cstdint>

#include "engine/core/ref.hpp"
#include "engine/display/group.hpp"

namespace quarrimo {

class App;

// How long the pop-up waits for friends and news before it shows what has arrived.
inline constexpr int64_t kProfileWaitMs = 10000;

engine::Ref<engine::Group> makeProfileDlgScene(App& app, const engine::Json& params);

}  // namespace quarrimo
