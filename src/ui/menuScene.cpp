/*
 * Runs the main menu, from a delayed build to the hand-over to the next scene. begin() schedules
 * build(), which draws the background and then starts in network-down mode, forwards to the
 * account scene, or shows the usable menu. A tap on a play button locks the main buttons through
 * mainButtonPressed(); from there the path must either leave the menu or unlock them with
 * setMainButtons(). leaveFor() takes the menu apart and sets leaving_, which late replies and taps
 * check before they act. Timers and service replies are bound to the scene's scope_.
 */
#include "src/ui/menuScene.hpp"
#include "src/ui/textOverArt.hpp"

#include <memory>
#include <optional>
#include <string>

#include "engine/widget/button.hpp"
#include "src/account/accountPopup.hpp"
#include "src/app/calmEffects.hpp"
#include "src/app/configValues.hpp"
#include "src/app/scene.hpp"
#include "src/app/splashNetworking.hpp"
#include "src/multi/friendPopup.hpp"
#include "src/multi/leavePopup.hpp"
#include "src/promo/crossPromoteOverlay.hpp"
#include "src/ui/backArrow.hpp"
#include "src/ui/bounce.hpp"

namespace quarrimo {

namespace {

constexpr int64_t kBuildDelayMs = 500;
constexpr int64_t kNeedsActionDelayMs = 500;
// The time between taking the menu's parts down and asking for the next scene, in leaveFor().
constexpr int64_t kLeaveDelayMs = 10;
// Also how long the main buttons stay locked after the room service failed to answer, since
// enterRooms() unlocks them when this notice goes.
constexpr int64_t kServerDownMs = 500;
constexpr int64_t kCalmNoticeMs = 1500;
constexpr int64_t kSocialUnavailableMs = 1000;
// The first play button's centre sits at the screen's height over this (a little past half way).
constexpr double kPlayButtonsTopDivisor = 1.81;

class MenuScene final : public Scene {
 public:
  // The constructor is private, so code outside gets a scene through here, with begin() already
  // called.
  static engine::Ref<MenuScene> make(App& app, const Json& params) {
    engine::Ref<MenuScene> scene(new MenuScene(app, params));
    scene->begin();
    return scene;
  }
  // Covers a scene that is dropped without onLeave(). After onLeave() has run, the second call
  // finds no listener left to remove.
  ~MenuScene() override { releaseListeners(); }

 private:
  // Scenes may be opened with null parameters. Anything but an object is replaced by an empty one,
  // because the keyed reads and writes on params_ need an object.
  MenuScene(App& app, const Json& params)
      : Scene(app),
        params_(params.is_object() ? params : Json::object()),
        bus_(*app.services().bus),
        networking_(*app.services().device, app.timers(),
                    config::text(app.config(), "communications", "reachability_host", Networking::kDefaultHost)) {}

  engine::Ref<engine::Group> self() { return std::static_pointer_cast<engine::Group>(shared_from_this()); }

  void begin();
  void build();
  void buildButtons();
  void buildSwitches();
  engine::Ref<engine::Button> playButton(const std::string& id, const std::string& label, double y,
                                         void (MenuScene::*onRelease)());
  void showGreeting();

  // --- network ---
  void networkTest();
  void onNetworkReport(bool reachable);
  void reloadSocialModel();

  // --- the buttons ---
  void onSingle();
  void onMulti();
  void onPlayWithFriends();
  void enterRooms(const engine::Ref<engine::Button>& button, const char* event, std::function<void()> enter);
  void onAccount();
  void onCrossPromote();
  void onFeedback();
  void onMusicOn();  // the music is on: switch it off
  void onMusicOff();
  void onSoundOn();
  void onSoundOff();
  void onCalmOn() { setCalmEffects(false); }  // calm effects are on: switch them off
  void onCalmOff() { setCalmEffects(true); }
  void setCalmEffects(bool on);
  void setMainButtons(bool active, bool dim);
  bool mainButtonPressed(const engine::Ref<engine::Button>& button);

  // --- overlays ---
  void showLeaveNotice(const std::string& reason);
  void showStatus(const std::string& text, int64_t ms, std::function<void()> onRemoved = {});
  void removeStatus();
  void showFriendPopup();
  void closeFriendPopup();
  void showAccountPopup();
  void removeAccountPopup();
  void leaveForAccount(const char* flag, bool value);
  void bindBackKey();

