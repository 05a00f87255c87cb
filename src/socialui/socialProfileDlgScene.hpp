#pragma once
// "social_profileDlgScene": the pop-up that hosts the social window. It makes sure the social
// model's friends and news are loaded, then makes and shows the window; the window's close
// button closes the pop-up with {"type": "close"}.
#include "engine/core/ref.hpp"
#include "engine/display/group.hpp"

namespace quarrimo {

class App;
engine::Ref<engine::Group> makeSocialProfileDlgScene(App& app, const engine::Json& params);

}  // namespace quarrimo
