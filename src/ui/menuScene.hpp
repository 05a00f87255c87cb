#pragma once
// "menu": the hub. Three ways to play, the account button, the maker's other games, the music
// and sound switches and the feedback mail. In network-down mode everything that needs the
// server stays disabled until a network test succeeds; when the player must act (log in), the
// menu passes straight on to the account scene.
//
// Parameters (all optional): showNetworkDown (absent: true), showNeedsAction, preFilledUser.
#include <string>

#include "engine/core/ref.hpp"
#include "engine/display/group.hpp"

namespace quarrimo {

class App;

inline constexpr const char* kMenuSignInAgain = "Need to sign-in again";
inline constexpr const char* kMenuServerDown = "Server down!";
inline constexpr const char* kMenuSocialUnavailable = "Social is unavailable!";

// The feedback mail link for an address.
std::string menuFeedbackLink(const std::string& address);

engine::Ref<engine::Group> makeMenuScene(App& app, const engine::Json& params);

}  // namespace quarrimo
