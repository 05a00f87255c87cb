/*
 * Shows a password form over a tab, sends the deletion request and turns the answer into either a
 * message or a departure from the account. touchDeleteBtn starts the request, and both the
 * server's reply and the time limit end in onReply. running_ marks a request in flight and
 * deleted_ marks the final state, and together they decide which presses and replies still count.
 * Forgetting the account and leaving for the splash scene depend on the App alone, so they go
 * ahead even if the panel is destroyed in the meantime.
 */
#include "src/account/deleteAccountPanel.hpp"

#include "src/account/accountKit.hpp"
#include "src/app/app.hpp"
#include "src/app/sceneNames.hpp"
#include "src/app/slowDown.hpp"
#include "src/app/util.hpp"
#include "src/social/socialComm.hpp"
#include "src/socialui/overlayUtil.hpp"

namespace quarrimo {

namespace {

// Used twice on each side: the box is W - 24 wide and its texts wrap at W - 48, which leaves 12
// between border and letters.
constexpr double kBoxInset = 12;
constexpr double kBoxHeight = 262;
constexpr double kFieldWidth = 200, kFieldHeight = 28;

engine::Color warningRed() { return rgb(180, 30, 30); }
engine::Color bodyText() { return rgb(50, 50, 70); }

}  // namespace

namespace account {

// Only the texts for statuses 401, 404, 406 and 429 promise that nothing was deleted. Without an
// answer the outcome is unknown, and onReply still accepts a success that comes late.
std::string deletionRefusal(const Json& reply) {
  if (SocialOverlayUtil::isNoResponse(reply)) return "Pobble Social could not be reached. Please try again.";
  switch (SocialOverlayUtil::statusOf(reply)) {
    case 406:
      return "That is not this account's password. Nothing was deleted.";
    case 429:
      return std::string(kSlowDownText) + " Nothing was deleted.";
    case 401:
    case 404:
      return "Your sign-in has run out. Please sign in again. Nothing was deleted.";
    default:
      return "Your account could not be deleted. Please try again.";
  }
}

void forgetDeletedAccount(App& app) {
  Settings& settings = app.settings();
  settings.removeUser(settings.getCurrentUser());
  // Saved right after the removal, so that the stored settings no longer hold the account either.
  settings.saveData();
  app.session().clear();
}

// Calls itself again after each fade until no scene change is running. It captures the App and not
// the panel, which may be gone by then.
void leaveAfterDeletion(App& app) {
  if (app.scenes().isChanging()) {
    // A change asked for now would be dropped: go once the running one is over.
    app.timers().after(engine::SceneManager::kFadeMs, [&app] { leaveAfterDeletion(app); });
    return;
  }
  // Any type but "close" will do for AccountScene, which would answer "close" by going to the menu
  // and so compete with the splash scene asked for next.
  app.scenes().hidePopup(Json{{"type", "accountDeleted"}});
  app.gotoScene(nullptr, sceneNames::kSplash, "fade");
}

}  // namespace account

std::unique_ptr<DeleteAccountPanel> DeleteAccountPanel::make(App& app, const engine::Ref<engine::Group>& parent,
                                                             Options options) {
  std::unique_ptr<DeleteAccountPanel> panel(new DeleteAccountPanel(app, std::move(options)));
  panel->build(parent);
  return panel;
}

// clean() leaves the group with its texts on screen, so the destructor has to remove it
// separately.
DeleteAccountPanel::~DeleteAccountPanel() {
  clean();
  if (group_) group_->removeSelf();
}

void DeleteAccountPanel::build(const engine::Ref<engine::Group>& parent) {
  SocialOverlayUtil u(app_);
  const double W = app_.displayUtil().W();
  const std::string font = u.fonts().main;
  group_ = engine::Group::make();
  group_->id = "deleteAccountPanel";
  // Covers the tab's own controls, so that no tap reaches them and nothing shows through.
  auto cover =
      u._insertRect(group_, 4, options_.top, W - 8, options_.height, 0, account::panelColor(), account::panelColor());
  cover->addTouchListener(scope_.bindOr(true, [this](const engine::TouchEvent& e) {
    // A touch beside the field puts the keyboard focus away as soon as it begins.
    if (e.phase == engine::TouchPhase::Began) SocialOverlayUtil(app_).dropFocus();
    return true;
  }));
  const double top = options_.top + 8;
  u._insertRoundedRect(group_, W / 2, top, W - 2 * kBoxInset, kBoxHeight, 10, 2, engine::Color::white(), warningRed(),
                       RP_TC);
  u._insertText(group_, "Delete my account?", W / 2, top + 24, font, 20, warningRed(), RP_C);
  auto body = u._insertText(group_,
                            "Your name, friends, news and profile will be gone for good. "
                            "To say yes, a grown-up types the password:",
                            W / 2, top + 44, font, 14, bodyText(), RP_TC);
  body->setWrapWidth(W - 4 * kBoxInset);

  SocialOverlayUtil::TextFieldOptions f;
  f.id = "deletePassword";
  f.x = W / 2 - kFieldWidth / 2;
  f.y = top + 112;
  f.width = kFieldWidth;
  f.height = kFieldHeight;
  f.size = 16;
  f.secure = true;
  f.listener = u.dropFocusOnSubmit();
  // The field is native and not a child of group_, so showNative(), hideNative() and clean() have
  // to handle it on its own.
  password_ = u._insertNativeTextField(f);

  message_ = u._insertText(group_, "", W / 2, top + 150, font, 14, warningRed(), RP_TC);
  message_->setWrapWidth(W - 4 * kBoxInset);
  message_->id = "deleteMessage";

  // The two buttons are 106 wide with centres 60 to either side of the middle, so each ends 7
  // short of it and 14 lie between them.
  deleteBtn_ = account::colorButton(app_, group_, "red", "deleteConfirm", "Delete", 106, 33, 16, W / 2 - 60,
                                    top + kBoxHeight - 30, RP_C,
                                    scope_.bind([this](const engine::ButtonEvent&) { touchDeleteBtn(); }));
  keepBtn_ = account::colorButton(app_, group_, "green", "deleteKeep", "Keep it", 106, 33, 16, W / 2 + 60,
                                  top + kBoxHeight - 30, RP_C, scope_.bind([this](const engine::ButtonEvent&) {
                                    // Ignored while a request runs, as its outcome is still open,
                                    // and after a deletion, when there is nothing left to keep.
                                    if (running_ || deleted_) return;
                                    auto onClose = options_.onClose;  // may delete this panel
                                    if (onClose) onClose();
                                  }));
  if (parent) parent->insert(group_);
}

void DeleteAccountPanel::showNative() {
  // After a deletion the field stays hidden, even if the tab asks for its native parts again.
  if (password_ && !deleted_) password_->show();
}

void DeleteAccountPanel::hideNative() {
  if (password_) password_->hide();
}

// Ending the scope first cuts off the buttons, the time limit and the display of a reply. The
// references are reset so that the destructor can call this again, and touchDeleteBtn takes the
// empty password_ as a sign to do nothing.
void DeleteAccountPanel::clean() {
  scope_.reset();
  if (password_) password_->remove();
  password_.reset();
  if (deleteBtn_) deleteBtn_->removeSelf();
  if (keepBtn_) keepBtn_->removeSelf();
  deleteBtn_.reset();
  keepBtn_.reset();
}

void DeleteAccountPanel::say(const std::string& text, bool isError) {
  message_->setText(text);
  message_->color = isError ? warningRed() : bodyText();
}

void DeleteAccountPanel::setButtonsActive(bool on) {
  // Pointers to the members, so the loop works on the references themselves; after clean() both
  // are empty and are skipped.
  for (auto* b : {&deleteBtn_, &keepBtn_})
    if (*b) (*b)->setActive(on);
}

void DeleteAccountPanel::touchDeleteBtn() {
  if (running_ || deleted_ || !password_) return;
  SocialOverlayUtil(app_).dropFocus();
  // Blanks at either end are not sent, and a password made only of blanks counts as missing.
  const std::string password = util::trim(password_->text());
  if (password.empty()) return say("Please type the password first. Nothing was deleted.", true);
  // Set before the request goes out, so that onReply accepts the answer however soon it comes.
  running_ = true;
  setButtonsActive(false);
  say("Deleting...", false);
  SocialComm::Options options;
  // When the time is up, a made-up reply with status 557 takes the same path as a refusal: the
  // buttons work again, the field is emptied and a message appears. Nothing happens if an answer
  // has already cleared running_.
  options.timeout = SocialComm::Timeout{kTimeoutSeconds, scope_.bind([this] {
                                          if (!running_) return;
                                          onReply(Json{{"status", 557}});
                                        })};
  // The device must forget a deleted account even when the panel is gone by the time the reply
  // comes (the social window closed meanwhile); the social client lives as long as the App.
  App& app = app_;
  auto shown = scope_.bind([this](const Json& reply) { onReply(reply); });
  app_.socialComm().deleteAccount(
      password,
      [&app, shown](const Json& reply) mutable {
        // Runs outside the panel's scope and ahead of shown(), which is bound to it, so the
        // device's record is gone before the panel says so.
        if (SocialOverlayUtil::isOk(reply)) account::forgetDeletedAccount(app);
        shown(reply);
      },
      std::move(options));
}

void DeleteAccountPanel::onReply(const Json& reply) {
  const bool ok = SocialOverlayUtil::isOk(reply);
  // A late refusal after the time limit says nothing new; a late success still counts.
  if (deleted_ || (!running_ && !ok)) return;
  running_ = false;
  if (!ok) {
    setButtonsActive(true);
    if (password_) password_->setText("");
    return say(account::deletionRefusal(reply), true);
  }
  // There is no way back from here: further replies, both buttons and showNative() check this
  // flag.
  deleted_ = true;
  hideNative();
  if (deleteBtn_) deleteBtn_->isVisible = false;
  if (keepBtn_) keepBtn_->isVisible = false;
  say("Your account has been deleted. Starting again as a guest...", false);
  App& app = app_;
  // The notice stays for 1500 ms. The timer holds just the App, so the departure happens even if
  // the panel is closed before then.
  app_.timers().after(kDeletedNoticeMs, [&app] { account::leaveAfterDeletion(app); });
}

}  // namespace quarrimo
