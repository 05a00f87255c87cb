/*
 * Lets the player pick one of two board sizes, asks the server for a random room of that size and
 * enters it, then hands over to the room scene. press drives the path: it switches the controls
 * off and requests the room, and the callbacks given to RoomEntry relabel the pressed button as
 * the entry advances. A refusal restores the button for another try, while a connection or
 * authorization error shows a status line and moves to the splash scene after a delay. Scene
 * changes go through change, and leaving_ keeps a second one from starting.
 */
#include "src/multi/multiLobby.hpp"
#include "src/ui/textOverArt.hpp"

#include "src/app/scene.hpp"
#include "src/game/singleScene.hpp"
#include "src/multi/leftBehind.hpp"
#include "src/multi/multiRoomEntry.hpp"
#include "src/multi/roomsBackArrow.hpp"
#include "src/ui/bounce.hpp"
#include "src/ui/noticeBand.hpp"

namespace quarrimo {

namespace {

// Milliseconds the error line stays readable before the move to the splash scene.
constexpr int64_t kErrorExitMs = 2000;

class MultiLobby final : public Scene {
 public:
  // Building is a second step because build calls shared_from_this, which needs a Ref that already
  // owns the object.
  static engine::Ref<engine::Group> make(App& app, const Json& params) {
    auto scene = engine::Ref<MultiLobby>(new MultiLobby(app));
    scene->build();
    if (params.is_object() && params.value(kLeftBehindParam, Json()) == true) scene->showLeftBehind();
    return scene;
  }

 private:
  explicit MultiLobby(App& app) : Scene(app), entry_(app.communications()) {}

  void build();
  void press(int size);
  void setControls(bool active);
  void showStatus(const std::string& text);
  void showLeftBehind();
  void onError();
  void change(const Json& params, const std::string& scene);
  void onLeave() override;