  // --- leaving ---
  void leaveFor(const std::string& scene, const Json& params);
  void releaseListeners();
  void onLeave() override { releaseListeners(); }

  // Not just what the scene was opened with: build() and leaveForAccount() add flags to it, and
  // the account scene receives the result.
  Json params_;
  // The runtime's, which outlives the App: the destructor may run after the App is gone.
  engine::NotificationBus& bus_;
  // Set by build() and cleared by the first report of a reachable network. While it is true, the
  // buttons that need the service are built inactive and dimmed.
  bool networkDown_ = false;
  Networking networking_;
  // Zero means that no such timer is running; statusTimer_ and modelListener_ follow the same
  // rule.
  engine::TimerId networkTimer_ = 0;
  engine::Ref<engine::Group> menuGroup_;
  // Null until their builders have run, and they stay null when build() forwards to the account
  // scene, so loops over them test each one.
  engine::Ref<engine::Button> singleBtn_, multiBtn_, playBtn_, socialBtn_;
  // On and off pictures of a switch are two buttons at the same place, of which one is visible.
  // Change both together, or the switch vanishes or shows both states.
  engine::Ref<engine::Button> musicOnBtn_, musicOffBtn_, soundOnBtn_, soundOffBtn_, calmOnBtn_, calmOffBtn_;
  engine::Ref<engine::Text> greeting_;
  engine::Ref<engine::Text> status_;
  engine::TimerId statusTimer_ = 0;
  std::unique_ptr<LeavePopup> leavePopup_;
  std::unique_ptr<FriendPopup> friendPopup_;
  std::unique_ptr<AccountPopup> accountPopup_;
  std::unique_ptr<CrossPromoteOverlay> crossPromote_;
  engine::ListenerId modelListener_ = 0;
  // Set once by leaveFor() and not cleared again: from then on the scene is on its way out.
  bool leaving_ = false;
};

void MenuScene::begin() {
  id = "menu";
  // A plain timer: the scene is returned empty at once and filled a moment later.
  app_.timers().after(kBuildDelayMs, scope_.bind([this] { build(); }));
}

void MenuScene::build() {
  DisplayUtil& ui = app_.displayUtil();
  const double W = ui.W(), H = ui.H();
  menuGroup_ = engine::Group::make();
  menuGroup_->id = "menu_group";
  insert(menuGroup_);
  auto [bgW, bgH] = ui.getBGDimensions();
  ui.newImageRect(menuGroup_, "images/bg-main.png", W / 2, H / 2, bgW, bgH, RP_C)->id = "menu_bg";

  // A missing flag counts as true, so a plain start assumes that the network is down until a test
  // says otherwise. The default is written back into params_ and travels on with it.
  if (!params_.contains("showNetworkDown")) params_["showNetworkDown"] = true;
  const bool needsAction = params_.value("showNeedsAction", false) == true;

  // Network-down mode takes precedence: showNeedsAction is looked at only when this flag is not
  // true.
  if (params_["showNetworkDown"] == true) {
    networkDown_ = true;
    // The setting is in seconds and the timer in milliseconds: 5 becomes 5000.
    const int64_t every = static_cast<int64_t>(config::retryTestNetworkInterval(app_.config()) * 1000);
    networkTimer_ = timers_.every(every, 0, scope_.bind([this](int) { networkTest(); }));
    // The repeating timer first fires after a full interval, so one test is made at once.
    // networkDown_ is already set by then, because onNetworkReport() ignores reports outside this
    // mode.
    networkTest();
  } else if (needsAction) {
    // The menu is just a stop on the way to the account scene here, so no buttons are built and
    // the background stands alone until then.
    timers_.after(kNeedsActionDelayMs, scope_.bind([this] { leaveFor(sceneNames::kAccountScene, params_); }));
    // The return below skips bindBackKey(), so the key is given its action here.
    app_.navigation().ON_BACK_BUTTON = [&device = *app_.services().device] { device.requestExit(); };
    return;
  }

  buildButtons();

  // In network-down mode nothing is fetched here; once the network is back, onNetworkReport()
  // looks at the social data already held.
  if (!networkDown_) reloadSocialModel();

  const DeviceConstants& k = app_.constants();
  DisplayUtil::ButtonOptions b;
  b.id = "socialBtn";
  b.defaultImage = "images/small_btn_up" + k.BTN_SUFFIX + ".png";
  b.overImage = "images/small_btn_down" + k.BTN_SUFFIX + ".png";
  b.width = 82;
  b.height = k.SMALL_BTN_HEIGHT;
  b.label = "Account";
  b.font = k.FONT_DEF;
  b.size = 16;
  b.onRelease = scope_.bind([this](const engine::ButtonEvent&) { onAccount(); });
  // Placed by its centre: half the height plus 2 leaves a 2-point gap at the bottom. With H 320
  // and a height of 40 the centre is at 298 and the lower edge at 318. At x 46, the 82-point width
  // starts 5 points from the left.
  socialBtn_ = ui.wBtn(menuGroup_, b, 46, H - k.SMALL_BTN_HEIGHT / 2 - 2, RP_C);
  socialBtn_->setActive(!networkDown_);
  if (networkDown_) socialBtn_->alpha = kInactiveAlpha;

  app_.sounds().playMusic(std::string(Sounds::menuMusic));
  bindBackKey();
}

void MenuScene::buildButtons() {
  DisplayUtil& ui = app_.displayUtil();
  const DeviceConstants& k = app_.constants();
  const double W = ui.W(), H = ui.H();

  DisplayUtil::ButtonOptions promo;
  promo.id = "CrossPromoteButton";
  promo.defaultImage = "images/crosspromote/tandrel_icon.png";
  promo.overImage = "images/crosspromote/tandrel_icon_press.png";
  promo.width = promo.height = 48;
  promo.onRelease = scope_.bind([this](const engine::ButtonEvent&) { onCrossPromote(); });
  // Placed by its top-right corner, so the icon ends 2 points inside the width W, or 18 points
  // past it on an iPad.
  ui.wBtn(menuGroup_, promo, ui.IS_IPAD() ? W + 18 : W - 2, 2, RP_TR);

  buildSwitches();

  DisplayUtil::ButtonOptions feedback;
  feedback.id = "feedbackBtn";
  feedback.defaultImage = "images/feedback_btn.png";
  feedback.overImage = "images/feedback_btn_click.png";
  feedback.width = 36;
  feedback.height = 31;
  feedback.onRelease = scope_.bind([this](const engine::ButtonEvent&) { onFeedback(); });
  ui.wBtn(menuGroup_, feedback, W - 99, H - 21, RP_C);

  // One visible button height plus a 10-point gap. With H 320 and a visible height of 40, the
  // three centres are at about 177, 227 and 277.
  const double step = k.BTN_VISIBLE_HEIGHT + 10;
  const double top = H / kPlayButtonsTopDivisor;
  singleBtn_ = playButton("singleBtn", "SINGLE PLAYER", top, &MenuScene::onSingle);
  multiBtn_ = playButton("multiBtn", "MULTIPLAYER", top + step, &MenuScene::onMulti);
  playBtn_ = playButton("playBtn", "PLAY WITH FRIENDS", top + 2 * step, &MenuScene::onPlayWithFriends);
  // The single player button is left out: it stays usable without a network. The other two start
  // in the state that networkDown_ calls for.
  for (auto* b : {&multiBtn_, &playBtn_}) {
    (*b)->setActive(!networkDown_);
    if (networkDown_) (*b)->alpha = kInactiveAlpha;
  }
  // Has to follow the play buttons, because the greeting takes its position from playBtn_.
  showGreeting();
}

// Makes one of the three large buttons. The handler is passed as a member function pointer, so the
// buttons differ just in id, text, height on the screen and action.
engine::Ref<engine::Button> MenuScene::playButton(const std::string& id, const std::string& label, double y,
                                                  void (MenuScene::*onRelease)()) {
  DisplayUtil& ui = app_.displayUtil();
  DisplayUtil::ButtonOptions b = ui.standardButton(id, label, 240, 20);
  b.onRelease = scope_.bind([this, onRelease](const engine::ButtonEvent&) { (this->*onRelease)(); });
  auto button = ui.wBtn(menuGroup_, b, ui.W() / 2, y, RP_C);
  // The bounce swings around the y the button has at this moment, so it starts after wBtn() has
  // placed it. Its timer runs on the App's timers but is added to the scene's own, so that
  // cancelAll() in leaveFor() ends it too.
  timers_.add(animations::bounce(app_.timers(), app_.tweens(), button));
  return button;
}

void MenuScene::showGreeting() {
  const Json name = app_.settings().getValue("avatar_name");
  // Without a saved name greeting_ stays null, and the profile listener in reloadSocialModel()
  // then has nothing to update.
  if (!name.is_string() || name.get<std::string>().empty()) return;
  DisplayUtil& ui = app_.displayUtil();
  // From the centre of the lowest button, half its visible height reaches its edge and 12 more
  // make the gap: a centre at 277 and a height of 40 put the text's top at 309.
  const double top = playBtn_->y + app_.constants().BTN_VISIBLE_HEIGHT / 2 + 12;
  greeting_ = ui.newText(menuGroup_, "Hi, " + name.get<std::string>(), ui.W() / 2, top, app_.constants().FONT_DEF, 20,
                         rgb(255, 255, 255), RP_TC);
  greeting_->id = "menu_greeting";
  outlineOverArt(*greeting_);  // white on the pale hill
}

void MenuScene::buildSwitches() {
  DisplayUtil& ui = app_.displayUtil();
  const double W = ui.W(), H = ui.H();
  // Makes one picture of a switch. Both states use the same image, since growing is what shows the
  // press. The event handler below captures a raw pointer because a Ref to the button, stored in
  // the button's own handler, would keep it alive for good.
  auto make = [&](const std::string& id, const std::string& image, double x, void (MenuScene::*handler)()) {
    DisplayUtil::ButtonOptions b;
    b.id = id;
    b.defaultImage = image;
    b.overImage = image;
    b.width = 36;
    b.height = 31;
    b.onRelease = scope_.bind([this, handler](const engine::ButtonEvent&) { (this->*handler)(); });
    auto button = ui.wBtn(menuGroup_, b, x, H - 21, RP_C);
    // Grown while the finger is on it.
    button->setOnEvent([raw = button.get()](const engine::ButtonEvent& e) {
      // The handler is the button's own, so the button is alive while it runs.
      const bool grow =
          (e.phase == engine::ButtonEvent::Phase::Press || e.phase == engine::ButtonEvent::Phase::Moved) && e.inside;
      // Set on every event, so a release, or a finger sliding off the button, brings the size back
      // to 1.0.
      raw->xScale = raw->yScale = grow ? 1.2 : 1.0;
    });
    return button;
  };
  musicOnBtn_ = make("musicOnBtn", "images/button-music-on.png", W - 23, &MenuScene::onMusicOn);
  musicOffBtn_ = make("musicOffBtn", "images/button-music-off.png", W - 23, &MenuScene::onMusicOff);
  soundOnBtn_ = make("soundOnBtn", "images/button-sound-on.png", W - 60, &MenuScene::onSoundOn);
  soundOffBtn_ = make("soundOffBtn", "images/button-sound-off.png", W - 60, &MenuScene::onSoundOff);
  // Compared with false, so that a setting not stored yet counts as on; the sound setting is read
  // the same way.
  const bool music = app_.settings().getValue("musicOn") != false;
  const bool sound = app_.settings().getValue("soundOn") != false;
  musicOnBtn_->isVisible = music;
  musicOffBtn_->isVisible = !music;
  soundOnBtn_->isVisible = sound;
  soundOffBtn_->isVisible = !sound;
  // Calm effects sit with the sound switches, past the feedback button.
  calmOnBtn_ = make("calmOnBtn", "images/button-calm-on.png", W - 138, &MenuScene::onCalmOn);
  calmOffBtn_ = make("calmOffBtn", "images/button-calm-off.png", W - 138, &MenuScene::onCalmOff);
  // Compared with true, the other way round from music and sound: a setting not stored yet counts
  // as off.
  const bool calm = app_.settings().getValue(kCalmEffectsKey) == true;
  calmOnBtn_->isVisible = calm;
  calmOffBtn_->isVisible = !calm;
}

void MenuScene::setCalmEffects(bool on) {
  app_.settings().setValue(kCalmEffectsKey, on);
  app_.sounds().playSound(Sounds::Effect::toggleSound);
  calmOnBtn_->isVisible = on;
  calmOffBtn_->isVisible = !on;
  // The picture alone does not say what the switch is: say it in words.
  showStatus(on ? "Calm effects on" : "Calm effects off", kCalmNoticeMs);
}

// --- switches and small buttons -----------------------------------------------------------------

void MenuScene::onMusicOn() {
  app_.settings().setValue("musicOn", false);
  // Stops the channel and keeps the music current, so switching on restarts it with its fade-in.
  app_.sounds().playMusic(std::string(Sounds::menuMusic));
  app_.sounds().playSound(Sounds::Effect::toggleSound);
  musicOnBtn_->isVisible = false;
  musicOffBtn_->isVisible = true;
}

void MenuScene::onMusicOff() {
  // Stored before playMusic() is called: onMusicOn() makes the same call with the same music, so
  // the setting is what tells the two apart.
  app_.settings().setValue("musicOn", true);
  app_.sounds().playSound(Sounds::Effect::toggleSound);
  app_.sounds().playMusic(std::string(Sounds::menuMusic));
  musicOffBtn_->isVisible = false;
  musicOnBtn_->isVisible = true;
}

void MenuScene::onSoundOn() {
  // No toggle sound is asked for here, unlike in the other switch handlers, as the player has just
  // turned sounds off.
  app_.settings().setValue("soundOn", false);
  soundOnBtn_->isVisible = false;
  soundOffBtn_->isVisible = true;
}

void MenuScene::onSoundOff() {
  // Stored first, so that the toggle sound below is played under the new setting.
  app_.settings().setValue("soundOn", true);
  app_.sounds().playSound(Sounds::Effect::toggleSound);
  soundOffBtn_->isVisible = false;
  soundOnBtn_->isVisible = true;
}

void MenuScene::onCrossPromote() {
  app_.sounds().playSound(Sounds::Effect::toggleSound);
  // The overlay is made on the first tap and kept: going back hides it, and later taps show the
  // same one again.
  if (!crossPromote_) {
    CrossPromoteOverlay::Options o;
    o.onBack = scope_.bind([this] {
      crossPromote_->hide();
      bindBackKey();  // the key closes the application again
    });
    crossPromote_ = CrossPromoteOverlay::make(app_, menuGroup_, std::move(o));
  }
  // Popups and notices may have been added to menuGroup_ since the overlay was made, so it is
  // raised above them before it is shown.
  crossPromote_->toFront();
  crossPromote_->show();
}

void MenuScene::bindBackKey() {
  // Captures the device and nothing of the scene, so the handler does not reach into the menu if
  // it is still set after the menu has gone.
  app_.navigation().ON_BACK_BUTTON = [&device = *app_.services().device] { device.requestExit(); };
}

// The subject and body are already percent-encoded (%20 is a space, %3F a question mark), and new
// text must be too. The address goes in as it stands.
std::string menuFeedbackLink(const std::string& address) {
  return "mailto:" + address +
         "?subject=Quarrimo%20Feedback&body=*Found%20a%20bug%3F%20Something%20we%20can%20improve%3F%20Just%20want%20to%"
         "20say%20hi%3F%20We're%20always%20eager%20to%20hear%20from%20you.%20Thanks!%20-%20Tandrel%20Labs*";
}

void MenuScene::onFeedback() {
  app_.sounds().playSound(Sounds::Effect::tapSound);
  app_.runtime().alerts().show(
      "Feedback", "Please email us your feedback. Thanks a bunch!", {"Ok", "Cancel"}, scope_.bind([this](int button) {
        // Buttons count from 1 in the order of the list, so 1 is "Ok"; any other answer ends here
        // without a log entry.
        if (button != 1) return;
        app_.analytics().logEvent("FeedbackClicked");
        const std::string address = config::text(app_.config(), "game", "feedback_address", "");
        // The parent gate comes next. A refusal there is silent, and so is success: the callback
        // speaks up for a failure alone.
        app_.linkOut().open(menuFeedbackLink(address), scope_.bind([this, address](LinkOut::Outcome outcome) {
          // Without a mail program nothing at all would happen: the address is the way left.
          if (outcome != LinkOut::Outcome::failed) return;
          app_.runtime().alerts().show(
              "Feedback",
              "The mail program could not be opened. Please write to us at " + address + ". Thanks a bunch!", {"OK"},
              nullptr);
        }));
      }));
}

// --- the main buttons -------------------------------------------------------------------------

void MenuScene::setMainButtons(bool active, bool dim) {
  for (auto* b : {&singleBtn_, &multiBtn_, &playBtn_, &socialBtn_}) {
    // The network can come back before the buttons are built, and the account button is made later
    // than the others.
    if (!*b) continue;
    (*b)->setActive(active);
    // With dim false the look is left alone, for the short lock while a tap is handled. With dim
    // true it follows the state, which is how the buttons brighten when the network returns.
    if (dim) (*b)->alpha = active ? 1.0 : kInactiveAlpha;
  }
}

// Lets one tap through at a time. The first tap deactivates all four main buttons, so a second
// one, on whichever of them, finds its button inactive and gets false. A caller that gets true
// owns the lock and must release it or leave.
bool MenuScene::mainButtonPressed(const engine::Ref<engine::Button>& button) {
  if (!button || !button->isActive() || leaving_) return false;
  setMainButtons(false, false);
  app_.sounds().playSound(Sounds::Effect::tapSound);
  return true;
}

void MenuScene::onSingle() {
  if (!mainButtonPressed(singleBtn_)) return;
  app_.analytics().logEvent("PlaySinglePlayerClicked");
  // On success the buttons stay locked while the fade runs, so a further tap cannot ask for
  // another scene.
  if (app_.gotoScene(nullptr, sceneNames::kSingle, "fade")) return;
  setMainButtons(true, false);  // no such scene: the manager's alert is up and the menu stays
}

void MenuScene::onMulti() {
  enterRooms(multiBtn_, "PlayMultiplayerClicked", [this] {
    // Goes straight to the scene manager and not through leaveFor(), so the menu is not taken
    // apart here before the fade.
    if (app_.gotoScene(nullptr, sceneNames::kMulti, "fade")) return;
    setMainButtons(true, false);
  });
}

void MenuScene::onPlayWithFriends() {
  enterRooms(playBtn_, "PlayWithFriendsClicked", [this] {
    // A guest stays on the menu with the main buttons locked; closeFriendPopup() unlocks them
    // again.
    if (app_.settings().getValue("user_status") == "GUEST") return showFriendPopup();
    leaveFor(sceneNames::kFriendList, nullptr);
  });
}

// The shared way into rooms: lock the buttons, log the event, ask the service, check the sign-in,
// then run enter. The lock is still held when enter runs, so enter has to leave the menu or
// release it.
void MenuScene::enterRooms(const engine::Ref<engine::Button>& button, const char* event, std::function<void()> enter) {
  if (!mainButtonPressed(button)) return;
  app_.analytics().logEvent(event);
  removeStatus();
  // The room service must answer and the player be signed in before any way into rooms.
  app_.communications().test(scope_.bind([this, enter = std::move(enter)](const std::optional<Json>& time) {
    // The answer comes later, and the player may have left the menu by another way in the
    // meantime.
    if (leaving_) return;
    // No time in the answer means that the service did not respond. The buttons come back when the
    // notice goes, so a retry has to wait for that.
    if (!time) return showStatus(kMenuServerDown, kServerDownMs, [this] { setMainButtons(true, false); });
    // The buttons stay locked here, because the notice's own way on is to the splash scene.
    if (!app_.communications().mId()) return showLeaveNotice(kMenuSignInAgain);
    enter();
  }));
}

void MenuScene::onAccount() {
  // The same checks as in mainButtonPressed(), but without the lock.
  if (!socialBtn_ || !socialBtn_->isActive() || leaving_) return;
  app_.sounds().playSound(Sounds::Effect::tapSound);
  app_.analytics().logEvent("AccountClicked");
  if (networkDown_) return showStatus(kMenuSocialUnavailable, kSocialUnavailableMs);
  if (!app_.communications().mId()) return showLeaveNotice(kMenuSignInAgain);
  // accountPopup_ stays set until the delayed reset in removeAccountPopup(), so a second tap does
  // not open a second popup.
  if (!accountPopup_) showAccountPopup();
}

// Three of the four handlers lead to the account scene and differ in the flag they send; closing
// is the one that returns to the menu and activates its buttons.
void MenuScene::showAccountPopup() {
  AccountPopup::Handlers h;
  h.onLogin = scope_.bind([this] { leaveForAccount("showLoginDialog", true); });
  h.onProfile = scope_.bind([this] {
    // Only a named account has a social window of its own; anyone else logs in first.
    leaveForAccount("showLoginDialog", app_.settings().getValue("user_status") != "NAMED");
  });
  h.onClose = scope_.bind([this] {
    removeAccountPopup();
    setMainButtons(true, false);
  });
  h.onSignup = scope_.bind([this] { leaveForAccount("showSignupDialog", true); });
  accountPopup_ = AccountPopup::make(app_, menuGroup_, std::move(h));
}

void MenuScene::removeAccountPopup() {
  if (accountPopup_) accountPopup_->remove();
  // Destroyed later: its own button handler is what runs this.
  timers_.after(0, scope_.bind([this] { accountPopup_.reset(); }));
}

// leaveFor() cancels the scene's timers, including the delayed reset that removeAccountPopup() has
// just set. After a successful leave the popup object therefore lasts as long as the scene.
void MenuScene::leaveForAccount(const char* flag, bool value) {
  removeAccountPopup();
  // Added to what the scene was opened with, so the account scene sees the earlier flags as well
  // as this one.
  params_[flag] = value;
  leaveFor(sceneNames::kAccountScene, params_);
}

// --- network-down mode --------------------------------------------------------------------------

void MenuScene::networkTest() {
  if (leaving_) return;
  networking_.networkReachabilityCallback =
      scope_.bind([this](const Json& e) { onNetworkReport(!e.is_object() || e.value("isReachable", true) != false); });
  // True means that the platform is watching and will report through the callback set above, so
  // the service need not be asked.
  if (networking_.detectNetwork()) return;

  // The platform cannot watch: ask the room service, and count silence as no network.
  const int64_t timeoutMs = static_cast<int64_t>(config::networkCheckTimeout(app_.config()) * 1000);
  // Shared, so that the reply's callback can cancel the timeout that was started before the
  // request.
  auto timeout = std::make_shared<engine::TimerId>(0);
  *timeout = timers_.after(timeoutMs, scope_.bind([this] { onNetworkReport(false); }));
  // Noted when the question is asked. leaveFor() adds 1 on the way out, so a reply asked for under
  // 7 that arrives under 8 is dropped.
  const int sceneId = app_.navigation().MULTI_ROOM_SCENE_ID;
  app_.communications().test(scope_.bind([this, timeout, sceneId](const std::optional<Json>& time) {
    // Cancelled first, so that an answer in time is not followed by a report of no network. An
    // answer after the timeout still counts, as the menu is then still in network-down mode.
    timers_.cancel(*timeout);
    if (app_.navigation().MULTI_ROOM_SCENE_ID != sceneId) return;
    onNetworkReport(time.has_value());
  }));
}

void MenuScene::onNetworkReport(bool reachable) {
  // A report of no network changes nothing: the repeating timer simply tries again. A second good
  // report is ignored too, since the first one has cleared networkDown_.
  if (!reachable || !networkDown_ || leaving_) return;
  networkDown_ = false;
  if (networkTimer_) timers_.cancel(networkTimer_);
  networkTimer_ = 0;
  networking_.networkReachabilityCallback = nullptr;
  networking_.stopWatching();
  // A network without social data is not enough to play with others: the notice leads to the
  // splash scene, and the buttons stay dimmed.
  if (!app_.socialModel().mySocialData()) return showLeaveNotice(kMenuSignInAgain);
  setMainButtons(true, true);
}

void MenuScene::reloadSocialModel() {
  // Registers the listener once, and before initializeData() below, so that a notification sent
  // during that call is not missed.
  if (!modelListener_) {
    modelListener_ = bus_.add("modelInitialized", scope_.bind([this](const Json& note) {
      // The profile fetch brings the service's view of the name; greet with it.
      const Json obj = note.value("obj", Json::object());
      // The notification covers more than the profile; other types are passed over. A null
      // greeting_ means that there was no saved name to greet with.
      if (!greeting_ || !obj.is_object() || obj.value("type", "") != "profile") return;
      auto model = app_.socialModel().mySocialData();
      if (!model) return;
      const Json name = model->my_profile.value("avatar_name", Json());
      if (name.is_string() && !name.get<std::string>().empty()) greeting_->setText("Hi, " + name.get<std::string>());
    }));
  }
  // Left empty: the scene learns of the result through the bus and not through this listener.
  ModelListener listener;
  app_.socialModel().initializeData(app_.settings().getAllSettings(), std::move(listener));
}

// --- overlays -----------------------------------------------------------------------------------

void MenuScene::showLeaveNotice(const std::string& reason) {
  // Made on first use and kept, so a later notice shows the same popup with its own reason.
  if (!leavePopup_)
    leavePopup_ = LeavePopup::make(app_, menuGroup_, scope_.bind([this] { leaveFor(sceneNames::kSplash, nullptr); }));
  leavePopup_->show(reason, true);
}

// May be called with no notice up: a zero timer and a null text are skipped.
void MenuScene::removeStatus() {
  if (statusTimer_) timers_.cancel(statusTimer_);
  statusTimer_ = 0;
  if (status_) status_->removeSelf();
  status_.reset();
}

void MenuScene::showStatus(const std::string& text, int64_t ms, std::function<void()> onRemoved) {
  // There is one line for notices, so the previous text and its timer go before the new text is
  // put in the same place.
  removeStatus();
  DisplayUtil& ui = app_.displayUtil();
  status_ =
      ui.newText(menuGroup_, text, ui.W() / 2, ui.H() - 45, app_.constants().FONT_DEF, 20, rgb(255, 255, 255), RP_C);
  status_->id = "menu_status";
  statusTimer_ = timers_.after(ms, scope_.bind([this, onRemoved = std::move(onRemoved)] {
    // The timer has fired, so its id is dropped; otherwise removeStatus() would later cancel a
    // timer that is no longer there.
    statusTimer_ = 0;
    if (status_) status_->removeSelf();
    status_.reset();
    // Runs last, with the text and the timer id already cleared, so it may show another notice
    // itself.
    if (onRemoved) onRemoved();
  }));
}

void MenuScene::showFriendPopup() {
  // Still set between closing and the delayed reset, so a new popup cannot replace one whose
  // handler is running.
  if (friendPopup_) return;
  // The first callback closes the popup, the second leads to sign-up. Closing comes first there
  // too, so the menu is usable again if leaveFor() finds no account scene. The parameters are new
  // ones and not params_.
  friendPopup_ = FriendPopup::make(app_, menuGroup_, scope_.bind([this] { closeFriendPopup(); }), scope_.bind([this] {
    closeFriendPopup();
    leaveFor(sceneNames::kAccountScene, Json{{"showSignupDialog", true}});
  }));
}

void MenuScene::closeFriendPopup() {
  if (friendPopup_) friendPopup_->remove();
  // Destroyed later: its own touch handler is what runs this.
  timers_.after(0, scope_.bind([this] { friendPopup_.reset(); }));
  setMainButtons(true, false);
}

// --- leaving ------------------------------------------------------------------------------------

void MenuScene::leaveFor(const std::string& scene, const Json& params) {
  // The first request wins: a second one during the delay would switch scenes twice.
  if (leaving_) return;
  if (!app_.hasScene(scene)) {
    // Not built yet: let the scene manager say so, and keep the menu usable.
    app_.gotoScene(params, scene);
    setMainButtons(true, false);
    return;
  }
  leaving_ = true;
  if (accountPopup_) accountPopup_->remove();
  if (crossPromote_) crossPromote_->clean();
  for (auto* b : {&singleBtn_, &multiBtn_, &playBtn_, &socialBtn_})
    if (*b) (*b)->removeSelf();
  // Ends the bounces, the network test and a pending notice together. The ids are zeroed with
  // them, so that nothing later tries to cancel them.
  timers_.cancelAll();
  networkTimer_ = statusTimer_ = 0;
  networking_.networkReachabilityCallback = nullptr;
  networking_.stopWatching();
  // Uses the App's timers, as the scene's own have just been cancelled. The scene name and
  // parameters are copied, because the caller's may be gone when this runs.
  app_.timers().after(kLeaveDelayMs, scope_.bind([this, scene, params] {
    if (menuGroup_) menuGroup_->removeSelf();
    // Makes replies still on their way to networkTest() stale. It comes before gotoScene(), so
    // that a scene made by that call starts with the new number.
    app_.navigation().MULTI_ROOM_SCENE_ID += 1;
    app_.gotoScene(params, scene);
  }));
}

// Reached from both onLeave() and the destructor, so it has to bear being run twice: the zeroed id
// keeps the listener from being removed a second time.
void MenuScene::releaseListeners() {
  if (modelListener_) bus_.remove(modelListener_);
  modelListener_ = 0;
  networking_.networkReachabilityCallback = nullptr;
  networking_.stopWatching();
}

}  // namespace

engine::Ref<engine::Group> makeMenuScene(App& app, const engine::Json& params) { return MenuScene::make(app, params); }

}  // namespace quarrimo
