#include "src/game/tileEffects.hpp"

#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"

namespace quarrimo {

std::function<void()> removeWhenDone(const engine::Ref<engine::DisplayObject>& object) {
    return [weak = std::weak_ptr<engine::DisplayObject>(object)] {
        if (auto o = weak.lock()) o->removeSelf();
    };
}

void risePoints(const engine::Ref<engine::Group>& group, engine::TweenSet& tweens,
                std::shared_ptr<const engine::FontMetrics> metrics, const std::string& font, engine::Point at,
                engine::ReferencePoint rp, int value) {
    if (!group) return;
    auto text = engine::Text::make("+" + std::to_string(value), font, 30, std::move(metrics));
    text->color = engine::Color::rgb255(0, 215, 0);
    text->placeAt(rp, at.x, at.y - 10);
    text->id = "risingPoints";
    group->insert(text);
    engine::TweenParams rise;
    rise.y = text->y - 25;
    rise.time = 1000;
    rise.onComplete = removeWhenDone(text);
    tweens.to(text, rise);
    engine::TweenParams fade;
    fade.alpha = 0;
    fade.time = 350;
    fade.delay = 500;
    tweens.to(text, fade);
}

void popCount(const engine::Ref<engine::Group>& layer, engine::TweenSet& tweens, double screenWidth,
              double screenHeight, int number) {
    struct Look {
        const char* path;
        double width;
    };
    static constexpr Look looks[] = {
        {"images/go.png", 300}, {"images/count1.png", 122}, {"images/count2.png", 161}, {"images/count3.png", 163.7}};
    if (number < 0 || number > 3 || !layer) return;
    auto image = engine::Image::make(looks[number].path, looks[number].width, 100);
    image->placeAt(engine::ReferencePoint::Center, screenWidth / 2, screenHeight / 3);
    image->xScale = image->yScale = 0.0001;
    image->alpha = 0;
    image->id = number == 0 ? "count_go" : "count_" + std::to_string(number);
    layer->insert(image);
    engine::TweenParams grow;
    grow.xScale = grow.yScale = grow.alpha = 1;
    grow.time = 250;
    tweens.to(image, grow);
    engine::TweenParams fade;
    fade.alpha = 0;
    fade.time = 500;
    fade.delay = 475;
    fade.onComplete = removeWhenDone(image);
    tweens.to(image, fade);
}

}  // namespace quarrimo
