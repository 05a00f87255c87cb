/*
 * Shows the logo centred on the screen and, while building, starts the one timer that leads on to
 * the menu.
 */
#include "src/app/loadmenu.hpp"

#include "src/app/scene.hpp"

namespace quarrimo {

namespace {

class LoadMenu final : public Scene {
 public:
  static engine::Ref<LoadMenu> make(App& app) {
    // Construction takes two steps because build() calls shared_from_this(), which works only once
    // a Ref owns the object.
    engine::Ref<LoadMenu> scene(new LoadMenu(app));
    scene->build();
    return scene;
  }

 private:
  explicit LoadMenu(App& app) : Scene(app) {}

  void build() {
    id = sceneNames::kLoadMenu;
    DisplayUtil& ui = app_.displayUtil();
    auto self = std::static_pointer_cast<engine::Group>(shared_from_this());
    auto logo = ui.newImageRect(self, kLoadMenuLogo, ui.W() / 2, ui.H() / 2, 320, 480, RP_C);
    logo->id = "companyLogo";
    // The callback captures this, so it goes through the scope and does nothing if the screen has
    // left first.
    timers_.after(kLoadMenuDelayMs, scope_.bind([this] { app_.gotoScene(nullptr, sceneNames::kMenu, "fade"); }));
  }
};

}  // namespace

engine::Ref<engine::Group> makeLoadMenu(App& app, const engine::Json&) { return LoadMenu::make(app); }

}  // namespace quarrimo
