/*
 * Builds and runs the four registration screens: name and password, personal details, avatar, and
 * a closing greeting. The screens are made once, and moving between them only switches their
 * visibility and screen_. The controls of the middle screens share form_, which tryToRegisterUser
 * combines with the name and the trimmed password into one request. The reply passes through
 * onReply: success stores the sent fields on the device and opens the last screen, while failure
 * shows an alert and leaves the screen as it is. clean() cuts the handlers before it drops the
 * widgets, and the destructor calls it too.
 */
#include "src/account/signupFlow.hpp"

#include "src/account/accountKit.hpp"
#include "src/app/app.hpp"
#include "src/app/configValues.hpp"
#include "src/app/util.hpp"
#include "src/social/avatars.hpp"
#include "src/social/socialComm.hpp"
#include "src/socialui/overlayUtil.hpp"
#include "src/socialui/overlayValues.hpp"

namespace quarrimo {

namespace {

constexpr double kContentTop = 112;  // below the banner
constexpr double kScrollHeight = 356;
constexpr double kPasswordRowY = 250;  // in the first screen's scroll content
// How far the first screen's content slides up while the password is typed; Android uses the
// larger step below.
constexpr double kRaise = 90;
constexpr double kRaiseAndroid = 110;

engine::Color headline() { return rgb(46, 76, 184); }
engine::Color band() { return rgb(160, 220, 246); }

using util::field;

}  // namespace

// The flow comes back fully built but hidden, so the caller has to call show(). The constructor
// makes none of the screens, which is why build() follows it at once.
std::unique_ptr<SignupFlow> SignupFlow::make(App& app, const engine::Ref<engine::Group>& parent, Options options) {
  std::unique_ptr<SignupFlow> flow(new SignupFlow(app, std::move(options)));
  flow->build(parent);
  return flow;
}

SignupFlow::SignupFlow(App& app, Options options)
    : app_(app),
      options_(std::move(options)),
      busy_(app.runtime().nativeLayer(), app.timers(), app.displayUtil().W(), app.displayUtil().H()),
      timers_(app.timers()) {
  form_.country = config::defaultCountryCode(app.config());
  // Both ends are included, so the picture number is 1 to 10 and a player who changes nothing on
  // the avatar screen still sends one.
  form_.iImage = std::uniform_int_distribution<int>(1, 10)(rng_);
}

SignupFlow::~SignupFlow() { clean(); }

// The order matters: the frame goes in before the screens, each screen's group must exist before
// its builder fills it, and the name is requested only after the texts that setName writes to are
// there. hide() comes last, so nothing shows until the owner asks for it.
void SignupFlow::build(const engine::Ref<engine::Group>& parent) {
  group_ = engine::Group::make();
  group_->id = "socialui_firsttime";
  if (parent) parent->insert(group_);
  buildFrame();
  for (auto& s : screens_) {
    s = engine::Group::make();
    group_->insert(s);
  }
  screens_[0]->id = "signup_screen1";
  screens_[1]->id = "signup_screen2";
  screens_[2]->id = "signup_screen3";
  screens_[3]->id = "signup_screen4";
  buildFirst();
  buildSecond();
  buildThird();
  buildFourth();
  showFirstScreen();
  randomGuestName();
  hide();
}

void SignupFlow::label(const engine::Ref<engine::Group>& parent, const std::string& text, double x, double y) {
  SocialOverlayUtil u(app_);
  // White on the pale band needs a shadow to be read.
  u._insertText(parent, text, x + 1, y + 1.5, u.fonts().main, 17, headline(), RP_CL);
  u._insertText(parent, text, x, y, u.fonts().main, 17, engine::Color::white(), RP_CL);
}

// Besides drawing the button, this enters it in buttons_, the list by which clean() removes it. A
// button made without this helper has to be pushed there by hand, as the arrows and the cross are.
engine::Ref<engine::Button> SignupFlow::redButton(const engine::Ref<engine::Group>& parent, const std::string& id,
                                                  const std::string& text, double w, double h, double x, double y,
                                                  std::function<void()> fn) {
  auto b = account::colorButton(app_, parent, "red", id, text, w, h, 20, x, y, RP_C,
                                scope_.bind([fn = std::move(fn)](const engine::ButtonEvent&) { fn(); }));
  buttons_.push_back(b);
  return b;
}

// redButton binds every handler through scope_, so the `[this]` handed to it is safe.
void SignupFlow::buildFrame() {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W(), H = app_.displayUtil().H();
  auto [bgW, bgH] = app_.displayUtil().getBGDimensions();
  u._insertRect(group_, W / 2, H / 2, bgW, bgH, 0, account::socialBlue(), account::socialBlue(), RP_C);
  background_ = u._insertImageRect(group_, "images/social/bg2.png", W / 2, H / 2, W, H, RP_C);
  // A touch that starts on the background (not on a field, which lies above) puts the keyboard away.
  background_->addTouchListener(scope_.bindOr(true, [this](const engine::TouchEvent& e) {
    if (e.phase == engine::TouchPhase::Began) SocialOverlayUtil(app_).dropFocus();
    return true;
  }));
  u._insertImageRect(group_, "images/social/logo2_hold.png", W / 2, 2, 205, 40, RP_TC);
  u._insertRect(group_, 0, 44, W, 8, 0, rgb(64, 106, 174), rgb(64, 106, 174));
  u._insertRoundedRect(group_, W / 2, 56, W - 8, H - 60, 12, 1, account::panelColor(), account::borderBlue(), RP_TC);
  u._insertImageRect(group_, "images/social/bnr_signup.png", W / 2, 58, 290, 50, RP_TC);
  auto close = u._insertUIBtnNonText(group_, "images/social/btn2_close.png", "images/social/btn2_close_roll.png", 33,
                                     33, scope_.bind([this] { touchCloseBtn(); }), "signup_close", W - 5, 4, RP_TR);
  buttons_.push_back(close);
}

// The texts and buttons live in the scroll view's content, but the password is a native field
// placed in screen coordinates. It does not move or hide with its screen, so its position and
// visibility are handled separately.
void SignupFlow::buildFirst() {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W();
  const auto s = screens_[0];
  DisplayUtil::ScrollViewOptions sv;
  sv.left = 4;
  sv.top = kContentTop;
  sv.width = W - 8;
  sv.height = kScrollHeight;
  sv.bgColor = account::panelColor();
  firstScroll_ = u._makeScrollView(sv);
  firstScroll_->id = "signup_scroll";
  s->insert(firstScroll_);
  const auto c = firstScroll_->content();
  const double cx = (W - 8) / 2;
  const std::string font = u.fonts().main;

  u._insertImageRect(c, "images/social/av_dino_reg.png", 14, 4, 70, 70);
  u._insertText(c, "1) Choose your name", 90, 24, font, 17, headline(), RP_CL);
  u._insertText(c, "and type in a password!", 90, 50, font, 17, headline(), RP_CL);

  u._insertRect(c, 0, 86, W - 8, 96, 0, band(), band());
  label(c, "name", 14, 134);
  u._insertRoundedRect(c, cx + 30, 92, 200, 84, 8, 1, engine::Color::white(), account::borderBlue(), RP_TC);
  // Both lines are overwritten by setName as soon as a name arrives.
  nameTop_ = u._insertText(c, "abc", cx + 30, 116, font, 22, headline(), RP_C);
  nameTop_->id = "signup_name1";
  nameBottom_ = u._insertText(c, "def", cx + 30, 152, font, 22, headline(), RP_C);
  nameBottom_->id = "signup_name2";

  auto spin = account::colorButton(app_, c, "blue", "signup_spin", "Choose another name", 220, 36, 16, cx, 206, RP_C,
                                   scope_.bind([this](const engine::ButtonEvent&) { randomGuestName(); }));
  buttons_.push_back(spin);

  u._insertRect(c, 0, kPasswordRowY - 26, W - 8, 52, 0, band(), band());
  label(c, "password", 14, kPasswordRowY);
  // Turns the row's centre in the scroll content into the field's top on the screen: 112 + 250 -
  // 15 = 347, where 15 is half the field's height of 30.
  passwordTop_ = kContentTop + kPasswordRowY - 15;
  SocialOverlayUtil::TextFieldOptions f;
  f.id = "signup_password";
  f.x = 120;
  f.y = passwordTop_;
  f.width = 180;
  f.height = 30;
  f.size = 18;
  // Masked: a password is not for the people looking over a child's shoulder.
  f.secure = true;
  // The field starts invisible; show() and showFirstScreen() bring it up when the first screen is
  // really on view.
  f.visible = false;
  password_ = u._insertNativeTextField(f);
  password_->setListener(scope_.bind([this](const engine::TextField::Event& e) {
    using P = engine::TextField::Phase;
    if (e.phase == P::Began) raisePasswordField(true);
    // A submitted entry may still hold the focus, so it is blurred here. Should an Ended event
    // follow, the second lowering changes nothing, because raisePasswordField ignores a state it
    // is already in.
    if (e.phase == P::Submitted || e.phase == P::Ended) {
      if (password_ && password_->hasFocus()) password_->blur();
      raisePasswordField(false);
    }
  }));

  redButton(c, "signup_next1", "Next", 160, 50, cx, 318, [this] { touchFirstForwardBtn(); });
  firstScroll_->setContentHeight(360);
}

void SignupFlow::raisePasswordField(bool raised) {
  // Content is moved by a relative step, so a repeated call with the same state would shift it
  // twice; this test keeps raising and lowering in pairs.
  if (raised == passwordRaised_ || !password_) return;
  passwordRaised_ = raised;
  const bool android = SocialOverlayUtil(app_).platform().android;
  const double raise = android ? kRaiseAndroid : kRaise;
  firstScroll_->content()->y += raised ? -raise : raise;
  // The field gets an absolute position instead of a step. On Android it rises by the same 110 as
  // the content, from 347 to 237; elsewhere it goes to 240. Lowering restores passwordTop_ in both
  // cases.
  const double top = raised ? (android ? passwordTop_ - kRaiseAndroid : 240) : passwordTop_;
  password_->y = top;
}

void SignupFlow::buildSecond() {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W();
  const auto s = screens_[1];
  const std::string font = u.fonts().main;
  buttons_.push_back(u._insertUIBtnNonText(s, "images/social/arrow_left.png", "images/social/arrow_left.png", 50, 35,
                                           scope_.bind([this] { showFirstScreen(); }), "signup_back2", 12,
                                           kContentTop + 4, RP_TL));
  u._insertImageRect(s, "images/social/av_cat_reg.png", 70, kContentTop, 70, 70);
  u._insertText(s, "2) Tell us more", 148, kContentTop + 22, font, 19, headline(), RP_CL);
  u._insertText(s, "  about yourself", 148, kContentTop + 48, font, 19, headline(), RP_CL);

  // The panel starts at 112 + 82 = 194, which puts the three label rows at 222, 278 and 334; the
  // controls beside them are offset from the same value.
  const double top = kContentTop + 82;
  u._insertRoundedRect(s, W / 2, top, W - 24, 168, 10, 1, band(), account::borderBlue(), RP_TC);
  label(s, "birthdate", 24, top + 28);
  label(s, "gender", 24, top + 84);
  label(s, "country", 24, top + 140);
  // The lists and the picker lie over the whole flow.
  birthday_ = std::make_unique<BirthdayButton>(app_, form_, FormOwner::Registration, s, group_, 140, top + 28, RP_CL);
  gender_ = std::make_unique<GenderPair>(app_, form_, FormOwner::Registration, s, 150, top + 56);
  CountryButton::Hooks hooks;
  // `this` is safe: country_ is a member and calls its hooks only through its own scope.
  hooks.onListOpen = [this] { setCountryListOpen(true); };
  hooks.onListClose = [this] { setCountryListOpen(false); };
  country_ = std::make_unique<CountryButton>(app_, form_, FormOwner::Registration, s, group_, 140, top + 140, RP_CL,
                                             std::move(hooks));

  u._insertRoundedRect(s, W / 2, top + 180, W - 24, 70, 10, 1, band(), account::borderBlue(), RP_TC);
  // Kept in a member because setCountryListOpen switches this button off and on.
  secondNext_ = redButton(s, "signup_next2", "Next", 160, 50, W / 2, top + 215, [this] { touchSecondForwardBtn(); });
}

// While the country list is open, the gender buttons and "Next" beneath it must not react. Both
// pointers are used unchecked, so this may run only after buildSecond has finished.
void SignupFlow::setCountryListOpen(bool open) {
  gender_->setActive(!open);
  secondNext_->setActive(!open);
}

void SignupFlow::buildThird() {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W();
  const auto s = screens_[2];
  const std::string font = u.fonts().main;
  // Between the banner and the picture's panel there is room for one small row only.
  buttons_.push_back(u._insertUIBtnNonText(s, "images/social/arrow_left.png", "images/social/arrow_left.png", 36, 25,
                                           scope_.bind([this] { showSecondScreen(); }), "signup_back3", 14,
                                           kContentTop - 2, RP_TL));
  // Two lines stacked up from the picture's panel, so that neither runs over its frame.
  const double panelTop = AvatarCarousel::layoutFor(FormOwner::Registration).pictureTop - 4;
  // The lower line is placed first because its measured height decides where the upper one ends.
  // With a height of 16, the upper line's bottom lies 2 + 16 - 4 = 14 above the panel, so the two
  // boxes overlap by 4.
  auto second = u._insertText(s, "     and background", W / 2 + 20, panelTop - 2, font, 13, headline(), RP_BC);
  u._insertText(s, "3) Choose your avatar", W / 2 + 20, panelTop - 2 - second->height() + 4, font, 13, headline(),
                RP_BC);
  // Chosen before the carousel is made, since the carousel is handed form_ with the starting
  // background in it.
  form_.iBackground = std::uniform_int_distribution<int>(1, 10)(rng_);
  // `this` is safe: carousel_ is a member and reports only through its own scope.
  carousel_ =
      std::make_unique<AvatarCarousel>(app_, form_, FormOwner::Registration, s, [this](int n) { recolourTitle(n); });
  // The title comes after the carousel because its place depends on pictureBottom(). The name is
  // normally still unset at this point, so the text starts empty and setName fills it in.
  avatarTitle_ =
      u._insertText(s, newAvatarName_.value_or(""), W / 2, carousel_->pictureBottom() + 2, font, 16, headline(), RP_TC);
  avatarTitle_->id = "signup_avatar_name";
  // The title did not exist while the carousel was being made, so its first colour has to be set
  // by hand.
  recolourTitle(form_.iBackground);
  redButton(s, "signup_finish", "Finish", 130, 40, W / 2, app_.displayUtil().H() - 30,
            [this] { touchThirdForwardBtn(); });
}

// Backgrounds 6 to 9 get a white title and the others the dark blue: 5 gives blue, 6 and 9 white,
// 10 blue again. The null test covers a report that arrives before the title is made.
void SignupFlow::recolourTitle(int background) {
  if (avatarTitle_) avatarTitle_->color = background >= 6 && background <= 9 ? engine::Color::white() : headline();
}

void SignupFlow::buildFourth() {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W();
  const auto s = screens_[3];
  const std::string font = u.fonts().main;
  u._insertRoundedRect(s, W / 2, kContentTop + 6, W - 24, 290, 12, 1, engine::Color::white(), account::borderBlue(),
                       RP_TC);
  u._insertText(s, "Congratulations!", W / 2, kContentTop + 36, font, 26, headline(), RP_C);
  // Stays empty until onRegisterSuccess draws the chosen picture into it; the greeting below is
  // likewise rewritten there with the new name.
  finalAvatar_ = engine::Group::make();
  s->insert(finalAvatar_);
  greeting_ = u._insertText(s, "Hi Sunny Otter,", W / 2, kContentTop + 176, font, 18, headline(), RP_C);
  greeting_->id = "signup_greeting";
  u._insertText(s, "Your avatar has been created.", W / 2, kContentTop + 210, font, 16, headline(), RP_C);
  u._insertText(s, "Click below to check your profile.", W / 2, kContentTop + 236, font, 16, headline(), RP_C);
  redButton(s, "signup_go", "LET'S GO!", 160, 50, W / 2, kContentTop + 330, [this] { touchGoBtn(); });
}

// --- screens ------------------------------------------------------------------------------

void SignupFlow::show() {
  group_->isVisible = true;
  // The native field follows screen_, not only the group, so showing the flow again on a later
  // screen does not lay the password over it.
  if (password_) {
    if (screen_ == 1)
      password_->show();
    else
      password_->hide();
  }
  SocialOverlayUtil(app_).dropFocus();
}

void SignupFlow::hide() {
  group_->isVisible = false;
  // Hiding the group does not cover the native field, so it is hidden on its own.
  if (password_) password_->hide();
}

void SignupFlow::showFirstScreen() {
  screen_ = 1;
  for (int i = 0; i < 4; ++i) screens_[i]->isVisible = i == 0;
  // Within a hidden flow the field stays hidden; show() reveals it later. Coming back from the
  // second screen finds the typed password still there, since the field was only hidden.
  if (password_ && group_->isVisible) password_->show();
}

void SignupFlow::showSecondScreen() {
  screen_ = 2;
  for (int i = 0; i < 4; ++i) screens_[i]->isVisible = i == 1;
  if (password_) password_->hide();
}

void SignupFlow::showThirdScreen() {
  screen_ = 3;
  for (int i = 0; i < 4; ++i) screens_[i]->isVisible = i == 2;
  if (password_) password_->hide();
}

void SignupFlow::showFourthScreen() {
  screen_ = 4;
  for (int i = 0; i < 4; ++i) screens_[i]->isVisible = i == 3;
  if (password_) password_->hide();
}

// --- the name -----------------------------------------------------------------------------

void SignupFlow::randomGuestName() {
  // Counts the request made by build() as well as the presses of the button.
  app_.analytics().logEvent("SocialRegistrationNameClicked");
  app_.socialComm().getName(scope_.bind([this](const Json& result) {
    // The name changes only on a good reply that carries a string. After any other reply the
    // previous name stays, and an alert appears only when there was no response at all.
    if (SocialComm::isOk(result) && field(result, "name").is_string()) return setName(result["name"]);
    if (SocialOverlayUtil::isNoResponse(result)) SocialOverlayUtil(app_).showConnectFailedAlert();
  }));
}

void SignupFlow::setName(const std::string& name) {
  newAvatarName_ = name;
  // Splits at the first blank: "Sunny Otter" gives "Sunny" and "Otter", and "Big Red Fox" gives
  // "Big" and "Red Fox". Without a blank, the whole name goes on the upper line and the lower one
  // is emptied.
  const auto space = name.find(' ');
  nameTop_->setText(name.substr(0, space));
  nameBottom_->setText(space == std::string::npos ? "" : name.substr(space + 1));
  if (avatarTitle_) avatarTitle_->setText(name);
}

// --- forward ------------------------------------------------------------------------------

int SignupFlow::verifyRegData() const {
  // The missing name is tested first because the password check needs the name as its second
  // argument.
  if (!newAvatarName_) return socialui::kCheckNoName;
  return social_overlay_util::checkPasswordStrength(util::trim(password_ ? password_->text() : ""), *newAvatarName_);
}

void SignupFlow::touchFirstForwardBtn() {
  // This debug switch skips the checks and leaves proposedPassword_ as it was.
  if (config::flag(app_.config(), "social", "debug_flow", false)) return showSecondScreen();
  const int code = verifyRegData();
  if (code != socialui::kCheckOk) return SocialOverlayUtil(app_).showAlert(socialui::checkMessage(code));
  // Blanks around a password are never meant, and the login box drops them too.
  proposedPassword_ = util::trim(password_->text());
  SocialOverlayUtil(app_).dropFocus();
  showSecondScreen();
}

void SignupFlow::touchSecondForwardBtn() {
  // Backs up the disabled "Next" button: the screen does not change while the country list is
  // open.
  if (country_ && country_->isListOpen()) return;
  showThirdScreen();
}

void SignupFlow::touchThirdForwardBtn() {
  // One account per press of "Finish", however often it is pressed while the request runs.
  if (registering_ || isNewAccountCreated_) return;
  tryToRegisterUser();
}

void SignupFlow::tryToRegisterUser() {
  const Json& cfg = app_.config();
  // The configured password replaces the typed one in the member too, so the later login, which
  // reads proposedPassword(), uses the one that was registered.
  if (config::flag(cfg, "social", "debug_fake_auth_data", false))
    proposedPassword_ = config::text(cfg, "social", "debug_fake_password", proposedPassword_);
  Json record = {{"password", proposedPassword_},
                 {"avatar_name", newAvatarName_.value_or("")},
                 {"avatar_id", form_.iImage},
                 {"background_id", form_.iBackground},
                 {"user_status", "NAMED"},
                 {"coins", 0},
                 {"meta", app_.socialComm().newGuestMeta()},
                 {"country", form_.country}};
  // Gender and birthdate are optional. They are left out of the record when unset, and so is a
  // birthday for which makeBirthDateStr returns nothing.
  if (!form_.gender.empty()) record["gender"] = form_.gender;
  if (form_.birthdayVal)
    if (auto text = social_overlay_util::makeBirthDateStr(form_.birthdayVal->month, form_.birthdayVal->day,
                                                          form_.birthdayVal->year))
      record["birthdate"] = *text;

  // Stays set until onReply has waited out its delay, which is what holds off further presses of
  // "Finish".
  registering_ = true;
  busy_.setActive(true);
  const Json storedId = app_.settings().getValue("user_id");
  const Json status = app_.settings().getValue("user_status");
  const std::string deviceId = app_.socialComm().getDeviceId();
  // The handler takes its own copy of the record and of the stored id, so what is saved later is
  // what was sent, even if the form changes meanwhile.
  auto reply = scope_.bind([this, record, storedId](const Json& r) { onReply(r, record, storedId); });
  // Only a stored id together with the status "GUEST" leads to a conversion; the id alone is not
  // enough, because it may belong to a named account that must not be overwritten.
  if (!storedId.is_null() && status == "GUEST") {
    // The device's guest becomes the named account: its password was the device id.
    Json fields = record;
    // Added to a copy, so the old password does not travel on in the record that the reply handler
    // receives.
    fields["old_password"] = deviceId;
    app_.socialComm().modify(storedId, fields, std::move(reply));
  } else {
    // No account, a named one, or one whose status this game does not know: a new account.
    app_.socialComm().registerUser(record, deviceId, std::move(reply));
  }
}

void SignupFlow::onReply(const Json& reply, const Json& record, const Json& storedId) {
  // The busy sign and registering_ are released only after the delay, together with the result.
  // clean() cancels the timer, so a closed flow gets no late result.
  timers_.after(kReplyDelayMs, scope_.bind([this, reply, record, storedId] {
    busy_.setActive(false);
    registering_ = false;
    if (SocialComm::isOk(reply)) return onRegisterSuccess(reply, record, storedId);
    onRegisterFailure(reply);
  }));
}

void SignupFlow::onRegisterSuccess(const Json& reply, const Json& record, const Json& storedId) {
  // A converted guest keeps its own id when the reply does not name one.
  const Json userId = field(reply, "user_id").is_null() ? storedId : reply["user_id"];
  // Without an id from the reply or the store, nothing can be filed, so this counts as a failure
  // even though the service said yes. It returns before any setting is touched.
  if (userId.is_null()) return onRegisterFailure({{"status", 500}, {"err", "The account has no id."}});
  Settings& settings = app_.settings();
  // The user is set before the values are written, and saveData() comes once at the end, after the
  // id.
  settings.setUser(SocialComm::textOf(userId));
  // Only fields present in the record are written, so a gender or birthdate the player left out
  // does not put an empty value in the store.
  for (const char* k : {"password", "avatar_name", "avatar_id", "background_id", "user_status", "coins", "meta",
                        "gender", "country", "birthdate"})
    if (record.contains(k)) settings.setValue(k, record[k]);
  settings.setValue("user_id", userId);
  settings.saveData();

  accountUserId_ = userId;
  greeting_->setText("Hi " + newAvatarName_.value_or("") + ",");
  SocialOverlayUtil u(app_);
  finalAvatar_->removeAll();
  const double W = app_.displayUtil().W();
  // Colour and picture are read back from the settings just written, so the last screen shows what
  // was stored.
  const AvatarColor c = social_overlay_util::_getAvatarBgColor(settings.getValue("background_id"));
  u._insertRoundedRect(finalAvatar_, W / 2, kContentTop + 70, 80, 80, 10, 2, rgb(c[0], c[1], c[2]),
                       account::borderBlue(), RP_TC);
  u._insertImageRect(finalAvatar_, social_overlay_util::_makeAvatarPath(settings.getValue("avatar_id"), "a"), W / 2,
                     kContentTop + 72, 76, 76, RP_TC)
      ->id = "signup_final_avatar";
  // From here on "Finish" does nothing and the close cross acts like "LET'S GO!".
  isNewAccountCreated_ = true;
  registrationDataMesg_ = reply;
  showFourthScreen();
}

// Reached by a refused request and by a success without an id. registering_ is already cleared by
// then, so the player can press "Finish" again. The owner is told last, after the alert.
void SignupFlow::onRegisterFailure(const Json& reply) {
  SocialOverlayUtil u(app_);
  if (SocialOverlayUtil::isNoResponse(reply)) {
    u.showConnectFailedAlert();
  } else {
    // The child is told why, so the next try can be different.
    const Json& err = field(reply, "err");
    u.showAlert("Your account could not be made: " +
                (err.is_string() ? err.get<std::string>() : std::string("please try again.")));
  }
  if (options_.onRegisterFailure) options_.onRegisterFailure(reply);
}

void SignupFlow::touchGoBtn() {
  // The owner's success handler runs only for an account that was really made. It is not limited
  // to one call, so an owner that starts a login must guard against repeated presses itself.
  if (!isNewAccountCreated_) return;
  auto onSuccess = options_.onRegisterSuccess;  // may close the flow
  if (onSuccess) onSuccess(registrationDataMesg_);
}

void SignupFlow::touchCloseBtn() {
  // Once the account exists, closing must not drop it: the cross hands the owner the success, not
  // the close.
  if (isNewAccountCreated_) return touchGoBtn();
  // Copied like the success handler, so the function outlives anything it does to the flow while
  // it runs.
  auto onClose = options_.onClose;
  if (onClose) onClose();
}

// May be called more than once: the owner calls it on leaving and the destructor again. Pointers
// are tested or reset and the button list is emptied, so a second run finds nothing left to
// remove. The flow cannot be used afterwards.
void SignupFlow::clean() {
  // Goes first, so that no bound handler can run while the widgets it refers to are being taken
  // down.
  scope_.reset();
  timers_.cancelAll();
  // A flow closed during a request would otherwise leave the busy sign on, since the reply that
  // clears it is now cut off.
  busy_.setActive(false);
  if (password_) password_->remove();
  password_.reset();
  for (auto& b : buttons_)
    if (b) b->removeSelf();
  buttons_.clear();
  birthday_.reset();
  gender_.reset();
  country_.reset();
  carousel_.reset();
  if (background_) background_->removeAllListeners();
}

}  // namespace quarrimo
