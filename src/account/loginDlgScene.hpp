#pragma once
// "social_loginDlgScene": the pop-up scene around the login box. On success it files the
// account in the settings store, records this game as played by it and closes with a
// "login" record; its close button closes with a "close" record.
//
// Parameters (optional): preFilledUser {avatar_name, user_id}.
#include "engine/core/ref.hpp"
#include "engine/display/group.hpp"

namespace quarrimo {

class App;

engine::Ref<engine::Group> makeLoginDlgScene(App& app, const engine::Json& params);

}  // namespace quarrimo
