#include "src/ui/backArrow.hpp"

namespace quarrimo {

engine::Ref<engine::Button> makeBackArrow(engine::Input& input, std::function<void()> onTap,
                                          const engine::Scope& scope) {
  engine::Button::Options o;
  o.id = "backArrow";
  // The same picture pressed: the arrow has never had a pressed look.
  o.defaultImage = o.overImage = "images/social/arrow.png";
  o.width = 50;
  o.height = 34;
  o.onRelease = scope.bind([onTap = std::move(onTap)](const engine::ButtonEvent&) { onTap(); });
  auto arrow = engine::Button::make(input, std::move(o));
  arrow->placeAt(engine::ReferencePoint::Center, 27, 19);
  return arrow;
}

}  // namespace quarrimo
