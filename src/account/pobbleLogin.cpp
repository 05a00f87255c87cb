/*
 * Draws a login form, sends one request at a time and reports the result. A press of the button
 * trims and checks the input, then stores what it sends and starts a numbered attempt. The reply
 * and the time-out both compare that number with attempt_, so whichever comes first settles the
 * attempt and the other is ignored. Success goes to the owner's callback, while a refusal or a
 * lost connection is shown to the player and leaves the form ready for another try.
 */
#include "src/account/pobbleLogin.hpp"

#include "src/account/accountKit.hpp"
#include "src/app/app.hpp"
#include "src/app/configValues.hpp"
#include "src/app/util.hpp"
#include "src/social/socialComm.hpp"

namespace quarrimo {

namespace {

constexpr double kBoxWidth = 280;
constexpr double kBoxHeight = 230;
constexpr double kBoxTop = 24;
constexpr double kFieldWidth = 170;
constexpr double kFieldHeight = 25;

}  // namespace

std::unique_ptr<PobbleLogin> PobbleLogin::make(App& app, const engine::Ref<engine::Group>& parent, Options options) {
  std::unique_ptr<PobbleLogin> box(new PobbleLogin(app, std::move(options)));
  box->build(parent);
  // build leaves everything visible, so the box is hidden before the owner gets it and appears on
  // show().
  box->hide();
  return box;
}

PobbleLogin::~PobbleLogin() { clean(); }

void PobbleLogin::build(const engine::Ref<engine::Group>& parent) {
  DisplayUtil& ui = app_.displayUtil();
  const double W = ui.W();
  // Centres the box: with W = 320 it spans x 20 to 300, and y 24 to 254.
  const double left = (W - kBoxWidth) / 2, top = kBoxTop;
  const std::string font = account::mainFont(app_);
  group_ = engine::Group::make();
  group_->id = "socialui_pobblelogin";

  account::roundedRect(group_, left, top, kBoxWidth, kBoxHeight, 12, 2, engine::Color::white(), account::bandBlue());
  closeBtn_ = account::closeButton(app_, group_, "login_close", left + kBoxWidth - 4, top + 4, RP_TR,
                                   scope_.bind([this](const engine::ButtonEvent&) {
                                     auto onClose = options_.onClose;  // may delete this box
                                     if (onClose) onClose();
                                   }));
  ui.newText(group_, "Log In", W / 2, top + 30, font, 24, account::nameBlue(), RP_C);

  // The band with the two rows and the failure line.
  const double bandTop = top + 52;
  ui._insertRect(group_, left + 2, bandTop, kBoxWidth - 4, 118, RP_TL, 0, account::bandBlue(), account::bandBlue());
  const double labelRight = W / 3;
  // With W = 320 the labels end near x 107 and the fields run from about 115 to 285, inside the
  // box's right edge at 300.
  const double fieldLeft = labelRight + 8;
  // bandTop is 76, so the rows are centred on y 101 and 141. Each field's top is half its height
  // higher, 88.5 for the first.
  const double row1 = bandTop + 25, row2 = row1 + 40;
  // White on the pale band needs a shadow to be read.
  for (auto [label, y] : {std::pair{"username", row1}, std::pair{"password", row2}}) {
    ui.newText(group_, label, labelRight + 1, y + 1.5, font, 16, account::nameBlue(), RP_CR);
    ui.newText(group_, label, labelRight, y, font, 16, engine::Color::white(), RP_CR);
  }

  std::string prefilled;
  // The null default makes a missing avatar_name fail the string test like a wrongly typed one,
  // which leaves the field blank. user_id is not read here.
  if (options_.preFilledUser.is_object() && options_.preFilledUser.value("avatar_name", Json()).is_string())
    prefilled = options_.preFilledUser["avatar_name"].get<std::string>();
  username_ = account::nativeTextField(app_, "login_username", prefilled, fieldLeft, row1 - kFieldHeight / 2,
                                       kFieldWidth, kFieldHeight, 16);
  password_ = account::nativeTextField(app_, "login_password", "", fieldLeft, row2 - kFieldHeight / 2, kFieldWidth,
                                       kFieldHeight, 16, engine::TextField::Kind::Secure);
  // The return key only puts the keyboard away.
  auto dropFocus = [](const engine::TextField::Event& e) {
    if (e.phase == engine::TextField::Phase::Submitted && e.target) e.target->blur();
  };
  username_->setListener(dropFocus);
  password_->setListener(dropFocus);

  loginFailedMsg_ = ui.newText(group_, account::kLoginFailed, W / 2, bandTop + 95, font, 16, rgb(220, 0, 0), RP_C);
  loginFailedMsg_->id = "login_failed";
  loginFailedMsg_->isVisible = false;

  const double band2Top = bandTop + 122;
  ui._insertRect(group_, left + 2, band2Top, kBoxWidth - 4, 50, RP_TL, 0, account::bandBlue(), account::bandBlue());
  loginBtn_ = account::colorButton(app_, group_, "red", "login_btn", "Login", 106, 33, 16, W / 2, band2Top + 25, RP_C,
                                   scope_.bind([this](const engine::ButtonEvent&) { handleLoginClicked(); }));

  if (parent) parent->insert(group_);
}

void PobbleLogin::show() {
  // The text fields are made without group_, so they are switched by their own calls here and in
  // hide(). The null checks matter after clean(), which drops the fields but keeps the group.
  if (group_) group_->isVisible = true;
  if (username_) username_->show();
  if (password_) password_->show();
}

void PobbleLogin::hide() {
  if (group_) group_->isVisible = false;
  if (username_) username_->hide();
  if (password_) password_->hide();
}

// May run twice, since the owner can call it and the destructor does so again; the dropped
// references make the second pass do nothing. The stored name and password stay readable.
void PobbleLogin::clean() {
  scope_.reset();
  running_ = false;
  if (username_) username_->remove();
  if (password_) password_->remove();
  if (loginBtn_) loginBtn_->removeSelf();
  username_.reset();
  password_.reset();
  loginBtn_.reset();
}

void PobbleLogin::handleLoginClicked() {
  // A second press during a request is ignored, and so is a call after clean(), when the fields
  // are gone.
  if (running_ || !username_ || !password_) return;
  // Blanks typed around a name or password are never meant; an empty one cannot log in.
  std::string name = util::trim(username_->text());
  std::string password = util::trim(password_->text());
  const Json& cfg = app_.config();
  // Replaces the typed values before the empty check, so a configured pair can be sent even with
  // both fields blank.
  if (config::flag(cfg, "social", "debug_fake_auth_data", false)) {
    name = config::text(cfg, "social", "debug_fake_username", name);
    password = config::text(cfg, "social", "debug_fake_password", password);
  }
  loginFailedMsg_->isVisible = false;
  if (username_->hasFocus() || password_->hasFocus()) app_.keyboard()->setFocus(nullptr);
  if (name.empty() || password.empty()) {
    loginFailedMsg_->isVisible = true;
    return;
  }
  // Stored as sent, after trimming and any replacement, so the success handler reads exactly what
  // was accepted.
  loginUsername_ = name;
  loginPassword_ = password;
  running_ = true;
  const uint64_t attempt = ++attempt_;
  SocialComm::Options options;
  options.timeout = SocialComm::Timeout{kLoginTimeoutSeconds, scope_.bind([this, attempt] {
                                          // The number still matches after a refusal, because
                                          // onLoginCB does not raise it; running_ is what stops
                                          // the time-out then.
                                          if (attempt != attempt_ || !running_) return;
                                          running_ = false;
                                          // Makes the late reply stale: if attempt 3 times out,
                                          // attempt_ becomes 4 and a reply carrying 3 is dropped.
                                          ++attempt_;
                                          account::showConnectFailed(app_);
                                        })};
  app_.socialComm().login(name, Json(), password,
                          scope_.bind([this, attempt](const Json& result) { onLoginCB(result, attempt); }),
                          std::move(options));
}

void PobbleLogin::onLoginCB(const Json& result, uint64_t attempt) {
  if (attempt != attempt_) return;
  // Cleared before the callback, since members may be gone once that returns.
  running_ = false;
  if (SocialComm::isOk(result)) {
    auto onSuccess = options_.onLoginSuccess;  // may delete this box
    if (onSuccess) onSuccess(result);
    return;
  }
  // No answer says nothing about the password, so it gets the connection notice and not the
  // failure line.
  if (account::isNoResponse(result)) return account::showConnectFailed(app_);
  loginFailedMsg_->isVisible = true;
}

}  // namespace quarrimo
