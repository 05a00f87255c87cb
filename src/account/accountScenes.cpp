/*
 * Ties the four account scene names to their factory functions; this has to run before
 * AccountScene is shown, since it opens its dialogs by these names.
 */
#include "src/account/accountScenes.hpp"

#include "src/account/accountScene.hpp"
#include "src/account/loginDlgScene.hpp"
#include "src/account/profileDlgScene.hpp"
#include "src/account/signupDlgScene.hpp"
#include "src/app/app.hpp"

namespace quarrimo {

void registerAccountScenes(App& app) {
  app.registerScene(kAccountScene, makeAccountScene);
  app.registerScene(kLoginDlgScene, makeLoginDlgScene);
  app.registerScene(kProfileDlgScene, makeProfileDlgScene);
  app.registerScene(kSignupDlgScene, makeSignupDlgScene);
}

}  // namespace quarrimo
