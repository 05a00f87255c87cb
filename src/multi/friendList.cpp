/*
 * Shows the rooms in which the player's friends are, and lets the player join one or open a
 * private room of size 4 or 6. build makes the fixed controls; loadRooms then asks for the rooms,
 * friendRooms keeps those with a known friend and drawList redraws the rows, again a minute after
 * each reply. Both ways into a room go through entry_, whose callbacks drive the labels, the
 * status text and the scene change. joining_ keeps row taps out during a join, and leaving_ stops
 * new work once the scene is on its way out.
 */
#include "src/multi/friendList.hpp"
#include "src/ui/textOverArt.hpp"

#include <random>

#include "engine/display/sprite.hpp"
#include "src/app/scene.hpp"
#include "src/app/util.hpp"
#include "src/game/singleScene.hpp"
#include "src/multi/multiRoomEntry.hpp"
#include "src/multi/roomsBackArrow.hpp"
#include "src/social/avatars.hpp"

namespace quarrimo {

// Expects rooms keyed by name and friendsById keyed by decimal user id; entries of the wrong shape
// are skipped. With user_ids [7, 9] and only 9 a friend, the room is kept with one friend; with
// neither a friend, it is left out.
std::vector<FriendRoom> friendRooms(const Json& rooms, const Json& friendsById) {
  std::vector<FriendRoom> out;
  if (!rooms.is_object() || !friendsById.is_object()) return out;
  for (const auto& [name, room] : rooms.items()) {
    if (!room.is_object()) continue;
    const Json ids = room.value("user_ids", Json::array());
    if (!ids.is_array()) continue;
    // Whatever is not the number 6 counts as 4: a missing size, 5 and the text "6" alike.
    FriendRoom entry{name, room.value("size", Json(4)) == 6 ? 6 : 4, {}};
    for (const Json& id : ids)
      if (auto n = Communications::toUserId(id))
        if (friendsById.contains(std::to_string(*n))) entry.friends.push_back(friendsById[std::to_string(*n)]);
    if (!entry.friends.empty()) out.push_back(std::move(entry));
  }
  return out;
}

namespace {

constexpr int64_t kReloadMs = 60000;
// Half of kRowW is the 148.5 that drawList and drawRow take from the middle to centre a row.
constexpr double kRowW = 297, kRowH = 87.5;
const engine::Color kWhite = engine::Color::white();

class FriendList final : public Scene {
 public:
  static engine::Ref<engine::Group> make(App& app) {
    auto scene = engine::Ref<FriendList>(new FriendList(app));
    // Kept out of the constructor because build calls shared_from_this, which works only once a
    // Ref owns the scene.
    scene->build();
    return scene;
  }

 private:
  explicit FriendList(App& app) : Scene(app), entry_(app.communications()), random_(std::random_device{}()) {}

  void build();
  void loadRooms();
  void drawList(const std::vector<FriendRoom>& rooms);
  void drawRow(const FriendRoom& room, double top);
  void joinRow(const FriendRoom& room);
  void openPrivate(int size);
  void setControls(bool active);
  void setArrow(bool active);
  void showStatus(const std::string& text);
  void change(const Json& params, const std::string& scene);
  void onLeave() override;
  Json friendsById() const;

