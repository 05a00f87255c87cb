/*
 * Turns plain numbers, paths and colours into engine display objects, using the device's sizes,
 * fonts and image suffix. The drawing helpers share one sequence: make the object, set its look,
 * place it by a reference point, then insert it into the parent and return it. standardButton()
 * fills in options that a caller completes and passes to wBtn(), and scrollViewMask() names the
 * image that _makeScrollView() clips with. Between calls nothing is remembered but the runtime and
 * the device's values.
 */
#include "src/ui/displayUtil.hpp"

#include <cmath>

namespace quarrimo {

namespace {

// With a null parent the object is in no group, so the reference handed back to the caller is what
// keeps it alive.
void insertInto(const engine::Ref<engine::Group>& parent, const engine::Ref<engine::DisplayObject>& object) {
  if (parent) parent->insert(object);
}

// Heights are whole points in practice; a fractional one keeps its digits in the name.
std::string heightText(double height) {
  // std::to_string on a double writes six decimals, so a whole height goes through an integer:
  // 320.0 gives "320" and not "320.000000".
  if (height == std::floor(height)) return std::to_string(static_cast<long long>(height));
  // A height of 180.5 is first written as "180.500000"; dropping the zeros at the end leaves
  // "180.5".
  std::string s = std::to_string(height);
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

}  // namespace

// The flags and constants are copied, while the runtime is held by reference and has to outlive
// this object.
DisplayUtil::DisplayUtil(engine::Runtime& runtime, const DeviceFlags& flags, const DeviceConstants& constants)
    : runtime_(runtime), flags_(flags), constants_(constants) {}

DisplayUtil::ButtonOptions DisplayUtil::standardButton(const std::string& id, const std::string& label, double width,
                                                       double labelSize) const {
  ButtonOptions o;
  o.id = id;
  // The suffix goes in front of the extension: with a suffix of "-x" the normal image is
  // "images/btn_up-x.png". Both states take the same suffix, so the two files have to exist as a
  // pair.
  o.defaultImage = "images/btn_up" + constants_.BTN_SUFFIX + ".png";
  o.overImage = "images/btn_down" + constants_.BTN_SUFFIX + ".png";
  o.width = width;
  o.height = constants_.BTN_HEIGHT;
  o.label = label;
  o.font = constants_.FONT_DEF;
  o.size = labelSize;
  return o;
}

engine::Ref<engine::Text> DisplayUtil::newText(const engine::Ref<engine::Group>& parent,
                                               const std::optional<std::string>& text, double x, double y,
                                               const std::string& font, double size, engine::Color color,
                                               RP referencePoint) {
  auto t = engine::Text::make(text.value_or(""), font, size, runtime_.fontMetrics());
  // The label colour is opaque red, green and blue; an alpha in the colour is not used.
  t->color = {color.r, color.g, color.b, 1};
  t->placeAt(referencePoint, x, y);
  insertInto(parent, t);
  return t;
}

engine::Ref<engine::Button> DisplayUtil::wBtn(const engine::Ref<engine::Group>& parent, const ButtonOptions& options,
                                              double x, double y, RP referencePoint) {
  engine::Button::Options o;
  o.id = options.id;
  o.defaultImage = options.defaultImage;
  o.overImage = options.overImage;
  o.width = options.width;
  o.height = options.height;
  o.label = options.label;
  // An empty font name leaves the engine button's own default font in place instead of overwriting
  // it with nothing.
  if (!options.font.empty()) o.font = options.font;
  o.size = options.size;
  o.labelColor = options.labelColor.value_or(engine::Color::white());
  o.emboss = true;
  o.onRelease = options.onRelease;
  auto button = engine::Button::make(runtime_.input(), std::move(o), runtime_.fontMetrics());
  button->placeAt(referencePoint, x, y);
  insertInto(parent, button);
  return button;
}

engine::Ref<engine::Image> DisplayUtil::newImageRect(const engine::Ref<engine::Group>& parent, const std::string& path,
                                                     double x, double y, double width, double height,
                                                     RP referencePoint) {
  auto image = engine::Image::make(path, width, height);
  image->placeAt(referencePoint, x, y);
  insertInto(parent, image);
  return image;
}

engine::Ref<engine::Group> DisplayUtil::newBox(const engine::Ref<engine::Group>& parent, double left, double top,
                                               double width, double height, engine::Color fill,
                                               engine::Color outerBorder, engine::Color innerBorder,
                                               const std::string& cornerImage, double cornerWidth,
                                               double cornerHeight) {
  // The group itself is not placed; its children carry left and top, so they are laid out in the
  // parent's coordinates.
  auto box = engine::Group::make();
  auto outer = engine::RoundedRect::make(width, height, 9);
  outer->fill = outerBorder;
  outer->stroke = outerBorder;
  outer->strokeWidth = 4;
  outer->placeAt(RP_TL, left, top);
  box->insert(outer);

  // Inserted after the outer panel, so it covers the middle of it and leaves a rim. A box of 200 x
  // 100 at (10, 20) gets an inner panel of 196 x 96 at (12, 22).
  auto inner = engine::RoundedRect::make(width - 4, height - 4, 9);
  inner->fill = fill;
  inner->stroke = innerBorder;
  inner->strokeWidth = 1;
  inner->placeAt(RP_TL, left + 2, top + 2);
  box->insert(inner);

  if (!cornerImage.empty()) {
    auto corner = engine::Image::make(cornerImage, cornerWidth, cornerHeight);
    // The image's right edge lands 2 points past the box and its top 2 points above. For that box
    // and a 30-point image, left is 10 + 200 - 30 + 2 = 182, so it ends at 212.
    corner->placeAt(RP_TL, left + width - cornerWidth + 2, top - 2);
    box->insert(corner);
  }
  insertInto(parent, box);
  return box;
}

engine::Ref<engine::Rect> DisplayUtil::_insertRect(const engine::Ref<engine::Group>& parent, double x, double y,
                                                   double width, double height, RP referencePoint, double borderWidth,
                                                   engine::Color fill, engine::Color border) {
  auto rect = _makeRect(x, y, width, height, referencePoint, borderWidth, fill, border);
  insertInto(parent, rect);
  return rect;
}

// Leaves the rectangle in no group, for callers that insert it themselves; _insertRect() is this
// plus the insertion.
engine::Ref<engine::Rect> DisplayUtil::_makeRect(double x, double y, double width, double height, RP referencePoint,
                                                 double borderWidth, engine::Color fill, engine::Color border) const {
  auto rect = engine::Rect::make(width, height);
  rect->fill = fill;
  rect->stroke = border;
  rect->strokeWidth = borderWidth;
  rect->placeAt(referencePoint, x, y);
  return rect;
}

// A view 300 high asks for "widget_ios/scrollView/mask-300.png", so a new view height needs a mask
// image of that name.
std::string DisplayUtil::scrollViewMask(double height) {
  return "widget_ios/scrollView/mask-" + heightText(height) + ".png";
}

// Unlike the other engine widgets made here, the view is not inserted anywhere: the caller puts it
// into a group.
engine::Ref<engine::ScrollView> DisplayUtil::_makeScrollView(const ScrollViewOptions& options) {
  engine::ScrollView::Options o;
  o.left = options.left;
  o.top = options.top;
  o.width = options.width;
  o.height = options.height;
  // The view itself stands at (left, top); its content starts at its own top edge.
  o.topPadding = 0;
  o.bottomPadding = 0;
  o.background = options.bgColor;
  o.maskImage = scrollViewMask(options.height);
  return engine::ScrollView::make(runtime_.input(), runtime_.timers(), runtime_.clock(), std::move(o));
}

// The iPad test comes first and wins. A size of 15 becomes about 32 on an iPad, and 30 on Android
// with a contentScaleY of 0.5; elsewhere it stays 15. On Android contentScaleY must not be zero.
double DisplayUtil::iPadAdjustFont(double size) const {
  if (flags_.IS_IPAD) return size * 2.1333;
  if (flags_.IS_ANDROID) return size / flags_.contentScaleY;
  return size;
}

}  // namespace quarrimo
