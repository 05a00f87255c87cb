#pragma once
// A push button: two images (normal and pressed) or drawn shapes, with an optional label.
//
// The button is pressed while a touch that began on it is over it; it is released (onRelease)
// only when that touch ends over it. A touch that began on a button inside a ScrollView and
// then drags vertically is handed to the scroll view and cancels the press.
//
// A button is active until a screen turns it off (busy, leaving, a list open above it). An
// inactive button still follows the finger but reports no release, so no handler can act twice.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/display/group.hpp"
#include "engine/display/shapes.hpp"
#include "engine/display/text.hpp"
#include "engine/input/input.hpp"

namespace engine {

class Button;

struct ButtonEvent {
  enum class Phase { Press, Moved, Release, Cancelled };
  Phase phase = Phase::Press;
  Ref<Button> target;
  double x = 0, y = 0;  // content coordinates of the touch
  bool inside = true;   // the touch is over the button
};
const char* buttonPhaseName(ButtonEvent::Phase phase);  // "press", "moved", "release", "cancelled"

class Button : public Group {
 public:
  using Handler = std::function<void(const ButtonEvent&)>;
  // A vertical drag past this many points hands the touch to an enclosing scroll view.
  static constexpr double kDragSlop = 10;

  struct Options {
    std::string id;
    // Images (relative to the assets folder); with no default image the button is drawn.
    std::string defaultImage;
    std::string overImage;  // empty: the default image, darkened while pressed
    double width = 0;
    double height = 0;

    // Drawn look (no images): a rounded rectangle.
    Color defaultColor = Color::rgb255(230, 230, 230);
    Color overColor = Color::rgb255(180, 180, 180);
    Color strokeColor = Color::rgb255(120, 120, 120);
    double strokeWidth = 1;
    double cornerRadius = 6;

    std::string label;
    std::string font = "Helvetica";
    double size = 14;
    Color labelColor = Color::black();
    std::optional<Color> labelOverColor;  // none: labelColor
    bool emboss = false;                  // a soft copy 1 point below the label
    double labelXOffset = 0;
    double labelYOffset = 0;

    Handler onPress;
    Handler onRelease;
    Handler onEvent;  // every phase
  };

  // input: for the touch focus that keeps a press on the button while the finger moves.
  static Ref<Button> make(Input& input, Options options, std::shared_ptr<const FontMetrics> metrics = nullptr);

  // The display object (the button itself); for code that speaks of a button's view.
  Ref<Group> view() { return std::static_pointer_cast<Group>(shared_from_this()); }

  const std::string& label() const { return options_.label; }
  void setLabel(std::string text);
  const Ref<Text>& labelText() const { return label_; }  // null without a label
  void setLabelColor(Color normal, std::optional<Color> over = std::nullopt);

  bool isPressed() const { return pressed_; }
  bool isTracking() const { return tracking_; }
  bool isActive() const { return active_; }
  void setActive(bool on) { active_ = on; }
  void setOnPress(Handler h) { options_.onPress = std::move(h); }
  void setOnRelease(Handler h) { options_.onRelease = std::move(h); }
  void setOnEvent(Handler h) { options_.onEvent = std::move(h); }

 protected:
  Button(Input& input, Options options) : input_(&input), options_(std::move(options)) {}

 private:
  void build(std::shared_ptr<const FontMetrics> metrics);
  bool onTouch(const TouchEvent& e);
  void setLook(bool over);
  void emit(ButtonEvent::Phase phase, const TouchEvent& e, bool inside);
  void placeLabel();

  Input* input_;  // the runtime's; it outlives every object of its tree
  Options options_;
  std::shared_ptr<const FontMetrics> metrics_;
  Ref<DisplayObject> normal_;
  Ref<DisplayObject> over_;
  Ref<Rect> shade_;  // darkens a single image while pressed
  Ref<Text> label_;
  Ref<Text> emboss_;
  bool pressed_ = false;
  bool tracking_ = false;
  bool active_ = true;
};

}  // namespace engine
