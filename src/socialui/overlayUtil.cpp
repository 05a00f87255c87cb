/*
 * Builds the widgets of the social screens and tells apart the failed replies those screens must
 * react to. Text, plain images, rectangles and scroll views go through the app's display utility,
 * while rounded rectangles, buttons and text fields are made straight from the engine with the
 * runtime's input, keyboard and font metrics. Nearly every builder ends the same way: place by
 * reference point, insert if there is a group, return the reference. Fonts and device rules come
 * from constants computed once at construction, and the App is held by reference, so it must
 * outlive this object.
 */
#include "src/socialui/overlayUtil.hpp"

#include "src/app/app.hpp"
#include "src/social/avatars.hpp"
#include "src/social/socialComm.hpp"

namespace quarrimo {

namespace {

// With a null group the object is made and placed but attached to nothing, so the returned
// reference is then what the caller has to keep or insert.
void insertInto(const engine::Ref<engine::Group>& group, const engine::Ref<engine::DisplayObject>& object) {
  if (group) group->insert(object);
}

// The top-left corner of a box of this size whose point rp is at (x, y).
engine::Point topLeftOf(RP rp, double x, double y, double width, double height) {
  // The fraction says how far along the box the reference point lies. With a fraction of 0.5 in
  // both directions, a 180 x 40 box at (160, 100) gets its corner at (160 - 90, 100 - 20) = (70,
  // 80).
  const engine::Point f = engine::referenceFraction(rp);
  return {x - f.x * width, y - f.y * height};
}

}  // namespace

// --- WordButton -----------------------------------------------------------------------------

engine::Ref<WordButton> WordButton::make(engine::Input& input, Options options, double labelOffset, bool centreLabel,
                                         std::shared_ptr<const engine::FontMetrics> metrics) {
  // The group wraps an ordinary engine button and, only when a disabled image is named, a second
  // image and label laid over it. Both looks exist from the start and setEnabled switches between
  // them, so whatever changes the text or colour has to reach both labels.
  engine::Ref<WordButton> w(new WordButton());
  w->options_ = options;
  w->id = options.id;
  engine::Button::Options o;
  o.id = options.id;
  o.defaultImage = options.defaultSrc;
  o.overImage = options.overSrc;
  o.width = options.width;
  o.height = options.height;
  o.label = options.text;
  // An empty font leaves the engine button's own default in place instead of overwriting it with
  // an empty name.
  if (!options.font.empty()) o.font = options.font;
  o.size = options.size;
  o.labelColor = options.textColor;
  o.labelYOffset = centreLabel ? 0 : labelOffset;
  // The group owns the button and the button owns this handler, so a strong reference here would
  // form a cycle and the group would never be freed.
  std::weak_ptr<WordButton> weak = w;
  o.onRelease = [weak](const engine::ButtonEvent&) {
    // The lock also keeps the WordButton alive until the handler returns, even when the handler
    // removes it from its screen. The enabled_ test is what stops presses when there is no
    // disabled image, because the engine button then stays visible and still receives them.
    auto self = weak.lock();
    if (!self || !self->enabled_ || !self->options_.onRelease) return;
    auto fn = self->options_.onRelease;
    fn();
  };
  w->button_ = engine::Button::make(input, std::move(o), metrics);
  // The suffix keeps the inner button's id distinct from the group's, which carries the plain id.
  // Without an id on the group the inner button has none either.
  w->button_->id = options.id.empty() ? "" : options.id + "_btn";
  w->insert(w->button_);
  if (!options.disabledSrc.empty()) {
    w->disabled_ = engine::Image::make(options.disabledSrc, options.width, options.height);
    w->disabled_->isVisible = false;
    w->insert(w->disabled_);
    w->disabledLabel_ = engine::Text::make(options.text, o.font, options.size, metrics);
    w->disabledLabel_->color = options.textColor;
    w->disabledLabel_->placeAt(RP_C, options.width / 2, options.height / 2);
    w->disabledLabel_->isVisible = false;
    w->insert(w->disabledLabel_);
  }
  return w;
}

// With a disabled image, exactly one of the two looks is visible, and the text is copied from the
// live button so the disabled label matches it. Without one, the same button stays on screen and
// is dimmed; only enabled_, read by the release handler, then blocks presses.
void WordButton::setEnabled(bool on) {
  enabled_ = on;
  if (disabled_) {
    button_->isVisible = on;
    disabled_->isVisible = !on;
    disabledLabel_->isVisible = !on;
    disabledLabel_->setText(button_->label());
    alpha = 1;
  } else {
    alpha = on ? 1 : 0.6;
  }
}

// The disabled label exists only when a disabled image was given, hence the test here and in
// setLabelColor.
void WordButton::setLabel(const std::string& text) {
  button_->setLabel(text);
  if (disabledLabel_) disabledLabel_->setText(text);
}

void WordButton::setLabelColor(engine::Color color) {
  button_->setLabelColor(color);
  if (disabledLabel_) disabledLabel_->color = color;
}

// --- SocialOverlayUtil --------------------------------------------------------------------

SocialOverlayUtil::SocialOverlayUtil(App& app)
    : app_(app), constants_(socialui::makeConstants(app.services().device->info(), app.config())) {}

engine::Ref<engine::Text> SocialOverlayUtil::_insertText(const G& group, const std::string& text, double x, double y,
                                                         const std::string& font, double size, engine::Color color,
                                                         RP rp) {
  return app_.displayUtil().newText(group, text, x, y, font, size, color, rp);
}

// The text is inserted first as a single line, then wrapped and centred. It is placed again at the
// same top-centre point because wrapping changes its box.
engine::Ref<engine::Text> SocialOverlayUtil::_insertNotice(const G& group, const std::string& text, double y,
                                                           double size, double width) {
  auto t =
      _insertText(group, text, socialui::kW / 2, y, fonts().main, size, socialui::rgbOf(socialui::kOnBlueText), RP_TC);
  t->setWrapWidth(width);
  t->align = engine::TextAlign::Center;
  t->placeAt(RP_TC, socialui::kW / 2, y);
  return t;
}

engine::Ref<engine::Image> SocialOverlayUtil::_insertImageRect(const G& group, const std::string& path, double x,
                                                               double y, double width, double height, RP rp) {
  return app_.displayUtil().newImageRect(group, path, x, y, width, height, rp);
}

engine::Ref<engine::RoundedRect> SocialOverlayUtil::_insertRoundedRect(const G& group, double x, double y, double width,
                                                                       double height, double radius, double strokeWidth,
                                                                       engine::Color fill, engine::Color stroke,
                                                                       RP rp) {
  auto r = engine::RoundedRect::make(width, height, radius);
  r->fill = fill;
  r->stroke = stroke;
  r->strokeWidth = strokeWidth;
  r->placeAt(rp, x, y);
  insertInto(group, r);
  return r;
}

engine::Ref<engine::Rect> SocialOverlayUtil::_makeRect(double x, double y, double width, double height,
                                                       double strokeWidth, engine::Color fill, engine::Color stroke,
                                                       RP rp) {
  // The display utility takes the reference point before the stroke and colours, unlike the order
  // used in this class. Nothing is inserted here; _insertRect adds that step.
  return app_.displayUtil()._makeRect(x, y, width, height, rp, strokeWidth, fill, stroke);
}

engine::Ref<engine::Rect> SocialOverlayUtil::_insertRect(const G& group, double x, double y, double width,
                                                         double height, double strokeWidth, engine::Color fill,
                                                         engine::Color stroke, RP rp) {
  auto r = _makeRect(x, y, width, height, strokeWidth, fill, stroke, rp);
  insertInto(group, r);
  return r;
}

engine::Ref<engine::Rect> SocialOverlayUtil::_insertTouchRect(const G& group, double x, double y, double width,
                                                              double height, RP rp) {
  // Drawn fully transparent but shown, so that it counts as on screen for touches and tools.
  auto r = _insertRect(group, x, y, width, height, 0, rgb(0, 0, 0, 0), rgb(0, 0, 0, 0), rp);
  r->isHitTestable = true;
  return r;
}

engine::Ref<engine::ScrollView> SocialOverlayUtil::_makeScrollView(const DisplayUtil::ScrollViewOptions& options) {
  return app_.displayUtil()._makeScrollView(options);
}

engine::Ref<engine::TextField> SocialOverlayUtil::_insertNativeTextField(const TextFieldOptions& options) {
  const socialui::Platform& p = platform();
  // The size first gets the iPad adjustment, and the Android rule may then replace it. On an
  // Android screen 720 pixels wide, a field asked for as 25 high and size 18 becomes 40 high and
  // size 14; at 800 pixels it is still 40 high but keeps the adjusted size.
  double size = app_.displayUtil().iPadAdjustFont(options.size);
  double height = options.height;
  if (p.android) {
    height = 40;
    if (!(p.screenPixelWidth >= 800 || p.model == "Xoom")) size = 14;
  }
  engine::TextField::Options o;
  o.id = options.id;
  // The corner is worked out from the final height, after the Android rule, so that a field placed
  // by its centre or bottom stays on its point when it grows to 40.
  const engine::Point tl = topLeftOf(options.rp, options.x, options.y, options.width, height);
  o.left = tl.x;
  o.top = tl.y;
  o.width = options.width;
  o.height = height;
  // Secure wins over the input type, so a field marked both secure and "email" is a secure one.
  o.kind = options.secure                 ? engine::TextField::Kind::Secure
           : options.inputType == "email" ? engine::TextField::Kind::Email
                                          : engine::TextField::Kind::Plain;
  o.text = options.text;
  o.font = options.font.empty() ? fonts().system : options.font;
  o.size = size;
  o.textColor = options.color;
  o.visible = options.visible;
  auto field = engine::TextField::make(app_.keyboard(), app_.runtime().nativeLayer(), std::move(o),
                                       app_.runtime().fontMetrics());
  field->isVisible = options.visible;
  if (options.listener) field->setListener(options.listener);
  return field;
}

engine::Ref<engine::Button> SocialOverlayUtil::_insertWidgetBtn(const G& group, const WidgetBtn& btn, double x,
                                                                double y, RP rp) {
  engine::Button::Options o;
  o.id = btn.id;
  o.defaultImage = btn.defaultSrc;
  o.overImage = btn.overSrc;
  o.width = btn.defaultX;
  o.height = btn.defaultY;
  o.label = btn.text;
  o.font = btn.font.empty() ? fonts().button : btn.font;
  o.size = btn.size;
  o.labelColor = btn.textColor;
  // The button takes a shift relative to the platform's usual label position, while WidgetBtn
  // gives an absolute offset. No offset yields 0; an offset of 5 where the platform's is 2 yields
  // 3.
  o.labelYOffset = btn.offset.value_or(fonts().labelOffset) - fonts().labelOffset;
  // A button without a handler keeps an empty onRelease, since wrapping an empty function would
  // throw when the button is pressed.
  if (btn.onRelease) {
    auto fn = btn.onRelease;
    o.onRelease = [fn](const engine::ButtonEvent&) { fn(); };
  }
  auto b = engine::Button::make(app_.runtime().input(), std::move(o), app_.runtime().fontMetrics());
  b->placeAt(rp, x, y);
  insertInto(group, b);
  return b;
}

engine::Ref<engine::Button> SocialOverlayUtil::_insertUIBtnNonText(const G& group, const std::string& defaultSrc,
                                                                   const std::string& overSrc, double width,
                                                                   double height, std::function<void()> onRelease,
                                                                   const std::string& id, double x, double y, RP rp) {
  // Only the size doubles on the iPad: 30 x 20 becomes 60 x 40, while x and y are used as given.
  // Callers must pass the undoubled size.
  const double k = platform().iPad ? 2 : 1;
  engine::Button::Options o;
  o.id = id;
  o.defaultImage = defaultSrc;
  o.overImage = overSrc;
  o.width = width * k;
  o.height = height * k;
  if (onRelease) o.onRelease = [fn = std::move(onRelease)](const engine::ButtonEvent&) { fn(); };
  auto b = engine::Button::make(app_.runtime().input(), std::move(o), app_.runtime().fontMetrics());
  b->placeAt(rp, x, y);
  insertInto(group, b);
  return b;
}

engine::Ref<WordButton> SocialOverlayUtil::_insertWordBtnDisable(const G& group, WordButton::Options options, double x,
                                                                 double y, RP rp) {
  if (options.font.empty()) options.font = fonts().button;
  // On screens with a content scale below 1 the label gets no vertical shift; otherwise the
  // platform's label offset is applied.
  const bool centre = platform().contentScale < 1;
  auto w = WordButton::make(app_.runtime().input(), std::move(options), fonts().labelOffset, centre,
                            app_.runtime().fontMetrics());
  w->setReferencePoint(rp);
  w->placeAt(rp, x, y);
  insertInto(group, w);
  return w;
}

SocialOverlayUtil::G SocialOverlayUtil::drawBackgroundSwitcher(const G& group, double y,
                                                               std::function<void(int)> onTouchBgColor) {
  auto switcher = engine::Group::make();
  constexpr double kWidth = 52, kHeight = 39, kGap = 3, kLeft = 24;
  for (int i = 1; i <= 10; ++i) {
    // Columns come from the remainder and rows from the whole quotient of i - 1. Swatch 7 has
    // column 1 and row 1, so it sits at x = 24 + 55 = 79 and 42 below y.
    const double sx = kLeft + ((i - 1) % 5) * (kWidth + kGap);
    const double sy = y + ((i - 1) / 5) * (kHeight + kGap);
    const AvatarColor c = social_overlay_util::_getAvatarBgColor(i);
    auto swatch = _insertRect(switcher, sx, sy, kWidth, kHeight, 1, rgb(c[0], c[1], c[2]), rgb(0, 0, 0));
    // The tap handler turns this id back into the colour number with std::stoi, which throws on
    // text that is not a number, so the id must stay plain digits.
    swatch->id = std::to_string(i);
    swatch->addTapListener([onTouchBgColor](const engine::TapEvent& e) {
      if (!onTouchBgColor || !e.target) return false;
      onTouchBgColor(std::stoi(e.target->id));
      return true;
    });
  }
  insertInto(group, switcher);
  return switcher;
}

void SocialOverlayUtil::dropFocus() {
  if (auto k = app_.keyboard()) k->setFocus(nullptr);
}

engine::TextField::Listener SocialOverlayUtil::dropFocusOnSubmit() {
  // The listener holds the keyboard weakly, so a field that outlasts the keyboard neither keeps it
  // alive nor touches it after it is gone. Other phases are ignored, so focus stays while the user
  // types.
  std::weak_ptr<engine::Keyboard> keyboard = app_.keyboard();
  return [keyboard](const engine::TextField::Event& e) {
    if (e.phase != engine::TextField::Phase::Submitted) return;
    if (auto k = keyboard.lock()) k->setFocus(nullptr);
  };
}

void SocialOverlayUtil::showAlert(const std::string& message) {
  app_.runtime().alerts().show(socialui::kAlertTitle, message, {"OK"});
}

void SocialOverlayUtil::showConnectFailedAlert() {
  // The built-in English sentence is used when there is no message for "connectfailed".
  showAlert(SocialComm::getErrorMessage("connectfailed").value_or("Unable to connect to server."));
}

// Gives 0 for a reply that is no object or has no numeric status, so the status tests below can
// compare codes without checking the shape first.
int SocialOverlayUtil::statusOf(const engine::Json& result) {
  if (!result.is_object()) return 0;
  const auto it = result.find("status");
  if (it == result.end() || !it->is_number()) return 0;
  return it->get<int>();
}

bool SocialOverlayUtil::isOk(const engine::Json& result) { return SocialComm::isOk(result); }

bool SocialOverlayUtil::isNoResponse(const engine::Json& result) {
  const int s = statusOf(result);
  if (s == 555 || s == 557) return true;
  // A 500 counts only with this exact error text; any other 500 is an answer from the server and
  // returns false. The default Json stands in for a missing "err" and compares unequal.
  return s == 500 && result.is_object() && result.value("err", Json()) == "No response";
}

bool SocialOverlayUtil::isSessionExpired(const engine::Json& result) {
  const int s = statusOf(result);
  return s == 401 || s == 404;
}

int64_t SocialOverlayUtil::nowUnixMs() const { return app_.clock().unixMs(); }

}  // namespace quarrimo
