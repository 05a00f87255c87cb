/*
 * Builds the arrow around a tap handler that reaches it through a shared weak slot, and lets the
 * caller's toMenu run last.
 */
#include "src/multi/roomsBackArrow.hpp"

#include <memory>

#include "src/app/app.hpp"
#include "src/ui/backArrow.hpp"

namespace quarrimo {

engine::Ref<engine::Button> makeRoomsBackArrow(App& app, const engine::Scope& scope, std::function<void()> toMenu) {
  // Weak: the arrow's own handler must not keep the arrow alive.
  auto self = std::make_shared<std::weak_ptr<engine::Button>>();
  // The slot is still empty here; it is filled below, before the arrow is returned.
  auto arrow = makeBackArrow(
      app.runtime().input(),
      [&app, self, toMenu = std::move(toMenu)] {
        if (auto a = self->lock()) a->setActive(false);
        app.sounds().playSound(Sounds::Effect::tapSound);
        app.communications().stop();
        if (toMenu) toMenu();
      },
      scope);
  *self = arrow;
  return arrow;
}

}  // namespace quarrimo
