/*
 * Runs the start-up screen: it plays the title animation, tests the network and the version, signs
 * the player in and moves to the first scene. Control passes through callbacks, from networkTest()
 * to versionCheck(), connect() and signIn(), which uses the stored account, one found for the
 * device or a new guest. The exits all go through exitWith(), which sets left_; replies and
 * timeouts test it, so a late one cannot leave twice. An update prompt ends the flow without
 * leaving, and a failed guest sign-up starts connect() again after a pause.
 */
#include "src/app/splashScene.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/app/configValues.hpp"
#include "src/app/scene.hpp"
#include "src/app/splash.hpp"
#include "src/app/splashNetworking.hpp"
#include "src/game/board.hpp"

namespace quarrimo {

namespace {

constexpr int64_t kGuestRetryMs = 30000;
constexpr const char* kUpdateText = "Click to update the game!";

int statusOf(const Json& result) { return result.is_object() ? result.value("status", 0) : 0; }

// Accepts a number or a text that is a number to its last character: "1.05" gives 1.05, while "",
// "1.2b" and "1.2.3" give nothing.
std::optional<double> asNumber(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  const std::string s = v.get<std::string>();
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0') return std::nullopt;
  return d;
}

// Ids may come as text or as numbers, so a number counts as present, even 0. Null and the empty
// text do not.
bool hasText(const Json& v) {
  if (v.is_string()) return !v.get<std::string>().empty();
  return v.is_number();
}

// {avatar_name, user_id} of an account, for the login that the menu will propose.
Json proposal(const Json& user) {
  Json p = Json::object();
  if (user.is_object()) {
    if (user.contains("avatar_name")) p["avatar_name"] = user["avatar_name"];
    if (user.contains("user_id")) p["user_id"] = user["user_id"];
  }
  return p;
}

class SplashScene final : public Scene {
 public:
  // Built in two steps because build() calls self(), and shared_from_this() works only once a
  // shared pointer owns the scene, which is not yet so in the constructor.
  static engine::Ref<SplashScene> make(App& app) {
    engine::Ref<SplashScene> scene(new SplashScene(app));
    scene->build();
    return scene;
  }
  ~SplashScene() override { networking_.networkReachabilityCallback = nullptr; }

 private:
  explicit SplashScene(App& app)
      : Scene(app),
        networking_(*app.services().device, app.timers(),
                    config::text(app.config(), "communications", "reachability_host", Networking::kDefaultHost)),
        random_(0) {}

  void build();
  engine::Ref<engine::Group> self() { return std::static_pointer_cast<engine::Group>(shared_from_this()); }

  // --- the flow ---
  void networkTest();
  void onReachability(const Json& event);
  void versionCheck(bool strict);
  void connect();
  void productionConnect();
  void debugConnect();
  void signIn();  // the last step of both procedures
  void findDeviceUsers();
  void loginStored();
  void login(const Json& user, const std::string& password);
  void onLoginReply(const Json& result, const Json& tried);
  void registerGuest();
  void onGuestFailed();

  // --- exits ---
  void exitSignedIn() { exitWith({{"showNeedsAction", false}, {"showNetworkDown", false}}); }
  void exitMustLogIn(const std::optional<Json>& proposed);
  void exitNetworkDown() { exitWith({{"showNeedsAction", true}, {"showNetworkDown", true}}); }
  void exitWith(Json params);

  // --- screen ---
  void setStatus(const std::string& text, engine::Color color, double size = 14, const std::string& link = "");
  void showDebugButtons();
  void removeDebugButtons();

  SocialComm::Options withTimeout();
  double timeoutSeconds() const;
  const std::string& deviceId() const { return app_.socialComm().getDeviceId(); }

