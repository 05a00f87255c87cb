/*
 * Builds a button's faces and label, then turns touches into changes of look and ButtonEvents.
 * Began starts tracking and takes the touch focus; the later phases count only while tracking_ is
 * set. In each phase the state and look are settled before emit calls the handlers, so a handler
 * that queries the button sees the new state. setLook alone picks the visible face and the label
 * colours, which is why setLabelColor ends in it.
 */
#include "engine/widget/button.hpp"

#include <cmath>

#include "engine/widget/scroll_view.hpp"

namespace engine {

const char* buttonPhaseName(ButtonEvent::Phase phase) {
  switch (phase) {
    case ButtonEvent::Phase::Press:
      return "press";
    case ButtonEvent::Phase::Moved:
      return "moved";
    case ButtonEvent::Phase::Release:
      return "release";
    case ButtonEvent::Phase::Cancelled:
      return "cancelled";
  }
  return "";
}

Ref<Button> Button::make(Input& input, Options options, std::shared_ptr<const FontMetrics> metrics) {
  Ref<Button> b(new Button(input, std::move(options)));
  b->build(std::move(metrics));
  return b;
}

void Button::build(std::shared_ptr<const FontMetrics> metrics) {
  id = options_.id;
  metrics_ = metrics;
  const double w = options_.width, h = options_.height;
  if (!options_.defaultImage.empty()) {
    normal_ = Image::make(options_.defaultImage, w, h);
    insert(normal_);
    if (!options_.overImage.empty()) {
      over_ = Image::make(options_.overImage, w, h);
    } else {
      // The shade serves as over_ but covers the image instead of replacing it. setLook tests
      // shade_ to keep normal_ visible underneath.
      shade_ = Rect::make(w, h);
      shade_->fill = {0, 0, 0, 0.3f};
      over_ = shade_;
    }
  } else {
    auto up = RoundedRect::make(w, h, options_.cornerRadius);
    up->fill = options_.defaultColor;
    up->stroke = options_.strokeColor;
    up->strokeWidth = options_.strokeWidth;
    auto down = RoundedRect::make(w, h, options_.cornerRadius);
    down->fill = options_.overColor;
    down->stroke = options_.strokeColor;
    down->strokeWidth = options_.strokeWidth;
    normal_ = up;
    over_ = down;
    insert(normal_);
  }
  over_->isVisible = false;
  // Inserted after normal_ and before the label, so the shade darkens the image but not the text.
  insert(over_);

  // With emboss on, label_ is made even for empty text, because setLook and placeLabel rely on
  // label_ existing whenever emboss_ does. The emboss goes in first so that the label is drawn
  // over it.
  if (!options_.label.empty() || options_.emboss) {
    if (options_.emboss) {
      emboss_ = Text::make(options_.label, options_.font, options_.size, metrics);
      insert(emboss_);
    }
    label_ = Text::make(options_.label, options_.font, options_.size, metrics);
    label_->align = TextAlign::Center;
    insert(label_);
    setLabelColor(options_.labelColor, options_.labelOverColor);
    placeLabel();
  }

  // The listener lives in this object, so `this` is alive whenever it runs.
  addTouchListener([this](const TouchEvent& e) { return onTouch(e); });
}

void Button::placeLabel() {
  if (!label_) return;
  const double cx = options_.width / 2 + options_.labelXOffset;
  const double cy = options_.height / 2 + options_.labelYOffset;
  label_->setReferencePoint(ReferencePoint::Center);
  label_->x = cx;
  label_->y = cy;
  if (emboss_) {
    emboss_->setReferencePoint(ReferencePoint::Center);
    emboss_->x = cx;
    emboss_->y = cy + 1;
  }
}

void Button::setLabel(std::string text) {
  options_.label = std::move(text);
  // A button built without text gets its label here, from the stored font options and metrics_. No
  // emboss_ is needed on this path: with emboss on, build has already made both texts.
  if (!label_) {
    label_ = Text::make(options_.label, options_.font, options_.size, metrics_);
    label_->align = TextAlign::Center;
    insert(label_);
    setLabelColor(options_.labelColor, options_.labelOverColor);
  }
  label_->setText(options_.label);
  if (emboss_) emboss_->setText(options_.label);
  placeLabel();
}

void Button::setLabelColor(Color normal, std::optional<Color> over) {
  options_.labelColor = normal;
  options_.labelOverColor = over;
  // Reapplies the current state, so a colour changed during a press shows at once.
  setLook(pressed_);
}

void Button::setLook(bool over) {
  pressed_ = over;
  if (normal_) normal_->isVisible = !over || shade_ != nullptr;
  if (over_) over_->isVisible = over;
  if (label_) label_->color = over && options_.labelOverColor ? *options_.labelOverColor : options_.labelColor;
  if (emboss_) {
    // A light edge under dark text, a dark one under light text: reads as pressed into the face.
    const Color c = label_->color;
    // Weighted brightness of the label colour: pure red gives 0.299 and gets the light edge, pure
    // green gives 0.587 and gets the dark one.
    const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    emboss_->color = luma < 0.5 ? Color{1, 1, 1, 0.6f} : Color{0, 0, 0, 0.45f};
  }
}

// The handler for the phase runs first, then onEvent with the same event. An inactive button skips
// only onRelease; onPress and onEvent still run.
void Button::emit(ButtonEvent::Phase phase, const TouchEvent& e, bool inside) {
  ButtonEvent be;
  be.phase = phase;
  be.target = std::static_pointer_cast<Button>(shared_from_this());
  be.x = e.x;
  be.y = e.y;
  be.inside = inside;
  // Copies: a handler may replace the handlers or remove the button.
  Handler specific = phase == ButtonEvent::Phase::Press                ? options_.onPress
                     : phase == ButtonEvent::Phase::Release && active_ ? options_.onRelease
                                                                       : Handler();
  Handler any = options_.onEvent;
  if (specific) specific(be);
  if (any) any(be);
}

bool Button::onTouch(const TouchEvent& e) {
  auto self = shared_from_this();  // keeps the button alive through its handlers
  const bool inside = contentBounds().contains({e.x, e.y});
  switch (e.phase) {
    case TouchPhase::Began:
      tracking_ = true;
      setLook(true);
      input_->setFocus(self);
      emit(ButtonEvent::Phase::Press, e, true);
      return true;
    case TouchPhase::Moved: {
      if (!tracking_) return false;
      // Measured from where the touch began, not from the last move, so slow drags add up: from y
      // 100 the limit is passed at 111, not at 110.
      if (std::abs(e.y - e.yStart) > kDragSlop) {
        // The nearest enclosing scroll view wins. Without one the button keeps the touch however
        // far it drags.
        for (auto p = parent(); p; p = p->parent()) {
          if (auto* scroll = dynamic_cast<ScrollView*>(p.get())) {
            // Clearing tracking_ makes the button ignore whatever still arrives of this touch. The
            // handlers hear of the cancel before the scroll view takes the focus.
            tracking_ = false;
            setLook(false);
            emit(ButtonEvent::Phase::Cancelled, e, inside);
            scroll->takeFocus(e);
            return true;
          }
        }
      }
      // Leaving the button only lifts the look; tracking goes on, so sliding back presses it
      // again.
      setLook(inside);
      emit(ButtonEvent::Phase::Moved, e, inside);
      return true;
    }
    case TouchPhase::Ended:
      if (!tracking_) return false;
      tracking_ = false;
      setLook(false);
      // Lifted elsewhere: no release, but onEvent still hears that the touch is over.
      emit(inside ? ButtonEvent::Phase::Release : ButtonEvent::Phase::Cancelled, e, inside);
      return true;
    case TouchPhase::Cancelled:
      if (!tracking_) return false;
      tracking_ = false;
      setLook(false);
      emit(ButtonEvent::Phase::Cancelled, e, false);
      return true;
  }
  return false;
}

}  // namespace engine
