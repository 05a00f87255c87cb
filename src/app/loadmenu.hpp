#pragma once
// "loadmenu": the company logo for two seconds, then the main menu with a fade. Opened only
// when the configuration names it as the first scene.
#include "engine/core/ref.hpp"
#include "engine/display/group.hpp"

namespace quarrimo {

class App;

inline constexpr const char* kLoadMenuLogo = "images/CompanyLoadingLogo.png";
inline constexpr int64_t kLoadMenuDelayMs = 2000;

engine::Ref<engine::Group> makeLoadMenu(App& app, const engine::Json& params);

}  // namespace quarrimo
