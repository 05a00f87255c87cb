#include "src/app/sceneList.hpp"

#include "src/app/app.hpp"
#include "src/app/loadmenu.hpp"
#include "src/app/splashScene.hpp"
#include "src/game/singleScenes.hpp"
#include "src/multi/multiScenes.hpp"
#include "src/ui/menuScene.hpp"

namespace quarrimo {

void registerScenes(App& app) {
  app.registerScene("splashScene", makeSplashScene);
  app.registerScene("menu", makeMenuScene);
  app.registerScene("loadmenu", makeLoadMenu);
  registerSingleScenes(app);
  registerMultiScenes(app);
}

}  // namespace quarrimo