  engine::Ref<engine::Button> easyBtn_, hardBtn_;
  engine::Ref<engine::Button> arrow_;
  engine::Ref<engine::Text> status_;
  RoomEntry entry_;
  // Set by the first error, so another one during the wait neither rewrites the status nor starts
  // a second exit timer.
  bool failing_ = false;
  bool leaving_ = false;
  // The error listeners stay on after a refused try; without this flag the next press would add
  // them again.
  bool subscribed_ = false;
};

void MultiLobby::build() {
  id = sceneNames::kMulti;
  DisplayUtil& ui = app_.displayUtil();
  const DeviceConstants& k = app_.constants();
  const double W = ui.W(), H = ui.H();
  auto self = std::static_pointer_cast<Group>(shared_from_this());
  auto [bgW, bgH] = ui.getBGDimensions();
  ui.newImageRect(self, "images/bg-main1.png", W / 2, H / 2, bgW, bgH, RP_C);
  auto title = ui.newText(self, "MULTIPLAYER", W / 2, 10, k.FONT_DEF, 20, rgb(255, 150, 40), RP_TC);
  title->id = "multiTitle";
  outlineOverArt(*title);

  arrow_ = makeRoomsBackArrow(app_, scope_, [this] { change({{"showLoginDialog", false}}, sceneNames::kMenu); });
  insert(arrow_);

  const auto button = [&](const std::string& buttonId, const std::string& label, double y, int size) {
    DisplayUtil::ButtonOptions o = ui.standardButton(buttonId, label, 200, 18);
    // size is copied into the handler because the button helper's parameter is gone by the time of
    // a release.
    o.onRelease = scope_.bind([this, size](const engine::ButtonEvent&) { press(size); });
    auto b = ui.wBtn(self, o, W / 2, y, RP_C);
    timers_.add(animations::bounce(app_.timers(), app_.tweens(), b));
    return b;
  };
  // The buttons stand 25 above and below two thirds of the height: with H = 480 they are centred
  // at 295 and 345.
  easyBtn_ = button("easyBtn", "EASY", 2 * H / 3 - 25, 4);
  hardBtn_ = button("hardBtn", "HARD", 2 * H / 3 + 25, 6);

  app_.sounds().playMusic(std::string(Sounds::menuMusic));
  app_.navigation().ON_BACK_BUTTON = scope_.bind([this] { change({{"showLoginDialog", false}}, sceneNames::kMenu); });
}

// The arrow goes inactive with the two buttons while a room is being sought, but the navigation
// back handler set in build stays in place. build must have run, as all three pointers are used
// unchecked.
void MultiLobby::setControls(bool active) {
  for (engine::Button* o : {easyBtn_.get(), hardBtn_.get(), arrow_.get()}) {
    o->setActive(active);
    o->alpha = active ? 1.0 : kInactiveAlpha;
  }
}

void MultiLobby::press(int size) {
  auto& pressed = size == 4 ? easyBtn_ : hardBtn_;
  // An inactive button means a try is already under way, so a second tap cannot request another
  // room.
  if (leaving_ || !pressed->isActive()) return;
  const std::string name = size == 4 ? "EASY" : "HARD";
  setControls(false);
  app_.analytics().logEvent(size == 4 ? "MultiPlayerEasyClicked" : "MultiPlayerHardClicked");
  app_.sounds().playSound(Sounds::Effect::tapSound);
  app_.sounds().playMusic(std::nullopt);

  Communications& comm = app_.communications();
  // Subscribed before the request goes out, so that an error raised during it already reaches
  // onError.
  if (!subscribed_) {
    subscribed_ = true;
    scope_.subscribe(comm.onAuthorizationError, [this] { onError(); });
    scope_.subscribe(comm.onError, [this](const std::string&) { onError(); });
  }
  pressed->setLabel("Getting room...");
  comm.getRandomRoom(size, scope_.bind([this, size, name](const Json& reply) {
    if (!reply.is_object() || !reply.contains("room") || !reply["room"].is_string()) return;
    auto& button = size == 4 ? easyBtn_ : hardBtn_;
    button->setLabel("Listening...");
    // `this` is safe: entry_ is a member and calls these only through its own scope.
    RoomEntry::Callbacks c;
    c.onListening = [this, size] { (size == 4 ? easyBtn_ : hardBtn_)->setLabel("Joining..."); };
    c.onAccepted = [this, size] { (size == 4 ? easyBtn_ : hardBtn_)->setLabel("Joined!"); };
    c.onRefused = [this, size, name](const Json& r) {
      // With code "err" and detail "Room full" the line reads "Room full!!!"; any other refusal
      // gets the general text.
      const bool err = r.is_object() && r.value("code", Json()) == "err";
      showStatus(err ? r.value("detail", std::string()) + "!!!" : "ROOM JOIN ERROR!");
      (size == 4 ? easyBtn_ : hardBtn_)->setLabel(name);
      setControls(true);
    };
    c.onEntered = [this](Json handOver) { change(handOver, sceneNames::kMultiRoom); };
    entry_.enter(reply["room"].get<std::string>(), {{"size", size}}, std::move(c));
  }));
}

// The text object is made on the first call and reused, so a later message replaces the earlier
// one instead of being drawn over it.
void MultiLobby::showStatus(const std::string& text) {
  if (!status_) {
    DisplayUtil& ui = app_.displayUtil();
    status_ = ui.newText(std::static_pointer_cast<Group>(shared_from_this()), text, ui.W() / 2, ui.H() - 30,
                         app_.constants().FONT_DEF, 24, rgb(255, 255, 255), RP_C);
    status_->id = "multiStatus";
  }
  status_->setText(text);
}

// Said kindly, without the words of an error: nobody did anything wrong.
void MultiLobby::showLeftBehind() {
  DisplayUtil& ui = app_.displayUtil();
  const double W = ui.W(), H = ui.H();
  auto notice = makeNoticeBand(ui, app_.constants().FONT_DEF, {kLeftBehindLines[0], kLeftBehindLines[1]}, W - 30);
  notice->id = "leftBehindNotice";
  notice->x = W / 2;
  notice->y = H / 2 - 40;
  insert(notice);
}

void MultiLobby::onError() {
  if (failing_ || leaving_) return;
  failing_ = true;
  showStatus("ROOM JOIN ERROR!");
  timers_.after(kErrorExitMs, scope_.bind([this] { change(nullptr, sceneNames::kSplash); }));
}

void MultiLobby::change(const Json& params, const std::string& scene) {
  if (leaving_) return;
  // leaving_ takes gotoScene's answer, so a change that was not accepted leaves the exits open for
  // another try.
  leaving_ = app_.gotoScene(params, scene, "fade");
}

// The flag is set here as well, for a leave that did not come through change.
void MultiLobby::onLeave() {
  leaving_ = true;
  entry_.cancel();
  if (easyBtn_) easyBtn_->removeSelf();
  if (hardBtn_) hardBtn_->removeSelf();
}

}  // namespace

engine::Ref<engine::Group> makeMultiLobby(App& app, const engine::Json& params) {
  return MultiLobby::make(app, params);
}

}  // namespace quarrimo
