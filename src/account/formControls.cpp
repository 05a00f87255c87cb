/*
 * The birthday, gender, country and avatar controls that the registration and the profile editor
 * share. Each one reads its starting value from the caller's ProfileForm and writes choices
 * straight back into it, so the form must outlive the controls. The FormOwner tells them which
 * screen they serve: it sets sizes and positions and, for the editor, makes the first three mark
 * the form as dirty. Handlers are bound to each control's scope, and the clean() methods end that
 * scope before they remove anything.
 */
#include "src/account/formControls.hpp"

#include "engine/display/find.hpp"
#include "src/app/app.hpp"
#include "src/app/configValues.hpp"
#include "src/app/util.hpp"
#include "src/social/avatars.hpp"
#include "src/socialui/birthdayPicker.hpp"
#include "src/socialui/overlayUtil.hpp"

namespace quarrimo {

namespace {

constexpr const char* kFieldButton = "images/social/btn_addeditdone2.png";
engine::Color listBox() { return rgb(224, 214, 247); }
engine::Color listTitle() { return rgb(138, 43, 226); }
engine::Color selectedEntry() { return rgb(46, 76, 184); }
engine::Color unselectedEntry() { return rgb(150, 150, 150); }

// The look shared by the birthday and country buttons. One image serves both states, so a press
// does not change the picture.
engine::Ref<engine::Button> fieldButton(App& app, const engine::Ref<engine::Group>& parent, const std::string& id,
                                        const std::string& label, double x, double y, RP rp,
                                        std::function<void()> onRelease) {
  SocialOverlayUtil u(app);
  SocialOverlayUtil::WidgetBtn b;
  b.id = id;
  b.text = label;
  b.defaultSrc = b.overSrc = kFieldButton;
  b.defaultX = 150;
  b.defaultY = 30;
  b.font = u.fonts().main;
  b.size = 18;
  b.textColor = engine::Color::black();
  b.onRelease = std::move(onRelease);
  return u._insertWidgetBtn(parent, b, x, y, rp);
}

engine::Color paletteColour(int n) {
  const AvatarColor c = social_overlay_util::_getAvatarBgColor(n);
  return rgb(c[0], c[1], c[2]);
}

}  // namespace

// Keeps avatar and background numbers within 1 to 10. A step past either end comes round, 0 to 10
// and 11 to 1, but this is no modulo: 25 also gives 1 and -3 gives 10.
int wrapAvatarNumber(int n) {
  if (n < 1) return 10;
  if (n > 10) return 1;
  return n;
}

// --- birthday -----------------------------------------------------------------------------

BirthdayButton::BirthdayButton(App& app, ProfileForm& form, FormOwner owner, const engine::Ref<engine::Group>& parent,
                               engine::Ref<engine::Group> pickerGroup, double x, double y, RP rp,
                               std::optional<social_overlay_util::BirthDate> stored)
    : app_(app), form_(form), owner_(owner), pickerGroup_(std::move(pickerGroup)), stored_(stored) {
  // A date chosen in the form wins over the stored one, and "None" remains when there is neither.
  std::string label = "None";
  if (form_.birthdayVal)
    label = social_overlay_util::makeBirthDayDisplayStr(form_.birthdayVal->month, 1, form_.birthdayVal->year);
  else if (stored_)
    label = social_overlay_util::makeBirthDayDisplayStr(stored_->month, stored_->day, stored_->year);
  button_ = fieldButton(app_, parent, "birthdayBtn", label, x, y, rp, scope_.bind([this] { press(); }));
}

BirthdayButton::~BirthdayButton() { clean(); }

// The picker opens at the date already chosen in the form. Failing that, the editor starts from
// the stored date, while the registration leaves the request at its defaults even if the label
// shows a stored date.
void BirthdayButton::press() {
  BirthdayPicker::Request r;
  if (form_.birthdayVal) {
    r.mo = form_.birthdayVal->month;
    r.dy = form_.birthdayVal->day;
    r.yr = form_.birthdayVal->year;
  } else if (owner_ == FormOwner::Editor && stored_) {
    r.mo = stored_->month;
    r.dy = stored_->day;
    r.yr = stored_->year;
  }
  // Bound to the scope, so a choice made after clean() can no longer reach the form or the button.
  r.callback = scope_.bind([this](const BirthdayPicker::Choice& c) {
    form_.birthdayVal = BirthdayVal{c.mo, c.dy, c.yr};
    button_->setLabel(c.displayStr);
    if (owner_ == FormOwner::Editor) form_.isDirty = true;
  });
  SocialOverlayUtil u(app_);
  // The previous picker is handed in and the returned one kept, so picker_ refers to the one
  // clean() has to destroy.
  picker_ = BirthdayPicker::onBdayBtnNative(u, pickerGroup_, r, picker_);
}

void BirthdayButton::clean() {
  scope_.reset();
  if (picker_) BirthdayPicker::destroyBirthdayDisplayGroup(picker_);
  picker_.reset();
  if (button_) button_->removeSelf();
}

// --- gender -------------------------------------------------------------------------------

GenderPair::GenderPair(App& app, ProfileForm& form, FormOwner owner, const engine::Ref<engine::Group>& parent, double x,
                       double y)
    : app_(app), form_(form), owner_(owner) {
  SocialOverlayUtil u(app_);
  // Builds one half, a frame with its picture on top. The picture has no path yet; paint() fills
  // it in, so both halves must exist before paint() runs.
  auto side = [&](Side& s, const std::string& gender, double left) {
    s.frame = u._insertRoundedRect(parent, left, y, 50, 56, 8, 2, engine::Color::white(), rgb(177, 205, 229));
    s.frame->id = "gender_" + gender;
    s.picture = u._insertImageRect(parent, "", left, y + 3, 50, 50);
    // The frame takes the tap; the picture lies over it without listeners of its own.
    s.frame->addTapListener(scope_.bindOr(true, [this, gender](const engine::TapEvent&) {
      press(gender);
      return true;
    }));
  };
  side(boy_, "m", x);
  // Frames are 50 wide and 62 apart, which leaves 12 between them.
  side(girl_, "f", x + 62);
  // A form that already holds "m" or "f" counts as chosen, so the other frame starts out white and
  // not see-through.
  everChosen_ = form_.gender == "m" || form_.gender == "f";
  paint();
}

// Works on the form first and repaints afterwards, as paint() takes its picture of the choice from
// form_.gender alone.
void GenderPair::press(const std::string& gender) {
  if (!active_) return;
  form_.gender = gender;
  everChosen_ = true;
  if (owner_ == FormOwner::Editor) form_.isDirty = true;
  paint();
}

// Redraws both halves from the form. With "m" the boy gets the tinted frame and the coloured
// picture, and the girl a plain frame and the pale picture; with any value but "m" or "f" both are
// pale.
void GenderPair::paint() {
  const bool boy = form_.gender == "m", girl = form_.gender == "f";
  // Before the first choice the frames are see-through; the pale pictures say "not chosen".
  const engine::Color unchosenFill = everChosen_ ? engine::Color::white() : engine::Color::rgb255(255, 255, 255, 0);
  boy_.frame->fill = boy ? rgb(224, 237, 247) : unchosenFill;
  boy_.frame->stroke = boy ? rgb(46, 76, 184) : rgb(177, 205, 229);
  boy_.picture->setPath(boy ? "images/social/boy_icon.png" : "images/social/boy_icon_disable.png");
  girl_.frame->fill = girl ? rgb(247, 224, 237) : unchosenFill;
  girl_.frame->stroke = girl ? rgb(255, 100, 100) : rgb(177, 205, 229);
  girl_.picture->setPath(girl ? "images/social/girl_icon.png" : "images/social/girl_icon_disable.png");
}

// --- country ------------------------------------------------------------------------------

CountryButton::CountryButton(App& app, ProfileForm& form, FormOwner owner, const engine::Ref<engine::Group>& parent,
                             engine::Ref<engine::Group> listGroup, double x, double y, RP rp, Hooks hooks)
    : app_(app), form_(form), owner_(owner), listGroup_(std::move(listGroup)), hooks_(std::move(hooks)) {
  // The button has to exist before refreshLabel(), which replaces the "---" if the form's country
  // has a name.
  button_ = fieldButton(app_, parent, "countryBtn", "---", x, y, rp, scope_.bind([this] { press(); }));
  refreshLabel();
}

CountryButton::~CountryButton() { clean(); }

void CountryButton::refreshLabel() {
  const std::string name = social_overlay_util::makeCountryText(Json(form_.country));
  button_->setLabel(name.empty() ? "---" : name);
}

void CountryButton::press() {
  // One list at a time, whoever owns it.
  if (!active_ || list_) return;
  openList();
}

// Builds the list anew at each opening, from the country the form holds at that moment.
// closeList() is its counterpart: it compares with countryAtOpen_, sets active_ again and calls
// the closing hook.
void CountryButton::openList() {
  SocialOverlayUtil u(app_);
  countryAtOpen_ = form_.country;
  if (owner_ == FormOwner::Registration) active_ = false;
  if (hooks_.onListOpen) hooks_.onListOpen();

  const double width = owner_ == FormOwner::Registration ? 296 : 260, height = 300;
  // The box is centred on x 160, y 315. The registration's 296 gives a left edge at 12, the
  // editor's 260 one at 30, and the top is at 165 for both.
  const double cx = 160, cy = 315, left = cx - width / 2, top = cy - height / 2;
  list_ = engine::Group::make();
  list_->id = "countryList";
  auto box = u._insertRoundedRect(list_, cx, cy, width, height, 10, 2, listBox(), engine::Color::white(), RP_C);
  // Touches on the box stay in the box.
  box->addTouchListener([](const engine::TouchEvent&) { return true; });
  box->addTapListener([](const engine::TapEvent&) { return true; });
  u._insertText(list_, "COUNTRY", cx, top + 22, u.fonts().main, 28, listTitle(), RP_C);

  DisplayUtil::ScrollViewOptions sv;
  sv.left = left + 10;
  sv.top = top + 40;
  sv.width = width - 20;
  // The scroll area begins 40 below the top of the 300 high box, under the title, and ends 4 above
  // its bottom edge.
  sv.height = 256;
  sv.bgColor = listBox();
  auto scroll = u._makeScrollView(sv);
  scroll->id = "countryScroll";
  list_->insert(scroll);
  const std::string current = social_overlay_util::makeCountryText(Json(form_.country));
  const auto names = util::getShortlistSortedByCountry(config::defaultCountryCode(app_.config()));
  // Entries of an earlier list must not stay here, since pick() recolours and searches all of
  // them.
  entries_.clear();
  double y = 4;
  for (const std::string& name : names) {
    auto t = u._insertText(scroll->content(), name, (width - 20) / 2, y, u.fonts().main, 20,
                           name == current ? selectedEntry() : unselectedEntry(), RP_TC);
    t->id = "country_" + name;
    // At the first contact, as a finger would choose.
    t->addTouchListener(scope_.bindOr(false, [this, name](const engine::TouchEvent& e) {
      if (e.phase == engine::TouchPhase::Began) pick(name);
      return false;  // the scroll view may still take a drag
    }));
    entries_.push_back(t);
    // Rows are 21 apart from 4 on, so three names sit at 4, 25 and 46. y then stands at 67, and
    // the content height becomes 75 with the 8 below the last row.
    y += 21;
  }
  scroll->setContentHeight(y + 8);
  // The old mark belonged to the previous list, so a new one is made for this list. If no entry
  // carries the current country's name, there is no mark until the first pick.
  chosenMark_.reset();
  for (auto& t : entries_)
    if (t->text() == current) markChosenEntry(chosenMark_, t);

  u._insertUIBtnNonText(list_, "images/social/btn_close_purple.png", "images/social/btn_close_purple.png", 30, 30,
                        scope_.bind([this] { closeList(); }), "countryListClose", left + width + 4, top - 4, RP_TR);
  listGroup_->insert(list_);
}

// Writes the choice into the form at once but leaves the list open, so the player can pick again.
// It returns false and changes nothing when no list is open or the name has no country code.
bool CountryButton::pick(const std::string& name) {
  if (!list_) return false;
  auto code = util::getCountryCode(name);
  if (!code) return false;
  // Stays empty if the name is not among the entries; markChosenEntry then hides the mark,
  // although the form still takes the country.
  engine::Ref<engine::Text> chosen;
  for (auto& t : entries_) {
    t->color = t->text() == name ? selectedEntry() : unselectedEntry();
    if (t->text() == name) chosen = t;
  }
  markChosenEntry(chosenMark_, chosen);
  form_.country = *code;
  refreshLabel();
  return true;
}

// The editor's form becomes dirty here and not in pick(), so going from one country to another and
// back to the first leaves it untouched. The hook comes last, when the list is gone and the button
// works again.
void CountryButton::closeList() {
  if (!list_) return;
  list_->removeSelf();
  list_.reset();
  entries_.clear();
  if (owner_ == FormOwner::Editor && form_.country != countryAtOpen_) form_.isDirty = true;
  active_ = true;
  if (hooks_.onListClose) hooks_.onListClose();
}

// Takes an open list down without closeList(): the hook is not called and the form is not marked
// as dirty, as the whole control is going away.
void CountryButton::clean() {
  scope_.reset();
  if (list_) list_->removeSelf();
  list_.reset();
  if (button_) button_->removeSelf();
}

// Moves one mark from entry to entry. The caller owns it through the reference, which is filled at
// the first entry that has a parent. An empty entry hides an existing mark, and an entry without a
// parent leaves all as it was.
void markChosenEntry(engine::Ref<engine::RoundedRect>& mark, const engine::Ref<engine::Text>& entry) {
  constexpr double kPadX = 10, kHeight = 22;
  if (!entry) {
    if (mark) mark->isVisible = false;
    return;
  }
  auto parent = entry->parent();
  if (!parent) return;
  if (!mark) {
    // The width of 10 is a placeholder; setSize below fits the mark to the entry before it is
    // shown.
    mark = engine::RoundedRect::make(10, kHeight, kHeight / 2);
    mark->fill = engine::Color::white();
    mark->stroke = selectedEntry();
    mark->strokeWidth = 1.5;
    mark->id = "chosenEntryMark";
  }
  // Just behind the chosen entry: above the list's own box, below that entry's letters.
  mark->removeSelf();
  // Looked up after the mark has been removed, because the removal shifts what lies above it. With
  // the mark at 2 and the entry at 5, the entry drops to 4, and inserting the mark at 4 pushes the
  // entry back to 5, right above it.
  const int at = parent->indexOf(*entry);
  parent->insert(static_cast<size_t>(at < 0 ? 0 : at), mark);
  const engine::Bounds b = entry->localBounds();
  const engine::Affine t = entry->localTransform();
  // The corners are taken into the parent's coordinates, where the mark lives. A text from x 100
  // to 160 gets a mark 80 wide, 10 more on each side, centred on 130. Two opposite corners are
  // enough as long as the entry is not rotated.
  const engine::Point topLeft = t.apply(engine::Point{b.xMin, b.yMin});
  const engine::Point bottomRight = t.apply(engine::Point{b.xMax, b.yMax});
  mark->setSize(bottomRight.x - topLeft.x + 2 * kPadX, kHeight);
  mark->placeAt(RP_C, (topLeft.x + bottomRight.x) / 2, (topLeft.y + bottomRight.y) / 2);
  mark->isVisible = true;
}

// --- avatar and background ----------------------------------------------------------------

AvatarCarousel::Layout AvatarCarousel::layoutFor(FormOwner owner) {
  // The defaults of Layout serve the registration; the editor replaces the values below, and
  // without the panel it shows a bare square behind the picture.
  Layout l;
  if (owner == FormOwner::Editor) {
    l.pictureTop = 137;
    l.arrowInset = 45;
    l.arrowY = 217;
    l.swatchGap = 20;
    l.panel = false;
  }
  return l;
}

AvatarCarousel::AvatarCarousel(App& app, ProfileForm& form, FormOwner owner, const engine::Ref<engine::Group>& parent,
                               std::function<void(int)> onBackground)
    : app_(app), form_(form), layout_(layoutFor(owner)), onBackground_(std::move(onBackground)), tweens_(app.tweens()) {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W();
  group_ = engine::Group::make();
  group_->id = "avatarCarousel";
  // The wrapped numbers go back into the form, so a form that came with 0 holds 10 from here on,
  // even if the player touches nothing.
  form_.iImage = wrapAvatarNumber(form_.iImage);
  form_.iBackground = wrapAvatarNumber(form_.iBackground);
  if (layout_.panel)
    background_ = u._insertRoundedRect(group_, W / 2, layout_.pictureTop - 4, 280, 190, 12, 2,
                                       paletteColour(form_.iBackground), rgb(160, 220, 246), RP_TC);
  else
    background_ = u._insertRect(group_, W / 2, layout_.pictureTop, 160, 160, 0, paletteColour(form_.iBackground),
                                paletteColour(form_.iBackground), RP_TC);
  background_->id = "avatarBackground";

  pictures_ = engine::Group::make();
  pictures_->id = "avatarPictures";
  group_->insert(pictures_);
  // Limits the pictures to a 160 by 160 window in the middle, so one that slides is seen only
  // while it crosses it. The background and the arrows are outside this group and are not cut.
  pictures_->setMask("images/avatars/mask.png", {W / 2 - 80, layout_.pictureTop, W / 2 + 80, layout_.pictureTop + 160});
  drawImage();

  auto arrow = [&](const std::string& id, double x, std::function<void()> fn) {
    return u._insertUIBtnNonText(group_, "images/social/arrow.png", "images/social/arrow.png", 47, 35, std::move(fn),
                                 id, x, layout_.arrowY, RP_C);
  };
  leftBtn_ = arrow("avatarLeft", layout_.arrowInset, scope_.bind([this] { left(); }));
  rightBtn_ = arrow("avatarRight", W - layout_.arrowInset, scope_.bind([this] { right(); }));
  // Both arrows use the same image, turned round for the right side.
  rightBtn_->rotation = 180;

  swatches_ = u.drawBackgroundSwitcher(group_, pictureBottom() + layout_.swatchGap,
                                       scope_.bind([this](int n) { setBackground(n); }));
  // The chosen swatch is marked by a dot, so that the choice does not rest on its colour alone.
  swatchMark_ = u._insertRoundedRect(group_, 0, 0, kSwatchMarkSize, kSwatchMarkSize, kSwatchMarkSize / 2, 2,
                                     rgb(46, 76, 184), engine::Color::white(), RP_C);
  swatchMark_->id = "swatchMark";
  // The mark was created at 0, 0 and needs the swatches in place, as its position is read from the
  // chosen one.
  placeSwatchMark();
  parent->insert(group_);
}

// Swatches are found by their number as text, so background 7 looks for the id "7". If there is
// none, the mark stays where it was.
void AvatarCarousel::placeSwatchMark() {
  if (!swatches_ || !swatchMark_) return;
  auto swatch = engine::findById(swatches_, std::to_string(form_.iBackground));
  if (!swatch) return;
  const engine::Bounds b = swatch->localBounds();
  const engine::Point centre =
      swatch->localTransform().apply(engine::Point{(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2});
  swatchMark_->placeAt(RP_C, centre.x, centre.y);
}

AvatarCarousel::~AvatarCarousel() { clean(); }

engine::Ref<engine::Image> AvatarCarousel::makePicture(int n, double centreX) {
  auto image = engine::Image::make(social_overlay_util::_makeAvatarPath(n, "c"), 160, 160);
  image->placeAt(RP_TC, centreX, layout_.pictureTop);
  image->id = "avatarImage";
  pictures_->insert(image);
  return image;
}

// Puts the form's picture in the middle without a slide.
void AvatarCarousel::drawImage() {
  if (image_) image_->removeSelf();
  image_ = makePicture(form_.iImage, app_.displayUtil().W() / 2);
}

void AvatarCarousel::right() { slide(+1); }

void AvatarCarousel::left() {
  if (!image_) return;
  slide(-1);
}

// The form's number changes before the movement starts, so quick presses each count and the form
// is right even in the middle of a slide.
void AvatarCarousel::slide(int step) {
  const double W = app_.displayUtil().W();
  form_.iImage = wrapAvatarNumber(form_.iImage + step);
  // The old picture leaves on the side the arrow points away from; the new one comes in from
  // the other side. A press during a slide starts the next one at once.
  if (image_) {
    // Weak, so that the waiting callback does not hold on to a picture that has been removed by
    // other means.
    std::weak_ptr<engine::DisplayObject> old = image_;
    // Renamed so that the id "avatarImage" belongs to the current picture alone while two are on
    // screen.
    image_->id = "avatarImageLeaving";
    tweens_.to(image_, {.x = step > 0 ? -100.0 : W + 68, .onComplete = [old] {
                          if (auto o = old.lock()) o->removeSelf();
                        }});
  }
  // Both starting points lie outside the mask. With W at 320, a step to the right starts the
  // centre at 388 and so the left edge at 308, while the window ends at 240.
  image_ = makePicture(form_.iImage, step > 0 ? W + 68 : -100);
  image_->setReferencePoint(RP_TC);
  tweens_.to(image_, {.x = W / 2});
}

void AvatarCarousel::setBackground(int n) {
  form_.iBackground = wrapAvatarNumber(n);
  background_->fill = paletteColour(form_.iBackground);
  // Without the panel the outline has the fill's colour and must follow it, or the old colour
  // would remain as a frame. The panel keeps its own light border.
  if (!layout_.panel) background_->stroke = background_->fill;
  placeSwatchMark();
  if (onBackground_) onBackground_(form_.iBackground);
}

// Stops the slides and removes the arrows. The pictures, the background and the swatches stay in
// the parent's group, and the swatches no longer reach setBackground, as their handler is bound to
// the ended scope.
void AvatarCarousel::clean() {
  scope_.reset();
  tweens_.cancelAll();
  if (leftBtn_) leftBtn_->removeSelf();
  if (rightBtn_) rightBtn_->removeSelf();
  leftBtn_.reset();
  rightBtn_.reset();
}

}  // namespace quarrimo