  engine::Ref<engine::Button> easyBtn_, hardBtn_;
  engine::Ref<engine::Button> arrow_;
  engine::Ref<engine::Group> panel_, rows_;
  // Also the sign that a room request is running: set by loadRooms, reset by its reply or by
  // onLeave.
  engine::Ref<engine::Sprite> spinner_;
  engine::Ref<engine::Text> status_;
  // Set by build; the spinner and the rows are placed from it, so loadRooms must come later.
  double panelTop_ = 0;
  // 0 while no reload is waiting; the model listener in build relies on that.
  engine::TimerId reload_ = 0;
  bool joining_ = false;
  bool leaving_ = false;
  RoomEntry entry_;
  std::mt19937 random_;
};

void FriendList::build() {
  id = sceneNames::kFriendList;
  DisplayUtil& ui = app_.displayUtil();
  const DeviceConstants& k = app_.constants();
  const double W = ui.W(), H = ui.H();
  auto self = std::static_pointer_cast<Group>(shared_from_this());
  app_.sounds().playMusic(std::string(Sounds::menuMusic));
  auto [bgW, bgH] = ui.getBGDimensions();
  // Half-faded over white, not over the black behind the scene: pale, where black made the
  // sky murky and the clouds grey smudges.
  auto backdrop = ui._makeRect(W / 2, H / 2, bgW, bgH, RP_C, 0, rgb(255, 255, 255), rgb(255, 255, 255));
  insert(backdrop);
  ui.newImageRect(self, "images/bg-main1.png", W / 2, H / 2, bgW, bgH, RP_C)->alpha = 0.5;
  arrow_ = makeRoomsBackArrow(app_, scope_, [this] { change({{"showLoginDialog", false}}, sceneNames::kMenu); });
  insert(arrow_);
  auto title = ui.newText(self, "PLAY WITH FRIENDS", W / 2, 10, k.FONT_DEF, 20, rgb(255, 150, 40), RP_TC);
  title->id = "friendTitle";
  outlineOverArt(*title);

  const auto button = [&](const std::string& buttonId, const std::string& label, double x, int size) {
    DisplayUtil::ButtonOptions o = ui.standardButton(buttonId, label, 155, 14);
    o.onRelease = scope_.bind([this, size](const engine::ButtonEvent&) { openPrivate(size); });
    auto b = ui.wBtn(self, o, x, H / 7, RP_C);
    return b;
  };
  // The two 155-wide buttons meet without a gap: the left one ends at W / 2 - 2, where the right
  // one begins.
  easyBtn_ = button("easyBtn", "EASY FRIEND ROOM", W / 2 - (155.0 / 2 + 2), 4);
  hardBtn_ = button("hardBtn", "HARD FRIEND ROOM", W / 2 + (155.0 / 2 - 2), 6);

  // The panel reaches from H / 5 + 14 to the bottom: with H = 480 it is 370 high and panelTop_ is
  // 110.
  const double panelH = H - H / 5 - 14;
  panelTop_ = H - panelH;
  panel_ = engine::Group::make();
  panel_->id = "friendsPanel";
  insert(panel_);
  ui.newImageRect(panel_, "images/game_ovly.png", W / 2, H, W, panelH, RP_BC);
  outlineOverArt(*ui.newText(panel_, "FRIENDS ROOMS", W / 2, panelTop_ + 15, k.FONT_DEF, 22, kWhite, RP_TC));
  DisplayUtil::ButtonOptions spin;
  spin.id = "refreshBtn";
  spin.defaultImage = spin.overImage = "images/spin.png";
  spin.width = spin.height = 28.5;
  spin.onRelease = scope_.bind([this](const engine::ButtonEvent&) {
    if (spinner_) return;
    app_.sounds().playSound(Sounds::Effect::tapSound);
    loadRooms();
  });
  ui.wBtn(panel_, spin, W - 10, panelTop_ + 10, RP_TR);
  rows_ = engine::Group::make();
  rows_->id = "friendRows";
  panel_->insert(rows_);

  Communications& comm = app_.communications();
  // An error in any request of this scene ends it. A failed room request doesn't reach its own
  // callback, so this is also the way out from a spinner or from dimmed controls.
  const auto errorExit = [this] { change(nullptr, sceneNames::kSplash); };
  scope_.subscribe(comm.onAuthorizationError, errorExit);
  scope_.subscribe(comm.onError, [errorExit](const std::string&) { errorExit(); });
  app_.navigation().ON_BACK_BUTTON = scope_.bind([this] { change({{"showLoginDialog", false}}, sceneNames::kMenu); });

  auto model = app_.socialModel().mySocialData();
  if (!model) return;  // nothing until the player presses refresh
  // Rooms can only be matched once the friends are loaded. If they are, the request goes out now;
  // otherwise the listener below starts it.
  if (model->onDataReady.loadedFriends) return loadRooms();
  ModelListener listener;
  listener.onModelInit = scope_.bind([this](const Json&) {
    auto m = app_.socialModel().mySocialData();
    // The player may have pressed refresh in the meantime; a running request or a waiting reload
    // means the list is already being looked after.
    if (m && m->onDataReady.loadedFriends && !reload_ && !spinner_) loadRooms();
  });
  app_.socialModel().initializeData(app_.settings().getAllSettings(), std::move(listener));
}

// Maps each friend's id, as decimal text, to the profile: friend_id 9 gives the key "9" that
// friendRooms looks up. Entries without a usable id are skipped, and of two with the same id the
// later one wins. Until the friends are loaded the result is empty, which makes the list show its
// empty row.
Json FriendList::friendsById() const {
  Json byId = Json::object();
  auto model = app_.socialModel().mySocialData();
  if (!model || !model->onDataReady.loadedFriends || !model->friends.is_array()) return byId;
  for (const Json& f : model->friends)
    if (f.is_object())
      if (auto id = Communications::toUserId(f.value("friend_id", Json())))
        byId[std::to_string(*id)] = f.value("friend_profile", Json::object());
  return byId;
}

void FriendList::loadRooms() {
  if (spinner_ || leaving_) return;
  DisplayUtil& ui = app_.displayUtil();
  auto sheet = engine::SpriteSheet::make("images/LOADING.png", 125, 125, 8);
  spinner_ = engine::Sprite::make(sheet, {{"spinning", 1, 8, 6400, 0}});
  spinner_->xScale = spinner_->yScale = 0.5;
  spinner_->placeAt(RP_C, ui.W() / 2, panelTop_ + (ui.H() - panelTop_) / 2);
  spinner_->id = "loadingSpinner";
  spinner_->play();
  panel_->insert(spinner_);
  // onLeave raises this number. If it was 3 when the request went out and is 4 when the reply
  // comes, the reply belongs to a visit that is over and must not draw.
  const int sceneId = app_.navigation().FRIEND_SCENE_ID;
  app_.communications().getRooms(scope_.bind([this, sceneId](const Json& reply) {
    if (app_.navigation().FRIEND_SCENE_ID != sceneId) return;
    if (spinner_) spinner_->removeSelf();
    spinner_.reset();
    // The friends are read now and not when the request went out, so those loaded meanwhile count.
    // A reply without rooms, such as a failure record, draws the empty row.
    drawList(friendRooms(reply.value("rooms", Json::object()), friendsById()));
    // A refresh tap can get here while the last reload still waits. Without the cancel, two chains
    // of reloads would run side by side.
    if (reload_) timers_.cancel(reload_);
    reload_ = timers_.after(kReloadMs, scope_.bind([this] {
      reload_ = 0;
      loadRooms();
    }));
  }));
}

void FriendList::drawList(const std::vector<FriendRoom>& rooms) {
  rows_->removeAll();
  const double first = panelTop_ + 48.75;
  if (rooms.empty()) {
    DisplayUtil& ui = app_.displayUtil();
    // The row without the JOIN slot, which the text ran into.
    ui.newImageRect(rows_, "images/friends-room-empty.png", ui.W() / 2 - 148.5, first, kRowW, kRowH, RP_TL)->id =
        "noFriendsRow";
    auto text = util::wrappedText("You have no friends currently playing now.", 24, 19, app_.constants().FONT_DEF,
                                  kWhite, "", std::nullopt, app_.runtime().fontMetrics());
    for (const auto& child : text->children()) {
      // Read first, because placeAt sets both coordinates and only x is to change. With the lines
      // centred on 0, the group's own x centres the text.
      const double y = child->y;
      child->placeAt(RP_C, 0, y);
    }
    const double lines = static_cast<double>(text->numChildren());
    text->x = ui.W() / 2;
    // Centres the block on the row, taking the lines as 19 * 1.3 = 24.7 apart: with two lines the
    // first sits 12.35 above the row's middle.
    text->y = first + kRowH / 2 - (lines - 1) * 19 * 1.3 / 2;
    text->id = "noFriendsText";
    for (const auto& child : text->children())
      if (auto line = std::dynamic_pointer_cast<engine::Text>(child)) outlineOverArt(*line);
    rows_->insert(text);
    return;
  }
  // At least 1 here, since the empty list has returned; with 0 the n - 1 below would wrap round.
  const size_t n = rooms.size();
  // Starts at a random room and wraps round, so that rooms beyond the last visible row get their
  // turn on another draw. With 5 rooms and s = 3 the order is 3, 4, 0, 1, 2.
  const size_t s = std::uniform_int_distribution<size_t>(0, n - 1)(random_);
  for (size_t i = 0; i < n; ++i) {
    const double top = first + static_cast<double>(i) * (kRowH + 5);
    // Rows are 92.5 apart and must end by 480. With panelTop_ at 110 they start at 158.75, 251.25
    // and 343.75; a fourth would end at 523.75 and is not drawn.
    if (top + kRowH > 480) break;
    drawRow(rooms[(s + i) % n], top);
  }
}

void FriendList::drawRow(const FriendRoom& room, double top) {
  DisplayUtil& ui = app_.displayUtil();
  const DeviceConstants& k = app_.constants();
  const double left = ui.W() / 2 - 148.5;
  auto row = engine::Group::make();
  row->id = "friendRoom_" + room.name;
  rows_->insert(row);
  DisplayUtil::ButtonOptions o;
  o.id = "join_" + room.name;
  o.defaultImage = "images/friends-room-up.png";
  o.overImage = "images/friends-room-down.png";
  o.width = kRowW;
  o.height = kRowH;
  // room is captured by value, because the list it comes from is gone by the time of a tap.
  o.onRelease = scope_.bind([this, room](const engine::ButtonEvent&) { joinRow(room); });
  ui.wBtn(row, o, left, top, RP_TL);
  outlineOverArt(*ui.newText(row, "JOIN", left + kRowW - 20, top + kRowH / 2, k.FONT_DEF, 22, kWhite, RP_CR));
  // The gap that spreads two 40-wide pictures evenly over the row less 20: 197 / 3, about 65.67,
  // which puts them at about 65.67 and 171.33 from the row's left edge.
  const double g = (kRowW - 20 - 80) / 3;
  for (size_t j = 0; j < room.friends.size(); ++j) {
    const Json& f = room.friends[j];
    const double x = left + g + static_cast<double>(j) * (40 + g);
    const AvatarColor bg = socialui::getAvatarBgColor(f.value("background_id", Json(1)));
    auto square = engine::RoundedRect::make(40, 40, 7);
    square->fill = engine::Color::rgb255(bg[0], bg[1], bg[2]);
    square->placeAt(RP_TL, x, top + 15);
    row->insert(square);
    ui.newImageRect(row, social_overlay_util::_makeAvatarPath(f.value("avatar_id", Json(1)), "b"), x, top + 15, 40, 40,
                    RP_TL);
    // Fetched as Json and tested for text, because asking for a string directly would throw on a
    // name that is null or a number.
    const Json name = f.value("avatar_name", Json(""));
    outlineOverArt(*ui.newText(row, name.is_string() ? name.get<std::string>() : "", x + 20, top + 73.125, k.FONT_DEF,
                               16, kWhite, RP_C));
  }
}

void FriendList::setArrow(bool active) {
  arrow_->setActive(active);
  arrow_->alpha = active ? 1 : kInactiveAlpha;
}

void FriendList::setControls(bool active) {
  for (engine::Button* b : {easyBtn_.get(), hardBtn_.get()}) {
    b->setActive(active);
    b->alpha = active ? 1 : kInactiveAlpha;
  }
  setArrow(active);
}

void FriendList::showStatus(const std::string& text) {
  DisplayUtil& ui = app_.displayUtil();
  // Made on first use and kept, so a later message replaces the text instead of being drawn over
  // it.
  if (!status_) {
    status_ = ui.newText(std::static_pointer_cast<Group>(shared_from_this()), text, ui.W() / 2, ui.H() - 30,
                         app_.constants().FONT_DEF, 24, kWhite, RP_C);
    status_->id = "friendStatus";
  }
  status_->setText(text);
}

void FriendList::joinRow(const FriendRoom& room) {
  if (joining_ || leaving_) return;
  // Stays set after a successful join, as the scene is then changing; only a refusal clears it and
  // lets the player try another row.
  joining_ = true;
  setArrow(false);
  app_.sounds().playSound(Sounds::Effect::tapSound);
  // `this` is safe: entry_ is a member and calls these only through its own scope.
  RoomEntry::Callbacks c;
  c.onRefused = [this](const Json& reply) {
    // Tells the room service's own refusal, {"code":"err"}, from a join that got no usable reply,
    // such as {"failure":"timeout"}.
    const bool err = reply.is_object() && reply.value("code", Json()) == "err";
    showStatus(err ? "Friend must have left!" : "Room join error!");
    joining_ = false;
    setArrow(true);
  };
  // No sourceScene: leaving that game leads to the lobby.
  c.onEntered = [this](Json handOver) { change(handOver, sceneNames::kMultiRoom); };
  entry_.enter(room.name, {{"size", room.size}}, std::move(c));
}

void FriendList::openPrivate(int size) {
  auto& pressed = size == 4 ? easyBtn_ : hardBtn_;
  if (leaving_ || !pressed->isActive() || (size == 6 && joining_)) return;
  const std::string name = size == 4 ? "EASY FRIEND ROOM" : "HARD FRIEND ROOM";
  joining_ = true;
  // Also makes the pressed button inactive, so a second tap stops at the isActive test above.
  setControls(false);
  app_.sounds().playSound(Sounds::Effect::tapSound);
  app_.sounds().playMusic(std::nullopt);
  pressed->setLabel("Making private room...");
  // The button's label follows the steps: making, listening, joining, joined. A refusal puts the
  // old label back and wakes the controls.
  app_.communications().makePrivateRoom(size, scope_.bind([this, size, name](const Json& reply) {
    if (!reply.is_object() || !reply.value("room", Json()).is_string()) return;  // the controls stay dimmed
    const auto button = [this, size] { return size == 4 ? easyBtn_ : hardBtn_; };
    button()->setLabel("Listening...");
    // `this` is safe: entry_ is a member and calls these only through its own scope.
    RoomEntry::Callbacks c;
    c.onListening = [button] { button()->setLabel("Joining..."); };
    c.onAccepted = [button] { button()->setLabel("Joined!"); };
    c.onRefused = [this, button, name](const Json& r) {
      const bool err = r.is_object() && r.value("code", Json()) == "err";
      showStatus(err ? r.value("detail", std::string()) + "!!!" : "ROOM JOIN ERROR!");
      button()->setLabel(name);
      setControls(true);
      joining_ = false;
    };
    c.onEntered = [this](Json handOver) { change(handOver, sceneNames::kMultiRoom); };
    entry_.enter(reply["room"].get<std::string>(), {{"size", size}, {"sourceScene", sceneNames::kFriendList}},
                 std::move(c));
  }));
}

void FriendList::change(const Json& params, const std::string& scene) {
  // Several events can ask for a change, such as an error signal during a fade; the first one
  // accepted wins.
  if (leaving_) return;
  // When gotoScene returns false the flag stays clear, so a later tap can try again.
  leaving_ = app_.gotoScene(params, scene, "fade");
}

void FriendList::onLeave() {
  // Set first, so that loadRooms and the button handlers return early from here on. The rest ends
  // what is still pending: the join, the spinner and the reload timer.
  leaving_ = true;
  entry_.cancel();
  if (spinner_) spinner_->removeSelf();
  spinner_.reset();
  if (reload_) timers_.cancel(reload_);
  reload_ = 0;
  rows_->removeAll();
  app_.navigation().FRIEND_SCENE_ID += 1;
}

}  // namespace

engine::Ref<engine::Group> makeFriendList(App& app, const engine::Json&) { return FriendList::make(app); }

}  // namespace quarrimo
