#pragma once
// A scene that shows what the engine draws: shapes, a stroked rounded box, images (a file and
// an SVG), texts in two fonts, a sprite, a button, a scroll view and a text field.
#include <memory>

#include "engine/display/group.hpp"
#include "engine/runtime/runtime.hpp"
#include "engine/widget/text_field.hpp"

namespace demo {

engine::Ref<engine::Group> makeDemoScene(engine::Runtime& runtime, const std::shared_ptr<engine::Keyboard>& keyboard,
                                         const engine::Json& params);

}  // namespace demo
