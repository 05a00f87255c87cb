/*
 * Fills the App's scene table: three scenes are paired with their factories here, while the
 * single, multi and account groups add their own through one call each.
 */
#include "src/app/sceneList.hpp"

#include "src/account/accountScenes.hpp"
#include "src/app/app.hpp"
#include "src/app/loadmenu.hpp"
#include "src/app/splashScene.hpp"
#include "src/game/singleScenes.hpp"
#include "src/multi/multiScenes.hpp"
#include "src/ui/menuScene.hpp"

namespace quarrimo {

void registerScenes(App& app) {
  app.registerScene(sceneNames::kSplash, makeSplashScene);
  app.registerScene(sceneNames::kMenu, makeMenuScene);
  app.registerScene(sceneNames::kLoadMenu, makeLoadMenu);
  registerSingleScenes(app);
  registerMultiScenes(app);
  registerAccountScenes(app);
}

}  // namespace quarrimo
