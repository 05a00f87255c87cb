#pragma once
// "social_signupDlgScene": the pop-up scene around the registration flow. Once the account
// exists and the player leaves the last screen, it logs the account in, files it in the
// settings store and closes with a "register" record; closed earlier, with a "close" record.
#include "engine/core/ref.hpp"
#include "engine/display/group.hpp"

namespace quarrimo {

class App;

engine::Ref<engine::Group> makeSignupDlgScene(App& app, const engine::Json& params);

}  // namespace quarrimo
