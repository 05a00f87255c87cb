#include "src/app/sceneList.hpp"

#include "src/app/app.hpp"
#include "src/app/loadmenu.hpp"

namespace quarrimo {

void registerScenes(App& app) {
  app.registerScene("loadmenu", makeLoadMenu);
}

}  // namespace quarrimo
