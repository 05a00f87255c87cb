#pragma once
// "accountScene": where the menu sends the player to sign in, register or open the social
// window. It opens what its parameters ask for (in this order): the sign-in strip
// (showNeedsAction, with the login dialog at once when preFilledUser is given), the login
// dialog (showLoginDialog), the registration flow (showSignupDialog), else the social window;
// and goes back to the menu when that is done.
#include "engine/core/ref.hpp"
#include "engine/display/group.hpp"

namespace quarrimo {

class App;

engine::Ref<engine::Group> makeAccountScene(App& app, const engine::Json& params);

}  // namespace quarrimo
