/*
 * Runs the profile editor: three tabs of controls and the requests that save what they change.
 * build() fills gaps in the profile, makes all the tabs and then selects the first. Birthday,
 * gender, country and avatar controls share one form, while the facts are written straight into
 * the profile. Changes other than the password take effect at once; send() passes them on, and a
 * refusal runs the caller's undo. The native text fields lie outside the display groups, so each
 * change of tab or visibility must show or hide them too. clean() ends the scope first, which
 * silences callbacks bound through it.
 */
#include "src/account/profileEditor.hpp"

#include <algorithm>
#include <cctype>

#include "src/account/accountKit.hpp"
#include "src/account/deleteAccountPanel.hpp"
#include "src/app/app.hpp"
#include "src/app/configValues.hpp"
#include "src/app/util.hpp"
#include "src/social/socialComm.hpp"
#include "src/social/socialModel.hpp"
#include "src/socialui/overlayUtil.hpp"
#include "src/socialui/overlayValues.hpp"
#include "src/socialui/socialuiConstants.hpp"

namespace quarrimo {

namespace {

// The same keys index metaFields, lastSent_ and funBtns_. build() makes sure that each has a
// string in metaFields, and buildMyInfo() relies on that when it reads them.
constexpr const char* kFactKeys[4] = {"mo", "co", "fo", "mu"};
constexpr double kAreaTop = EditUserOverlay::kTop + 36;
// The "More" tab's boxes in its scrolling content: the e-mail, the password change and (for a
// named account) "Delete my account", all within the area without scrolling.
constexpr double kMoreHeight = 356;
constexpr double kEmailBoxTop = 8, kEmailBoxHeight = 88;
constexpr double kPassBoxTop = kEmailBoxTop + kEmailBoxHeight + 8, kPassBoxHeight = 188, kPassRowGap = 36;
// The password box starts at 8 + 88 + 8 = 104 and this one at 104 + 188 + 8 = 300. It ends at 350,
// within the 356 of kMoreHeight; a taller box above has to keep that sum in bounds.
constexpr double kDeleteBoxTop = kPassBoxTop + kPassBoxHeight + 8, kDeleteBoxHeight = 50;
// While a password is typed, the password box moves to the area's top, above the keyboard.
constexpr double kFieldRaise = kPassBoxTop - 5;

engine::Color headline() { return rgb(46, 76, 184); }
engine::Color listBox() { return rgb(224, 214, 247); }
engine::Color listTitle() { return rgb(138, 43, 226); }
engine::Color selectedEntry() { return rgb(46, 76, 184); }
engine::Color unselectedEntry() { return rgb(150, 150, 150); }

using util::field;

std::string upper(std::string s) {
  // toupper() accepts only EOF or a value that fits an unsigned char. Without the inner cast a
  // byte above 127 could arrive as a negative number, which is undefined behaviour.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Something@something.something, without blanks: enough to catch a slip of the finger.
bool looksLikeEmail(const std::string& s) {
  if (s.find_first_of(" \t\r\n") != std::string::npos) return false;
  const auto at = s.find('@');
  // Exactly one @ gets through, and it may not be the first character.
  if (at == std::string::npos || at == 0 || s.find('@', at + 1) != std::string::npos) return false;
  const std::string domain = s.substr(at + 1);
  const auto dot = domain.rfind('.');
  // The last dot needs text on both sides. For the domain "b.c" the dot is at 1 and 2 < 3 holds;
  // "b." fails because 2 < 2 does not, and ".c" fails because its dot is at 0.
  return dot != std::string::npos && dot > 0 && dot + 1 < domain.size();
}

}  // namespace

std::unique_ptr<EditUserOverlay> EditUserOverlay::make(App& app, const engine::Ref<engine::Group>& parent,
                                                       Params params) {
  std::unique_ptr<EditUserOverlay> editor(new EditUserOverlay(app, std::move(params)));
  editor->build(parent);
  return editor;
}

EditUserOverlay::EditUserOverlay(App& app, Params params)
    : app_(app), params_(std::move(params)), tweens_(app.tweens()) {}

EditUserOverlay::~EditUserOverlay() {
  // clean() leaves group_ in its parent, so the destructor takes it out afterwards.
  clean();
  if (group_) group_->removeSelf();
}

// The model's own profile is used whenever there is a model, and localProfile_ stands in
// otherwise. Callbacks call this again instead of keeping the reference, since the answer can
// change between a request and its reply.
Json& EditUserOverlay::profile() {
  if (auto m = app_.socialModel().mySocialData()) return m->my_profile;
  return localProfile_;
}

void EditUserOverlay::build(const engine::Ref<engine::Group>& parent) {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W();
  Json& p = profile();
  if (!p.contains("metaFields")) {
    // The facts can come as a JSON string or as an object, from the profile or else from the
    // settings. Parsing is told not to throw: broken text gives a value that is no object, and the
    // facts then start out empty.
    Json meta = p.value("meta", app_.settings().getValue("meta"));
    Json decoded = meta.is_string() ? Json::parse(meta.get<std::string>(), nullptr, false) : meta;
    p["metaFields"] = decoded.is_object() ? decoded : Json::object();
  }
  for (const char* k : kFactKeys) {
    // A missing or non-string fact becomes "None", so later reads can count on a string. lastSent_
    // starts with the same value, because closeFactList() sends a fact only when it differs from
    // lastSent_.
    if (!p["metaFields"].contains(k) || !p["metaFields"][k].is_string()) p["metaFields"][k] = "None";
    lastSent_[k] = p["metaFields"][k].get<std::string>();
  }
  const Json& g = field(p, "gender");
  form_.gender = g.is_string() ? g.get<std::string>() : "";
  const Json& c = field(p, "country");
  form_.country = c.is_string() ? upper(c.get<std::string>()) : "";
  auto id = MySocialData::idNumber(field(p, "avatar_id"));
  // Pictures run from 1 to 10. An id that is missing or outside that range, such as 0 or 14, falls
  // back to 1; the background below follows the same rule.
  form_.iImage = id && *id >= 1 && *id <= 10 ? static_cast<int>(*id) : 1;
  auto bg = MySocialData::idNumber(field(p, "background_id"));
  form_.iBackground = bg && *bg >= 1 && *bg <= 10 ? static_cast<int>(*bg) : 1;

  group_ = engine::Group::make();
  group_->id = "edit_user_overlay";
  auto back = u._insertTouchRect(group_, 0, kTop, W, app_.displayUtil().H() - kTop);
  // A touch that starts on the background (not on a field, which lies above) puts the keyboard away.
  back->addTouchListener(scope_.bindOr(true, [this](const engine::TouchEvent& e) {
    if (e.phase == engine::TouchPhase::Began) SocialOverlayUtil(app_).dropFocus();
    return true;
  }));

  strip_ = u._insertImageRect(group_, "images/social/tab2a.png", W / 2 - 20, kTop, 220, 30, RP_TC);
  struct TabLabel {
    const char* text;
    Tab tab;
  };
  // The strip is 220 wide around W / 2 - 20, so its left edge is W / 2 - 130. Three areas of 73
  // cover 219 of it, and each label is centred 36 into its own area.
  const double stripLeft = W / 2 - 130;
  int i = 0;
  for (const TabLabel t :
       {TabLabel{"My Info", Tab::MyInfo}, TabLabel{"My Avatar", Tab::MyAvatar}, TabLabel{"More", Tab::More}}) {
    auto label = u._insertText(group_, t.text, stripLeft + 36 + i * 73, kTop + 15, u.fonts().main, 14,
                               engine::Color::white(), RP_C);
    label->id = std::string("editTab_") + t.text;
    // White letters on the light orange of the chosen tab need an edge to be read.
    label->outlineWidth = 1;
    label->outlineColor = rgb(20, 40, 110);
    // The order of these labels matters: selectTab() finds them by index, 0 for My Info, 1 for My
    // Avatar and 2 for More.
    tabLabels_.push_back(label);
    // The whole third of the strip takes the tap, not only the letters.
    auto area = u._insertTouchRect(group_, stripLeft + i * 73, kTop, 73, 30);
    area->id = std::string("editTabArea_") + t.text;
    area->addTapListener(scope_.bindOr(true, [this, tab = t.tab](const engine::TapEvent&) {
      selectTab(tab);
      return true;
    }));
    ++i;
  }
  // The chosen tab is also marked by a bar under its label, not by its colour alone.
  tabMark_ = u._insertRect(group_, 0, kTop + 25, 10, 2, 0, engine::Color::white(), engine::Color::white());
  tabMark_->id = "editTabMark";
  buttons_.push_back(u._insertUIBtnNonText(group_, "images/social/btn_close_purple.png",
                                           "images/social/btn_close_purple.png", 30, 30,
                                           scope_.bind([this] { touchCancelBtn(); }), "editClose", W - 8, kTop, RP_TR));

  buildMyInfo();
  buildMyAvatar();
  buildMore();
  if (parent) parent->insert(group_);
  // Selecting comes last, because it needs the three tab groups, the strip image, the labels and
  // the native fields to exist.
  selectTab(Tab::MyInfo);
}

void EditUserOverlay::buildMyInfo() {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W(), H = app_.displayUtil().H();
  moreOverlay_ = engine::Group::make();
  moreOverlay_->id = "editMyInfo";
  group_->insert(moreOverlay_);
  const auto a = moreOverlay_;
  const std::string font = u.fonts().main;
  u._insertRoundedRect(a, W / 2, kAreaTop, W - 8, H - kAreaTop - 4, 12, 1, account::panelColor(), account::borderBlue(),
                       RP_TC);
  auto label = [&](const std::string& text, double y) { u._insertText(a, text, 16, y, font, 16, headline(), RP_CL); };
  const double y0 = kAreaTop + 24;
  label("BIRTHDAY:", y0);
  label("GENDER:", y0 + 52);
  label("COUNTRY:", y0 + 104);
  // Birthday, gender and country get the same form_ that saveUnsavedChanges() reads later, so this
  // class does not copy values out of the widgets. The two buttons also get group_, which covers
  // more than this tab.
  birthday_ = std::make_unique<BirthdayButton>(app_, form_, FormOwner::Editor, a, group_, 140, y0, RP_CL,
                                               social_overlay_util::parseBirthDateStr(field(profile(), "birthdate")));
  gender_ = std::make_unique<GenderPair>(app_, form_, FormOwner::Editor, a, 150, y0 + 24);
  CountryButton::Hooks hooks;
  // `this` is safe: country_ is a member and calls its hooks only through its own scope.
  hooks.onListOpen = [this] { setControlsActive(false); };
  hooks.onListClose = [this] { setControlsActive(true); };
  country_ = std::make_unique<CountryButton>(app_, form_, FormOwner::Editor, a, group_, 140, y0 + 104, RP_CL,
                                             std::move(hooks));
  u._insertText(a, "WHAT I'M FEELING", W / 2, y0 + 146, font, 24, headline(), RP_C);

  for (int i = 0; i < 4; ++i) {
    const std::string key = kFactKeys[i];
    // A key without an entry in the content lists still gets a row, labelled with the key itself,
    // but openFactList() will not open a list for it.
    const ProfileField* f = app_.contentLists().profileField(key);
    const double y = y0 + 186 + i * 38;
    label(upper(f ? f->title : key) + ":", y);
    const std::string value = profile()["metaFields"][key].get<std::string>();
    SocialOverlayUtil::WidgetBtn b;
    b.id = "fact_" + key;
    // An empty value would leave the button without a label, so dashes stand in for it. The
    // profile keeps the empty string.
    b.text = value.empty() ? "---" : value;
    b.defaultSrc = b.overSrc = "images/social/btn_addeditdone2.png";
    b.defaultX = 120;
    b.defaultY = 30;
    b.font = font;
    b.size = 16;
    b.textColor = engine::Color::black();
    // The key is captured by value, since the loop's own string is gone by the time of a tap.
    b.onRelease = scope_.bind([this, key] { openFactList(key); });
    auto button = u._insertWidgetBtn(a, b, W - 16, y, RP_CR);
    funBtns_[key] = button;
  }
}

void EditUserOverlay::buildMyAvatar() {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W(), H = app_.displayUtil().H();
  avtrOverlay_ = engine::Group::make();
  avtrOverlay_->id = "editMyAvatar";
  group_->insert(avtrOverlay_);
  u._insertRoundedRect(avtrOverlay_, W / 2, kAreaTop, W - 8, H - kAreaTop - 4, 12, 1, account::panelColor(),
                       account::borderBlue(), RP_TC);
  carousel_ = std::make_unique<AvatarCarousel>(app_, form_, FormOwner::Editor, avtrOverlay_);
  // The buttons' centre lies 20 + 84 + 24 = 128 below the picture.
  const double y = carousel_->pictureBottom() + 20 + 2 * 42 + 24;
  auto green = account::colorButton(app_, avtrOverlay_, "green", "editChoose", "Choose", 106, 33, 16, W / 2 - 60, y,
                                    RP_C, scope_.bind([this](const engine::ButtonEvent&) {
                                      // The callback is copied before the call, because it may
                                      // destroy this editor and params_ with it. Nothing after the
                                      // call may touch a member; Cancel below works the same way.
                                      auto fn = params_.onSave;
                                      if (fn) fn();
                                    }));
  auto red = account::colorButton(app_, avtrOverlay_, "red", "editCancel", "Cancel", 106, 33, 16, W / 2 + 60, y, RP_C,
                                  scope_.bind([this](const engine::ButtonEvent&) {
                                    auto fn = params_.onCancel;
                                    if (fn) fn();
                                  }));
  buttons_.push_back(green);
  buttons_.push_back(red);
}

// Builds two layers that must stay in step: boxes, labels and buttons live in the scroll view's
// content and count from its top, while the native fields count from the top of the screen. A new
// field therefore needs kAreaTop added, which fieldAt() does, and a place in the lists of fields
// in raiseFields(), showNative(), hideNative() and clean().
void EditUserOverlay::buildMore() {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W();
  acctOverlay_ = engine::Group::make();
  acctOverlay_->id = "editMore";
  group_->insert(acctOverlay_);
  DisplayUtil::ScrollViewOptions sv;
  sv.left = 4;
  sv.top = kAreaTop;
  sv.width = W - 8;
  sv.height = kMoreHeight;
  sv.bgColor = account::panelColor();
  moreScroll_ = u._makeScrollView(sv);
  acctOverlay_->insert(moreScroll_);
  const auto c = moreScroll_->content();
  const std::string font = u.fonts().main;

  u._insertRoundedRect(c, (W - 8) / 2, kEmailBoxTop, W - 24, kEmailBoxHeight, 10, 1, engine::Color::white(),
                       account::borderBlue(), RP_TC);
  u._insertText(c, "Add parent's email address", (W - 8) / 2, kEmailBoxTop + 18, font, 17, headline(), RP_C);
  auto fieldAt = [&](const std::string& id, double contentY, double x, double w, bool secure, bool email,
                     const std::string& text) {
    SocialOverlayUtil::TextFieldOptions f;
    f.id = id;
    f.text = text;
    f.x = x;
    f.y = kAreaTop + contentY;
    f.width = w;
    f.height = 28;
    f.size = 16;
    f.secure = secure;
    if (email) f.inputType = "email";
    // Fields start hidden, since the editor opens on another tab; showNative() brings them out.
    f.visible = false;
    auto t = u._insertNativeTextField(f);
    // The resting position is kept for raiseFields(), which computes each place from it instead of
    // adding up moves.
    fieldTops_[t.get()] = t->y;
    return t;
  };
  // The profile's address wins if it is a string, otherwise the settings' value is tried. If
  // neither is a string, the field starts empty.
  const Json& email = field(profile(), "email").is_string() ? profile()["email"] : app_.settings().getValue("email");
  nativeTextField_AddEmail_ =
      fieldAt("editEmail", kEmailBoxTop + 36, 20, 200, false, true, email.is_string() ? email.get<std::string>() : "");
  nativeTextField_AddEmail_->setListener(u.dropFocusOnSubmit());
  auto b = SocialOverlayUtil::addEditDoneBtn("editEmailBtn", "add", font, 16);
  b.onRelease = scope_.bind([this] { _addEmail(); });
  // The field runs from kEmailBoxTop + 36 over a height of 28, so its middle is at + 50, where the
  // button is centred.
  emailBtn_ = u._insertWidgetBtn(c, b, W - 24, kEmailBoxTop + 50, RP_CR);
  refreshEmailButton();

  u._insertRoundedRect(c, (W - 8) / 2, kPassBoxTop, W - 24, kPassBoxHeight, 10, 1, engine::Color::white(),
                       account::borderBlue(), RP_TC);
  u._insertText(c, "Change Password", (W - 8) / 2, kPassBoxTop + 20, font, 17, headline(), RP_C);
  // The three rows start at 146, 182 and 218 in the content. Each label sits 14 lower, at the
  // middle of its field of height 28.
  double y = kPassBoxTop + 42;
  // Pointers to the members let one loop create the fields and store each in its own member.
  std::vector<engine::Ref<engine::TextField>*> fields = {&nativeTextField_OldPass_, &nativeTextField_NewPass_,
                                                         &nativeTextField_ConfirmPass_};
  const char* labels[3] = {"Old", "New", "Confirm"};
  const char* ids[3] = {"editOldPass", "editNewPass", "editConfirmPass"};
  for (int i = 0; i < 3; ++i) {
    u._insertText(c, labels[i], 20, y + 14, font, 16, headline(), RP_CL);
    *fields[i] = fieldAt(ids[i], y, 110, 180, true, false, "");
    (*fields[i])->setListener(scope_.bind([this](const engine::TextField::Event& e) {
      using P = engine::TextField::Phase;
      // Typing raises the whole tab, and submitting or leaving the field lowers it. If the blur
      // below brings a further event, that does no harm, since raiseFields() ignores a state it
      // already has.
      if (e.phase == P::Began) raiseFields(true);
      if (e.phase == P::Submitted || e.phase == P::Ended) {
        if (e.target && e.target->hasFocus()) e.target->blur();
        raiseFields(false);
      }
    }));
    y += kPassRowGap;
  }
  // After the loop y is one row too far, at 254. Taking the gap off again gives the last field's
  // top, 218, and 28 + 18 more puts the button's centre at 264, inside the box that ends at 292.
  buttons_.push_back(account::colorButton(
      app_, c, "red", "editChangePass", "Change", 106, 33, 16, (W - 8) / 2, y - kPassRowGap + 28 + 18, RP_C,
      scope_.bind([this](const engine::ButtonEvent&) { onChangePasswordBtnClicked(); })));

  // A guest has no password of its own to confirm with, and the server lets unused guests expire.
  if (app_.settings().getValue("user_status") != "NAMED") return;
  // The return above ends the method for everyone but a NAMED account, so controls meant for all
  // players have to be built before it.
  u._insertRoundedRect(c, (W - 8) / 2, kDeleteBoxTop, W - 24, kDeleteBoxHeight, 10, 1, engine::Color::white(),
                       account::borderBlue(), RP_TC);
  buttons_.push_back(account::colorButton(app_, c, "red", "editDeleteAccount", "Delete my account", 190, 33, 16,
                                          (W - 8) / 2, kDeleteBoxTop + kDeleteBoxHeight / 2, RP_C,
                                          scope_.bind([this](const engine::ButtonEvent&) { openDeletePanel(); })));
}

void EditUserOverlay::openDeletePanel() {
  if (deletePanel_) return;
  // This has to run before deletePanel_ is set and also lowers a raised tab, so the panel opens
  // over content at its resting place.
  hideNative();  // the tab's own fields lie in the native layer, above the panel
  DeleteAccountPanel::Options o;
  o.top = kAreaTop;
  o.height = kMoreHeight;
  // The panel, owned by this editor, calls it from its own button: close it once that returns.
  o.onClose = [this] { app_.timers().after(0, scope_.bind([this] { closeDeletePanel(); })); };
  deletePanel_ = DeleteAccountPanel::make(app_, acctOverlay_, std::move(o));
  // The editor may be hidden or on another tab by now; the panel's native parts then wait for the
  // next showNative(), which goes to the panel while it exists.
  if (isShown() && tab_ == Tab::More) deletePanel_->showNative();
}

void EditUserOverlay::closeDeletePanel() {
  if (!deletePanel_) return;
  // The panel must be gone before showNative() is called: as long as deletePanel_ is set, that
  // method shows the panel's fields and not the tab's own.
  deletePanel_.reset();
  if (isShown() && tab_ == Tab::More) showNative();
}

void EditUserOverlay::refreshEmailButton() {
  // The label follows the settings and not the text in the field, so callers have to store the
  // address before they call this.
  const Json& email = app_.settings().getValue("email");
  emailBtn_->setLabel(email.is_string() && !email.get<std::string>().empty() ? "edit" : "add");
}

void EditUserOverlay::raiseFields(bool raised) {
  // The content below is moved by a difference, so a second raise without this test would shift it
  // by another 99. The fields are set from their resting places: the old password's field goes
  // from 146 below kAreaTop to 47.
  if (raised == fieldsRaised_) return;
  fieldsRaised_ = raised;
  moreScroll_->content()->y += raised ? -kFieldRaise : kFieldRaise;
  for (auto* f : {&nativeTextField_AddEmail_, &nativeTextField_OldPass_, &nativeTextField_NewPass_,
                  &nativeTextField_ConfirmPass_})
    if (*f) (*f)->y = fieldTops_[f->get()] - (raised ? kFieldRaise : 0);
  // The e-mail field would stand over the tab strip: out of sight while raised.
  if (nativeTextField_AddEmail_ && tab_ == Tab::More) nativeTextField_AddEmail_->isVisible = !raised;
}

// --- showing ------------------------------------------------------------------------------

void EditUserOverlay::selectTab(Tab tab) {
  // tab_ is set before anything else, because hideNative() at the end reaches raiseFields(), which
  // reads it.
  tab_ = tab;
  moreOverlay_->isVisible = tab == Tab::MyInfo;
  avtrOverlay_->isVisible = tab == Tab::MyAvatar;
  acctOverlay_->isVisible = tab == Tab::More;
  strip_->setPath(tab == Tab::MyInfo     ? "images/social/tab2a.png"
                  : tab == Tab::MyAvatar ? "images/social/tab2b.png"
                                         : "images/social/tab2c.png");
  const size_t index = tab == Tab::MyInfo ? 0 : tab == Tab::MyAvatar ? 1 : 2;
  if (tabMark_ && index < tabLabels_.size()) {
    const auto& label = tabLabels_[index];
    // The bar takes the width of the label's text, so it has to be sized again for each tab before
    // it is centred under the label.
    tabMark_->setSize(label->width(), 2);
    tabMark_->placeAt(RP_TC, label->x, kTop + 24);
  }
  // The group can be hidden while a tab is chosen. The native fields must then stay hidden, and
  // show() brings them out later if More is still the tab.
  if (tab == Tab::More && isShown())
    showNative();
  else
    hideNative();
}

void EditUserOverlay::show() {
  group_->isVisible = true;
  if (tab_ == Tab::More) showNative();
}

void EditUserOverlay::hide() {
  group_->isVisible = false;
  hideNative();
}

bool EditUserOverlay::isShown() const { return group_ && group_->isVisible; }

void EditUserOverlay::showNative() {
  // An open panel covers the tab, so only its native parts may appear; the tab's own fields would
  // lie above it.
  if (deletePanel_) return deletePanel_->showNative();
  for (auto* f : {&nativeTextField_AddEmail_, &nativeTextField_OldPass_, &nativeTextField_NewPass_,
                  &nativeTextField_ConfirmPass_})
    if (*f) (*f)->show();
  // The loop has just shown all four fields, but a raised tab has no room for the e-mail field.
  if (fieldsRaised_ && nativeTextField_AddEmail_) nativeTextField_AddEmail_->isVisible = false;
}

void EditUserOverlay::hideNative() {
  // Lowering comes first because it can make the e-mail field visible again; the loop below then
  // hides it with the others.
  raiseFields(false);
  if (deletePanel_) deletePanel_->hideNative();
  for (auto* f : {&nativeTextField_AddEmail_, &nativeTextField_OldPass_, &nativeTextField_NewPass_,
                  &nativeTextField_ConfirmPass_})
    if (*f) (*f)->hide();
}

// Can be called before the destructor does so again: the fields and widgets are left empty and the
// loops skip them. The scope ends first, so removing a control cannot start a callback into a
// half-cleaned editor. The group itself stays until the destructor.
void EditUserOverlay::clean() {
  scope_.reset();
  deletePanel_.reset();
  // A fact list may still be growing or shrinking; its tweens stop before the objects go.
  tweens_.cancelAll();
  for (auto* f : {&nativeTextField_AddEmail_, &nativeTextField_OldPass_, &nativeTextField_NewPass_,
                  &nativeTextField_ConfirmPass_}) {
    if (*f) (*f)->remove();
    f->reset();
  }
  for (auto& b : buttons_)
    if (b) b->removeSelf();
  buttons_.clear();
  for (auto& [k, b] : funBtns_)
    if (b) b->removeSelf();
  funBtns_.clear();
  if (emailBtn_) emailBtn_->removeSelf();
  birthday_.reset();
  gender_.reset();
  country_.reset();
  carousel_.reset();
  if (factList_) factList_->removeSelf();
  factList_.reset();
}

void EditUserOverlay::showConfirmAlert(const std::string& kind) {
  // A kind without a confirmation text shows no alert.
  const std::string text = socialui::confirmation(kind);
  if (!text.empty()) SocialOverlayUtil(app_).showAlert(text);
}

void EditUserOverlay::drawImage(const engine::Ref<engine::Group>&) {
  // The group passed in is not used: the carousel draws into its own. After clean() there is no
  // carousel and the call does nothing.
  if (carousel_) carousel_->drawImage();
}

engine::Ref<engine::Group> EditUserOverlay::avatarPictureGroup() const {
  return carousel_ ? carousel_->pictureGroup() : nullptr;
}
engine::Ref<engine::Image> EditUserOverlay::image() const { return carousel_ ? carousel_->image() : nullptr; }
engine::Ref<engine::Rect> EditUserOverlay::avBackground() const {
  return carousel_ ? carousel_->avBackground() : nullptr;
}

// --- requests -----------------------------------------------------------------------------

std::string EditUserOverlay::gatherMetaIntoJSON() {
  // Besides building the text, this writes into the profile: a missing "gp" object and a missing
  // entry for this game are added, the latter as {"h": 0}. Entries of other games stay in "gp" and
  // are sent along, so saving a fact does not drop them.
  Json& p = profile();
  Json& fields = p["metaFields"];
  if (!fields.contains("gp") || !fields["gp"].is_object()) fields["gp"] = Json::object();
  const std::string game = app_.socialComm().gameId();
  if (!fields["gp"].contains(game)) fields["gp"][game] = {{"h", 0}};
  Json meta = Json::object();
  for (const char* k : {"mo", "fo", "co", "mu"}) meta[k] = fields.value(k, "None");
  meta["gp"] = fields["gp"];
  // The facts travel as one string of JSON inside the record, the form that build() can parse
  // back.
  return meta.dump();
}

// The base of every save: callers add or replace the fields they change. Names, ids and e-mail
// come from the settings, not from form_. The stored password fills both password fields, so a
// save that is no password change names the same one twice.
Json EditUserOverlay::modifyRecord() {
  Settings& s = app_.settings();
  const Json password = s.getValue("password");
  Json r = {{"avatar_name", s.getValue("avatar_name")},
            {"avatar_id", s.getValue("avatar_id")},
            {"background_id", s.getValue("background_id")},
            {"email", s.getValue("email")},
            {"password", password},
            {"old_password", password},
            {"meta", gatherMetaIntoJSON()}};
  // Values not set in the settings are left out instead of being sent as null. erase() returns the
  // next element, so the loop steps on by itself only when it keeps one.
  for (auto it = r.begin(); it != r.end();) it = it.value().is_null() ? r.erase(it) : std::next(it);
  return r;
}

// `undo` runs only from the reply bound through scope_, so a `this` the callers put in it is safe.
void EditUserOverlay::send(Json fields, const std::string& kind, std::function<void()> undo) {
  const Json userId = app_.settings().getValue("user_id");
  // The handler keeps its own copy of the fields, because the reply comes later and a password
  // change reads the new password from them.
  app_.socialComm().modify(userId, fields, scope_.bind([this, kind, undo = std::move(undo), fields](const Json& reply) {
    Json note = {{"status", SocialOverlayUtil::statusOf(reply)}, {"kind", kind}};
    if (reply.contains("err")) note["err"] = reply["err"];
    if (SocialComm::isOk(reply)) {
      Json& p = profile();
      // The server's answer is laid over the profile key by key: keys it names are replaced, the
      // rest stay.
      if (reply.contains("data") && reply["data"].is_object())
        for (auto it = reply["data"].begin(); it != reply["data"].end(); ++it) p[it.key()] = it.value();
      if (kind == "password") {
        // Only now is the new password the one the next sign-in uses.
        p["password"] = fields["password"];
        app_.settings().setValue("password", fields["password"]);
      }
      // This save comes only with an accepted reply, after a new password has been put in the
      // settings.
      app_.settings().saveData();
      if (params_.onChangeProfileSuccessCB) params_.onChangeProfileSuccessCB(note, kind);
      return;
    }
    // Refused: what the screen and the store took at once goes back.
    if (undo) undo();
    // The undo has run by now, so a callback that reads the profile or the settings finds the
    // earlier values.
    if (params_.onChangeProfileFailureCB) params_.onChangeProfileFailureCB(note, kind);
  }));
}

// --- personal facts -----------------------------------------------------------------------

void EditUserOverlay::setControlsActive(bool on) {
  // Needs the widgets made in buildMyInfo(), as the pointers are not tested; it must not run
  // before that or after clean().
  gender_->setActive(on);
  country_->setActive(on);
  for (auto& [k, b] : funBtns_) b->setActive(on);
}

void EditUserOverlay::openFactList(const std::string& key) {
  auto it = funBtns_.find(key);
  // One list at a time: a second tap, an unknown key or a button that is switched off changes
  // nothing.
  if (factList_ || it == funBtns_.end() || !it->second->isActive()) return;
  // Looked up before openKey_ and the controls change, so a missing entry cannot leave the tab
  // switched off without a list to close.
  const ProfileField* f = app_.contentLists().profileField(key);
  if (!f) return;
  SocialOverlayUtil u(app_);
  openKey_ = key;
  setControlsActive(false);
  const double W = app_.displayUtil().W();
  // The height is 40 + 252 + 14 = 306, room for twelve rows of 21. The first row starts 44 below
  // the top and the twelfth at 44 + 231 = 275, so it ends at 296. A thirteenth would run over the
  // edge.
  const double height = 40 + 12 * 21 + 14, width = 260, cx = W / 2, cy = kAreaTop + 8 + height / 2;
  factList_ = engine::Group::make();
  factList_->id = "factList";
  // The mark belonged to the list opened before; this one needs its own.
  factMark_.reset();
  u._insertRoundedRect(factList_, cx, cy, width, height, 10, 2, listBox(), rgb(245, 240, 255), RP_C)
      ->addTouchListener([](const engine::TouchEvent&) { return true; });
  u._insertText(factList_, upper(f->title), cx, cy - height / 2 + 22, u.fonts().main, 28, listTitle(), RP_C);
  const std::string current = profile()["metaFields"].value(key, "None");
  factEntries_.clear();
  double y = cy - height / 2 + 44;
  for (const std::string& value : f->values) {
    auto t = u._insertText(factList_, value, cx, y, u.fonts().main, 20,
                           value == current ? selectedEntry() : unselectedEntry(), RP_TC);
    t->id = "factValue_" + value;
    t->addTapListener(scope_.bindOr(true, [this, value](const engine::TapEvent&) {
      chooseFact(value);
      return true;
    }));
    factEntries_.push_back(t);
    if (value == current) markChosenEntry(factMark_, t);
    y += 21;
  }
  u._insertUIBtnNonText(factList_, "images/social/btn_close_purple.png", "images/social/btn_close_purple.png", 30, 30,
                        scope_.bind([this] { closeFactList(); }), "factListClose", cx + width / 2 + 4,
                        cy - height / 2 - 4, RP_TR);
  // The centre becomes the reference point before the scale changes, so the list grows from its
  // middle.
  factList_->setReferencePoint(RP_C);
  factList_->xScale = factList_->yScale = 0.0001;
  tweens_.to(factList_, {.xScale = 1.0, .yScale = 1.0, .time = 1000, .easing = engine::easing::outElastic});
  // Inserted into the editor's group and not into the tab's, after everything else, so the list
  // lies over the tabs as well.
  group_->insert(factList_);
}

// A tap changes only the profile and the labels. Nothing is sent until closeFactList(), so trying
// three values in a row costs one request at most.
void EditUserOverlay::chooseFact(const std::string& value) {
  if (!factList_ || openKey_.empty()) return;
  engine::Ref<engine::Text> chosen;
  for (auto& t : factEntries_) {
    t->color = t->text() == value ? selectedEntry() : unselectedEntry();
    if (t->text() == value) chosen = t;
  }
  markChosenEntry(factMark_, chosen);
  profile()["metaFields"][openKey_] = value;
  funBtns_[openKey_]->setLabel(value);
}

void EditUserOverlay::closeFactList() {
  if (!factList_) return;
  auto list = factList_;
  // Emptied before the closing animation starts: a second close then does nothing, and another
  // list can open while this one shrinks. The group still holds the old list until the tween's end
  // removes it.
  factList_.reset();
  factEntries_.clear();
  // The tween's callback holds the list weakly and does not use the editor, so it neither keeps
  // the list alive nor depends on this object.
  std::weak_ptr<engine::DisplayObject> weak = list;
  tweens_.to(list,
             {.xScale = 0.0001, .yScale = 0.0001, .time = 400, .easing = engine::easing::inBack, .onComplete = [weak] {
                if (auto l = weak.lock()) l->removeSelf();
              }});
  // The key is copied first, since clearing openKey_ makes chooseFact() ignore a late tap on the
  // shrinking list.
  const std::string key = openKey_;
  openKey_.clear();
  const std::string value = profile()["metaFields"].value(key, "None");
  // Going from "None" to another value and back before closing sends nothing. The value is noted
  // as sent without waiting for the reply; if the save is refused, the undo sets lastSent_ back.
  if (value != lastSent_[key]) {
    const std::string before = lastSent_[key];
    lastSent_[key] = value;
    saveProfileMetaToServer(key, before);
    postMessageToNewsFeed(key);
  }
  setControlsActive(true);
}

void EditUserOverlay::saveProfileMetaToServer(const std::string& key, const std::string& before) {
  // The value is noted now, because the undo has to know later whether the profile still holds
  // what this request sent.
  const std::string sentValue = profile()["metaFields"].value(key, "None");
  send(modifyRecord(), key, [this, key, sentValue, before] {
    // The value shown before goes back, unless the player has chosen yet another since.
    Json& fields = profile()["metaFields"];
    if (fields.value(key, "None") != sentValue) return;
    // Say A was replaced by B and B is refused. If B still stands, A returns to the profile,
    // lastSent_ and the button, and choosing B again counts as a change and is sent. If the player
    // has moved on to C, the undo leaves all three alone.
    fields[key] = before;
    lastSent_[key] = before;
    // count() comes first because operator[] would add an empty button for a key that is not
    // there, as after clean().
    if (funBtns_.count(key)) funBtns_[key]->setLabel(before);
  });
}

void EditUserOverlay::postMessageToNewsFeed(const std::string& key) {
  // Each fact has its own switch, for example "postmessage_on_change_mo", and one that is not set
  // counts as off.
  if (!config::flag(app_.config(), "social", "postmessage_on_change_" + key, false)) return;
  const Json& value = field(profile()["metaFields"], key.c_str());
  if (!value.is_string() || value.get<std::string>().empty()) return;
  const ContentLists& lists = app_.contentLists();
  const Json name = app_.settings().getValue("avatar_name");
  auto message = lists.newsMessage(key, name.is_string() ? name.get<std::string>() : "", lists.pronounFor(form_.gender),
                                   value.get<std::string>());
  // The content lists may give no message for this fact, and then nothing is posted.
  if (!message) return;
  // This reply is not bound to scope_. It captures the log and the key but not the editor, so it
  // can arrive after the editor is gone; the log has to outlive the request.
  app_.socialComm().postNewsItem({{"message", *message}, {"game_id", app_.socialComm().gameId()}},
                                 [log = app_.services().log.get(), key](const Json& result) {
                                   if (log && !SocialComm::isOk(result))
                                     log->write("profile editor: the news item for " + key + " was refused");
                                 });
}

// --- closing, e-mail, password --------------------------------------------------------------

void EditUserOverlay::saveUnsavedChanges() {
  Settings& s = app_.settings();
  Json& p = profile();
  Json fields = modifyRecord();
  // The e-mail is sent only by _addEmail(), which checks it first.
  fields.erase("email");
  // An empty string means that nothing was chosen, so the field is left out and does not overwrite
  // a value with a blank one. The country and the birthday are treated alike.
  if (!form_.gender.empty()) fields["gender"] = form_.gender;
  if (!form_.country.empty()) fields["country"] = form_.country;
  std::optional<std::string> birthdate;
  if (form_.birthdayVal)
    birthdate = social_overlay_util::makeBirthDateStr(form_.birthdayVal->month, form_.birthdayVal->day,
                                                      form_.birthdayVal->year);
  if (birthdate) fields["birthdate"] = *birthdate;
  // Taken before the loop below overwrites the settings; afterwards the old values would be lost
  // to the undo.
  const Json before = {
      {"gender", s.getValue("gender")}, {"country", s.getValue("country")}, {"birthdate", s.getValue("birthdate")}};
  for (const char* k : {"gender", "country", "birthdate"})
    if (fields.contains(k)) {
      p[k] = fields[k];
      s.setValue(k, fields[k]);
    }
  // Cleared when the request goes out, not when it is answered, so closing again in the meantime
  // does not send the same changes twice.
  form_.isDirty = false;
  // One request carries all three values, and its kind is "birthdate" even if only the gender or
  // the country changed.
  send(std::move(fields), "birthdate", [this, before] {
    // Without this-> the name in the initializer would already mean the local variable being
    // declared.
    Json& profile = this->profile();
    for (const char* k : {"gender", "country", "birthdate"}) {
      app_.settings().setValue(k, before[k]);
      // A value that was not set before is removed from the profile, so that contains() does not
      // find a null there.
      if (before[k].is_null())
        profile.erase(k);
      else
        profile[k] = before[k];
    }
  });
}

void EditUserOverlay::touchCancelBtn() {
  // The open lists close first, which also sends a changed fact. Only then is the form tested for
  // changes and the owner told.
  if (factList_) closeFactList();
  if (country_ && country_->isListOpen()) country_->closeList();
  if (form_.isDirty) saveUnsavedChanges();
  // Leaving More hides the native fields, and it means that the next show() starts on My Info.
  if (SocialOverlayUtil(app_).platform().android && tab_ == Tab::More) selectTab(Tab::MyInfo);
  // Copied and called last, because the owner may destroy the editor from inside.
  auto onClose = params_.onClose;
  if (onClose) onClose();
}

void EditUserOverlay::_addEmail() {
  SocialOverlayUtil u(app_);
  // Blanks around the address and capital letters are removed here, and the cleaned text is what
  // gets checked, stored, sent and put back into the field.
  const std::string email = lower(util::trim(nativeTextField_AddEmail_->text()));
  // An empty or mistyped address would quietly replace a good one: say so and send nothing.
  if (email.empty()) return u.showAlert("Please type your parent's e-mail address first.");
  if (!looksLikeEmail(email)) return u.showAlert("That does not look like an e-mail address. Please check it.");
  Settings& s = app_.settings();
  // Read before the new address is stored, as the undo needs the old one.
  const Json before = s.getValue("email");
  Json fields = modifyRecord();
  // modifyRecord() has filled in the old address, if there was one; the new one replaces it.
  fields["email"] = email;
  profile()["email"] = email;
  s.setValue("email", email);
  nativeTextField_AddEmail_->setText(email);
  // Must follow setValue(), since the button's label is chosen from the settings.
  refreshEmailButton();
  u.dropFocus();
  send(std::move(fields), "email", [this, before] {
    app_.settings().setValue("email", before);
    // No earlier address means that the key goes away again, and the field and the "add" label
    // return to their empty state.
    if (before.is_null())
      profile().erase("email");
    else
      profile()["email"] = before;
    if (nativeTextField_AddEmail_)
      nativeTextField_AddEmail_->setText(before.is_string() ? before.get<std::string>() : "");
    refreshEmailButton();
  });
}

void EditUserOverlay::onChangePasswordBtnClicked() {
  SocialOverlayUtil u(app_);
  const Json& cfg = app_.config();
  const Json storedJ = app_.settings().getValue("password");
  const std::string stored = storedJ.is_string() ? storedJ.get<std::string>() : "";
  std::string oldPass = util::trim(nativeTextField_OldPass_->text());
  std::string newPass = util::trim(nativeTextField_NewPass_->text());
  const std::string confirm = util::trim(nativeTextField_ConfirmPass_->text());
  if (config::flag(cfg, "social", "debug_flow", false)) {
    // A test pair from the configuration, never one written into the game.
    oldPass = config::text(cfg, "social", "debug_flow_old_password", "");
    newPass = config::text(cfg, "social", "debug_flow_new_password", "");
  } else {
    // The first test that fails decides the message: a wrong old password is reported even if the
    // new ones differ too, and the strength is looked at only once both copies agree.
    int code = socialui::kCheckOk;
    const Json name = app_.settings().getValue("avatar_name");
    if (oldPass != stored)
      code = socialui::kCheckWrongOldPassword;
    else if (newPass != confirm)
      code = socialui::kCheckPasswordsDiffer;
    else
      code = social_overlay_util::checkPasswordStrength(newPass, name.is_string() ? name.get<std::string>() : "");
    if (code != socialui::kCheckOk) return u.showAlert(socialui::checkMessage(code));
  }
  // Covers both branches: a value missing from the configuration arrives here as an empty string.
  if (newPass.empty()) return u.showAlert(socialui::checkMessage(socialui::kCheckPasswordShort));
  Json fields = modifyRecord();
  fields["password"] = newPass;
  // Both entries from modifyRecord() held the stored password. They now differ, the new one in
  // "password" and the typed one in "old_password".
  fields["old_password"] = oldPass;
  u.dropFocus();
  raiseFields(false);
  // No undo is needed: the profile and the settings keep the old password until send() hears that
  // the new one was accepted.
  send(std::move(fields), "password", {});
}

}  // namespace quarrimo
