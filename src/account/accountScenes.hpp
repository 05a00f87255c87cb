#pragma once
// The scenes of the sign-in screens, by name, and their registration with the App.
#include "src/app/sceneNames.hpp"

namespace quarrimo {

class App;

inline constexpr const char* kAccountScene = sceneNames::kAccountScene;
inline constexpr const char* kLoginDlgScene = "social_loginDlgScene";
inline constexpr const char* kSignupDlgScene = "social_signupDlgScene";
inline constexpr const char* kProfileDlgScene = "social_profileDlgScene";

void registerAccountScenes(App& app);

}  // namespace quarrimo
