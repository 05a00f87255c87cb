#include "src/ui/backArrow.hpp"

#include "engine/display/shapes.hpp"

namespace quarrimo {

engine::Ref<engine::DisplayObject> makeBackArrow(std::function<void()> onTap, const engine::Scope& scope) {
    auto arrow = engine::Image::make("images/social/arrow.png", 50, 34);
    arrow->placeAt(engine::ReferencePoint::Center, 27, 19);
    arrow->id = "backArrow";
    setActive(*arrow, true);
    arrow->addTapListener([token = scope.token(), onTap = std::move(onTap),
                           weak = std::weak_ptr<engine::DisplayObject>(arrow)](const engine::TapEvent&) {
        auto self = weak.lock();
        if (token.expired() || !self || !isActive(*self)) return true;
        onTap();
        return true;
    });
    return arrow;
}

bool isActive(const engine::DisplayObject& object) {
    return object.data.is_object() && object.data.value("isActive", false);
}

void setActive(engine::DisplayObject& object, bool active) {
    if (!object.data.is_object()) object.data = engine::Json::object();
    object.data["isActive"] = active;
}

}  // namespace quarrimo