  Networking networking_;
  SeededRandom random_;
  std::unique_ptr<Splash> splash_;
  bool debugProcedure_ = false;
  bool left_ = false;
  // Set when the version check is started, not when it is answered.
  bool versionChecked_ = false;
  engine::TimerId retryTimer_ = 0;
  engine::Ref<engine::Text> status_;
  engine::Ref<engine::Line> underline_;
  std::string link_;
  std::vector<engine::Ref<engine::Button>> debugButtons_;
};

void SplashScene::build() {
  id = sceneNames::kSplash;
  const Json& cfg = app_.config();
  app_.navigation().ON_BACK_BUTTON = nullptr;

  // 1. The connect procedure.
  debugProcedure_ = config::flag(cfg, "social", "showDebugDeviceId", false);

  // 2. The title animation and the empty status line over it.
  const std::string orientation = config::text(cfg, "game", "splashOrientation", "portrait");
  splash_ = std::make_unique<Splash>(app_.displayUtil(), app_.tweens(), self(), orientation,
                                     config::flag(cfg, "game", "show_testing_in_splash", false));
  setStatus("", rgb(255, 255, 255));

  // 3. The random generator. The clock's seconds are 0 this early in a run, which gave every
  // new guest the same avatar: the seed comes from the system's own source instead.
  random_.seed(app_.services().device->randomSeed());

  // The social client asks for the game table once, when it is first used.
  if (!app_.socialComm().getGAME_IDS()) app_.socialComm().start();

  // 4. and 5. The animation and the theme, together; the network test after the fade-in.
  splash_->start(scope_.bind([this] { networkTest(); }));
  app_.sounds().playSound(Sounds::Effect::themeSound);
}

double SplashScene::timeoutSeconds() const {
  const Json& cfg = app_.config();
  // A game that needs the social service waits longer before giving up: 10 seconds against 5
  // unless the configuration says otherwise.
  if (config::flag(cfg, "social", "requiresSocial", false))
    return config::number(cfg, "social", "splashConnectionRequiredTimeout", 10);
  return config::number(cfg, "social", "splashConnectionOptionalTimeout", 5);
}

SocialComm::Options SplashScene::withTimeout() {
  SocialComm::Options options;
  // Each request gets its own timeout, which ends the visit as "network down". If the reply has
  // already led to an exit, left_ makes the timeout do nothing.
  options.timeout = SocialComm::Timeout{timeoutSeconds(), scope_.bind([this] {
                                          if (!left_) exitNetworkDown();
                                        })};
  return options;
}

// --- network test and version check --------------------------------------------------------

void SplashScene::networkTest() {
  if (left_) return;
  // Set before the watch starts: Networking remembers an answer even when no callback is set, so a
  // first report missed here would not be repeated until the network changed. Where the platform
  // cannot watch, the version request itself serves as the network test, hence the strict check.
  networking_.networkReachabilityCallback = scope_.bind([this](const Json& e) { onReachability(e); });
  if (!networking_.detectNetwork()) versionCheck(true);
}

void SplashScene::onReachability(const Json& event) {
  if (left_) return;
  // Stands before the versionChecked_ test, so losing the network also ends the visit while a
  // login or registration is under way. An event without the field counts as reachable.
  if (event.is_object() && event.value("isReachable", true) == false) return exitNetworkDown();
  // The watch reports every change; the flow itself runs once per visit.
  if (versionChecked_) return;
  versionCheck(false);
}

void SplashScene::versionCheck(bool strict) {
  // Marked before the request goes out, so that a network that drops and returns cannot start a
  // second flow beside the first.
  versionChecked_ = true;
  const std::string gameId = app_.socialComm().gameId();
  app_.socialComm().getGameInfo(gameId, scope_.bind([this, strict](const Json& result) {
    if (left_) return;
    if (!SocialComm::isOk(result)) {
      // With no reachability watch, a failed request is the only sign of a missing network, so it
      // ends the visit. With a watch the host was just reported reachable, and the flow goes on
      // without a version.
      if (strict) return exitNetworkDown();
      return connect();
    }
    const Json data = result.value("data", Json::object());
    auto server = asNumber(data.is_object() ? data.value("version", Json()) : Json());
    auto mine = asNumber(config::section(app_.config(), "game").value("version", Json("1.00")));
    // Versions are compared as numbers: a server at 1.05 stops a game at 1.00, while equal or
    // lower lets it pass. If either side is not a number, the check is skipped and the flow goes
    // on to connect().
    if (server && mine && *server > *mine) {
      // The flow ends here: the player can only follow the link.
      const std::string url = data.value("upgrade_url", Json("")).is_string() ? data.value("upgrade_url", "") : "";
      return setStatus(kUpdateText, rgb(255, 0, 0), 20, url);
    }
    connect();
  }),
                                withTimeout());
}

// --- connect procedures ----------------------------------------------------------------------

void SplashScene::connect() {
  if (left_) return;
  if (debugProcedure_)
    debugConnect();
  else
    productionConnect();
}

void SplashScene::productionConnect() {
  Settings& settings = app_.settings();
  const std::string id = app_.services().device->info().deviceId;
  settings.setUser(settings.getCurrentUser());
  settings.saveData();
  // Must come before signIn(), which looks up, registers and logs in guests by the client's device
  // id.
  app_.socialComm().setDeviceId(id);
  signIn();
}

void SplashScene::debugConnect() {
  setStatus("Connecting...", rgb(255, 255, 255));
  // Without a device id the flow pauses here. A button sets one and calls this method again, which
  // then passes on to signIn().
  if (deviceId().empty()) return showDebugButtons();
  signIn();
}

void SplashScene::signIn() {
  // A stored user id means this device has signed in or registered before; otherwise the service
  // is asked which accounts it knows for the device.
  if (hasText(app_.settings().getValue("user_id")))
    loginStored();
  else
    findDeviceUsers();
}

void SplashScene::showDebugButtons() {
  // Clears a row left from an earlier call, so buttons never pile up.
  removeDebugButtons();
  DisplayUtil& ui = app_.displayUtil();
  const bool landscape = Splash::isLandscape(config::text(app_.config(), "game", "splashOrientation", "portrait"));
  struct Choice {
    const char* label;
    const char* image;
    const char* suffix;
  };
  const Choice choices[] = {{"Device", "images/social/btn_red2_small.png", ""},
                            {"Debug 2", "images/social/btn_blue.png", "_2"},
                            {"Debug 3", "images/social/btn_red2_small.png", "_3"}};
  // Left edges for portrait and landscape. The buttons are 210 wide drawn at half scale, so a step
  // of 105 sets them side by side.
  const double xs[] = {5, 110, 215}, xl[] = {85, 190, 295};
  for (int i = 0; i < 3; ++i) {
    DisplayUtil::ButtonOptions b;
    b.id = std::to_string(i + 1) + "device";
    b.defaultImage = choices[i].image;
    b.overImage = "images/social/btn_red2_small_roll.png";
    b.width = 210;
    b.height = 66;
    b.label = choices[i].label;
    b.font = app_.constants().FONT_DEF;
    b.size = 24;
    const std::string suffix = choices[i].suffix;
    b.onRelease = scope_.bind([this, suffix](const engine::ButtonEvent&) {
      if (left_) return;
      app_.sounds().playSound(Sounds::Effect::tapSound);
      // The suffix lets one device act as three: with the id "abc", the second button signs in as
      // "abc_2", which has accounts of its own.
      app_.socialComm().setDeviceId(app_.services().device->info().deviceId + suffix);
      // Removing the buttons from inside one's own handler: run the rest once it has returned.
      timers_.after(0, scope_.bind([this] {
        removeDebugButtons();
        debugConnect();
      }));
    });
    auto button = ui.wBtn(self(), b, landscape ? xl[i] : xs[i], landscape ? 275 : 400, RP_TL);
    button->xScale = button->yScale = 0.5;
    debugButtons_.push_back(button);
  }
}

void SplashScene::removeDebugButtons() {
  for (auto& b : debugButtons_) b->removeSelf();
  debugButtons_.clear();
}

// --- signing in -----------------------------------------------------------------------------

void SplashScene::findDeviceUsers() {
  app_.socialComm().getDeviceUsers(deviceId(), scope_.bind([this](const Json& result) {
    if (left_) return;
    if (!SocialComm::isOk(result)) return exitNetworkDown();
    const Json list = result.value("data", Json());
    // No account for this device yet, so a guest is made.
    if (!list.is_array() || list.empty()) return registerGuest();
    auto isGuest = [](const Json& u) { return u.is_object() && u.value("user_status", "") == "GUEST"; };
    if (list.size() == 1) {
      if (isGuest(list[0])) return login(list[0], deviceId());
      return exitMustLogIn(proposal(list[0]));
    }
    // The first guest in the list wins, since its password is the device id and no one has to type
    // it. With named A, guest B and guest C, B is logged in; with only named A and B, the last
    // one, B, is proposed to the player.
    for (const Json& user : list)
      if (isGuest(user)) return login(user, deviceId());
    exitMustLogIn(proposal(list.back()));
  }),
                                   withTimeout());
}

void SplashScene::loginStored() {
  const Json& record = app_.settings().getAllSettings();
  const bool named = record.value("user_status", Json("")) == "NAMED";
  // Guests are registered with the device id as password, so it serves for any record not marked
  // NAMED. A named account uses its stored password, or an empty one when that is missing or not
  // text.
  std::string password = deviceId();
  if (named) password = record.value("password", Json("")).is_string() ? record.value("password", "") : "";
  login(record, password);
}

void SplashScene::login(const Json& user, const std::string& password) {
  // A copy of the two fields, because user may belong to a reply that is gone by the time the
  // login is answered. It also fills in the login form if the login fails.
  const Json tried = proposal(user);
  std::optional<std::string> name;
  if (tried.contains("avatar_name") && tried["avatar_name"].is_string()) name = tried["avatar_name"].get<std::string>();
  app_.socialComm().login(name, tried.value("user_id", Json()), password,
                          scope_.bind([this, tried](const Json& result) { onLoginReply(result, tried); }),
                          withTimeout());
}

void SplashScene::onLoginReply(const Json& result, const Json& tried) {
  if (left_) return;
  const int status = statusOf(result);
  if (SocialComm::isOk(result)) {
    // No password: a named account's stored one stays as it is.
    app_.socialComm().onLoginSuccessDefault(result, std::nullopt);
    if (retryTimer_) timers_.cancel(retryTimer_);
    retryTimer_ = 0;
    return exitSignedIn();
  }
  // These statuses are treated as a network failure, 556 on Android only. Other failures send the
  // player to log in by hand, with the tried account filled in.
  if (status == 557) return exitNetworkDown();
  if (status == 556 && app_.flags().IS_ANDROID) return exitNetworkDown();
  exitMustLogIn(tried);
}

void SplashScene::registerGuest() {
  SocialComm& social = app_.socialComm();
  social.getGuestName(scope_.bind([this](const Json& nameResult) {
    if (left_) return;
    if (!SocialComm::isOk(nameResult) || !nameResult.value("name", Json()).is_string()) return exitNetworkDown();
    const std::string name = nameResult["name"];
    // Drawn once and kept in the callback below, so the record saved on the device matches what
    // was registered.
    const int avatarId = random_.wholeNumber(10);
    const int backgroundId = random_.wholeNumber(10);
    const std::string meta = app_.socialComm().newGuestMeta();
    Json fields = {{"password", deviceId()},        {"avatar_name", name},    {"avatar_id", avatarId},
                   {"background_id", backgroundId}, {"user_status", "GUEST"}, {"meta", meta}};
    app_.socialComm().registerUser(fields, deviceId(),
                                   scope_.bind([this, name, avatarId, backgroundId, meta](const Json& result) {
                                     if (left_) return;
                                     // A reply without a user id is a failure too, since nothing
                                     // could be stored to log in with.
                                     if (!SocialComm::isOk(result) || !result.contains("user_id"))
                                       return onGuestFailed();
                                     Settings& settings = app_.settings();
                                     // Selects the guest record first, because the setValue()
                                     // calls below write to the current one. Nothing is written
                                     // until the service has accepted the guest, so a failed try
                                     // leaves the settings as they were.
                                     settings.setGuestUser();
                                     settings.setValue("avatar_name", name);
                                     settings.setValue("avatar_id", avatarId);
                                     settings.setValue("background_id", backgroundId);
                                     settings.setValue("user_id", result["user_id"]);
                                     settings.setValue("user_status", "GUEST");
                                     settings.setValue("coins", 0);
                                     settings.setValue("meta", meta);
                                     settings.saveData();
                                     // Registering does not sign in by itself; the new record goes
                                     // through the same login as on later starts.
                                     loginStored();
                                   }),
                                   withTimeout());
  }),
                      withTimeout());
}

void SplashScene::onGuestFailed() {
  // Short enough for one line across the phone's screen.
  setStatus("Could not sign up a guest. Trying again...", rgb(255, 0, 0));
  // One retry at a time: a pending timer is replaced, not joined by another.
  if (retryTimer_) timers_.cancel(retryTimer_);
  retryTimer_ = timers_.after(kGuestRetryMs, scope_.bind([this] {
    // Cleared first, as this timer has fired and its id must not be cancelled later.
    retryTimer_ = 0;
    connect();
  }));
}

// --- exits ------------------------------------------------------------------------------------

void SplashScene::exitMustLogIn(const std::optional<Json>& proposed) {
  Json params = {{"showNeedsAction", true}, {"showNetworkDown", false}};
  // With nothing to propose the key is left out instead of sent empty.
  if (proposed && !proposed->empty()) params["preFilledUser"] = *proposed;
  exitWith(std::move(params));
}

void SplashScene::exitWith(Json params) {
  if (left_) return;
  // Set before anything else, so that callbacks arriving during the fade-out find the visit over.
  left_ = true;
  // This may run inside that very callback, when the network is reported lost; Networking calls a
  // copy, so clearing it here is allowed.
  networking_.networkReachabilityCallback = nullptr;
  networking_.stopWatching();
  if (retryTimer_) timers_.cancel(retryTimer_);
  retryTimer_ = 0;
  removeDebugButtons();
  const std::string next = config::text(app_.config(), "game", "firstScene", sceneNames::kMenu);
  // Owns its values, because it runs only when the animation has faded out, long after this method
  // has returned.
  auto go = [this, params = std::move(params), next] { app_.gotoScene(params, next, "fade", engine::Color::black()); };
  if (splash_ && splash_->view())
    splash_->stop(scope_.bind(go));
  else
    go();
}

// --- the status line ------------------------------------------------------------------------

void SplashScene::setStatus(const std::string& text, engine::Color color, double size, const std::string& link) {
  DisplayUtil& ui = app_.displayUtil();
  const bool landscape = Splash::isLandscape(config::text(app_.config(), "game", "splashOrientation", "portrait"));
  // The engine draws texts at the screen's density in logical points, so neither the size nor
  // the underline's length needs correcting by a content scale factor here.
  if (status_) status_->removeSelf();
  if (underline_) underline_->removeSelf();
  // Kept in a member because the tap handler reads it at the time of the tap. Each call replaces
  // it, so a plain message also drops an earlier link.
  link_ = link;
  // Lower in landscape: a height of 320 gives y = 256, while a portrait height of 480 gives 360.
  const double x = ui.W() / 2, y = landscape ? 4 * ui.H() / 5 : 3 * ui.H() / 4;
  status_ = ui.newText(self(), text, x, y, "native.systemFont", size, color, RP_C);
  status_->id = "splash_status";
  const auto box = status_->contentBounds();
  // The text must exist before its line can be measured. A text 100 wide centred at 160 is
  // underlined from 110 to 210, along its lower edge.
  const double length = status_->width();
  underline_ = engine::Line::make({x - length / 2, box.yMax}, {x + length / 2, box.yMax});
  underline_->color = color;
  underline_->strokeWidth = 1;
  underline_->id = "splash_status_underline";
  insert(underline_);
  // Only a message with a link reacts to taps; an update prompt whose reply had no usable address
  // is plain text.
  if (!link_.empty()) {
    status_->addTapListener(scope_.bindOr(false, [this](const engine::TapEvent&) {
      app_.linkOut().open(link_);
      return true;
    }));
  }
}

}  // namespace

// The scene parameters are ignored: what the flow needs comes from the app's configuration,
// settings and services.
engine::Ref<engine::Group> makeSplashScene(App& app, const engine::Json&) { return SplashScene::make(app); }

}  // namespace quarrimo
