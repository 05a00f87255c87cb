#pragma once
// The base of the sign-in pop-up scenes: a scene that lies over another and takes the back
// key while it is open (the key closes it as its close button would). Its leaving clears the
// key as every scene's does; the opener binds it again when it hears the close record.
#include <functional>

#include "src/app/scene.hpp"

namespace quarrimo {

class PopupScene : public Scene {
 protected:
  explicit PopupScene(App& app) : Scene(app) {}

  void takeBackKey(std::function<void()> onBack) { app_.navigation().ON_BACK_BUTTON = scope_.bind(std::move(onBack)); }

  // Closes the pop-up and hands the record to the opener, once.
  void closeWith(const engine::Json& record) {
    if (closed_) return;
    closed_ = true;
    // The scene manager holds the only reference to this scene: keep it alive until the
    // opener has heard the record.
    auto keep = shared_from_this();
    app_.scenes().hidePopup(record);
  }

  engine::Ref<engine::Group> self() { return std::static_pointer_cast<engine::Group>(shared_from_this()); }

 private:
  bool closed_ = false;
};

}  // namespace quarrimo
