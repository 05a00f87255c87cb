/*
 * Shows a strip of buttons beside the back arrow, one per person waiting in an open room of the
 * wanted size, and takes the player into a game when one is tapped. start() leads to refresh(),
 * whose reply goes through openRoomEntries() to show() and then re-arms the timer for the next
 * round. A tap runs join(), which sets joining_ and dims the arrow until endAttempt() undoes both.
 * Replies, timers and taps are bound to scope_, which stop() resets.
 */
#include "src/game/openRooms.hpp"

#include "engine/display/shapes.hpp"
#include "engine/tween/easing.hpp"
#include "engine/widget/button.hpp"
#include "src/app/app.hpp"
#include "src/app/configValues.hpp"
#include "src/game/singleScene.hpp"
#include "src/social/avatars.hpp"

namespace quarrimo {

namespace {
using engine::Json;
using engine::ReferencePoint;
constexpr size_t kShown = 4;
constexpr double kStep = 42;
constexpr int64_t kSlideMs = 1000;
}  // namespace

// Friends go to the front, the latest found first; strangers go to the back, one per room at most.
// A room with stranger 1 and friend 2, then a room with friend 3, give 3, 2, 1. The list can
// exceed kShown, and show() takes only its head, so friends push strangers out.
std::vector<OpenRoomEntry> openRoomEntries(const Json& rooms, int size, const Json& friendsById) {
  std::vector<OpenRoomEntry> entries;
  if (!rooms.is_object()) return entries;
  int friendsFound = 0;
  for (const auto& [name, room] : rooms.items()) {
    if (!room.is_object() || room.value("size", Json()) != size) continue;
    const Json ids = room.value("user_ids", Json::array());
    if (!ids.is_array()) continue;
    bool strangerTaken = false;
    for (const Json& id : ids) {
      if (friendsFound >= static_cast<int>(kShown)) break;
      const auto number = Communications::toUserId(id);
      // An id that cannot be read as a user number counts as a stranger.
      const std::string key = number ? std::to_string(*number) : std::string();
      OpenRoomEntry e{name, size, id, std::nullopt};
      if (number && friendsById.contains(key)) {
        e.friendProfile = friendsById[key];
        entries.insert(entries.begin(), std::move(e));
        ++friendsFound;
      } else if (entries.size() < kShown && !strangerTaken) {
        entries.push_back(std::move(e));
        strangerTaken = true;
      }
    }
  }
  return entries;
}

OpenRooms::OpenRooms(App& app, OpenRoomsSite site)
    : app_(app),
      site_(std::move(site)),
      intervalMs_(static_cast<int64_t>(config::friendRefreshRate(app.config()) * 1000)),
      timers_(app.timers()),
      tweens_(app.tweens()),
      entry_(app.communications()) {}

OpenRooms::~OpenRooms() = default;

// started_ stays set, so calling start() again after a started strip was stopped does nothing.
void OpenRooms::stop() {
  scope_.reset();
  entry_.cancel();
  stopRefresh();  // the scope held the room layer's subscriptions
}

void OpenRooms::start() {
  if (started_) return;
  auto model = app_.socialModel().mySocialData();
  // Returns before started_ is set, so start() can be called again once the model and the user id
  // exist.
  if (!model || !app_.communications().mId()) return;
  started_ = true;
  Communications& comm = app_.communications();
  scope_.subscribe(comm.onError, [this](const std::string&) { onRoomError(); });
  scope_.subscribe(comm.onAuthorizationError, [this] { onRoomError(); });
  if (model->onDataReady.loadedFriends) return refresh();
  ModelListener listener;
  // The first list the model brings starts the strip; if the friends come only after it, they
  // are looked up once more then rather than a whole refresh interval later.
  listener.onModelInit = scope_.bind([this](const Json&) {
    // The first call always refreshes; a later one does so only if the friends are loaded and no
    // refresh has yet begun with them.
    auto m = app_.socialModel().mySocialData();
    const bool friends = m && m->onDataReady.loadedFriends;
    if (!firstRefreshDone_ || (friends && !refreshedWithFriends_)) refresh();
  });
  app_.socialModel().initializeData(app_.settings().getAllSettings(), std::move(listener));
}

void OpenRooms::stopRefresh() {
  if (reloadTimerId_) timers_.cancel(reloadTimerId_);
  reloadTimerId_ = 0;
}

void OpenRooms::rearm() {
  // Cancelling first keeps at most one refresh pending, whether a reply or an error re-arms it.
  stopRefresh();
  reloadTimerId_ = timers_.after(intervalMs_, scope_.bind([this] {
    // This timer has fired, so its id is cleared before anything tries to cancel it.
    reloadTimerId_ = 0;
    refresh();
  }));
}

void OpenRooms::onRoomError() {
  // refresh() re-arms only when its reply comes, so after a failed request this keeps the strip
  // going.
  rearm();
  // The error callbacks only re-arm the refresh; an attempt under way would otherwise keep
  // the back arrow dimmed for good, so any error report ends it.
  if (joining_) {
    entry_.cancel();
    app_.communications().leaveRoom();
    endAttempt();
  }
}

// Keys are user numbers in decimal text, the same form openRoomEntries() looks up. Until the
// friends are loaded the result is empty and everyone counts as a stranger.
Json OpenRooms::friendsById() const {
  Json byId = Json::object();
  auto model = app_.socialModel().mySocialData();
  if (!model || !model->onDataReady.loadedFriends || !model->friends.is_array()) return byId;
  for (const Json& f : model->friends) {
    if (!f.is_object()) continue;
    if (auto id = Communications::toUserId(f.value("friend_id", Json())))
      byId[std::to_string(*id)] = f.value("friend_profile", Json::object());
  }
  return byId;
}

void OpenRooms::refresh() {
  firstRefreshDone_ = true;
  auto m = app_.socialModel().mySocialData();
  if (m && m->onDataReady.loadedFriends) refreshedWithFriends_ = true;
  app_.communications().getRooms(scope_.bind([this](const Json& reply) {
    // Friends are looked up when the reply arrives, so those loaded during the request already
    // count.
    show(openRoomEntries(reply.value("rooms", Json::object()), site_.size, friendsById()));
    rearm();
  }));
}

void OpenRooms::show(const std::vector<OpenRoomEntry>& entries) {
  const double W = app_.displayUtil().W();
  // The old strip slides out one screen width to the left while the new one comes in from the
  // right. Only weak references are kept, so a group already gone is skipped.
  for (auto& weak : shown_)
    if (auto g = weak.lock()) {
      engine::TweenParams out;
      out.x = g->x - W;
      out.time = kSlideMs;
      out.easing = engine::easing::outExpo;
      out.onComplete = [weak] {
        if (auto o = weak.lock()) o->removeSelf();
      };
      tweens_.to(g, out);
    }
  shown_.clear();
  const auto& arrow = *site_.backArrow;
  const engine::Bounds box = arrow.contentBounds();
  for (size_t i = 0; i < entries.size() && i < kShown; ++i) {
    const OpenRoomEntry& e = entries[i];
    auto group = engine::Group::make();
    // The first centre lies 25 beyond the arrow's right edge: a box centred at 30 and 40 wide
    // gives 75, then 117, 159 and 201.
    const double x = box.center().x + box.width() / 2 + 25 + static_cast<double>(i) * kStep;
    group->x = x + W;
    group->y = box.center().y;
    const std::string name =
        e.friendProfile ? e.friendProfile->value("avatar_name", std::string("Friend")) : std::string("Guest");
    group->id = "openRoom_" + std::to_string(i + 1);
    engine::Button::Options o;
    o.id = "car" + name;
    o.defaultImage = "images/button-multiplayer-up.png";
    o.overImage = "images/button-multiplayer-down.png";
    o.width = 48.5;
    o.height = 38.5;
    // The entry is captured by copy because the list it comes from is gone by the time of a tap.
    o.onRelease = scope_.bind([this, e](const engine::ButtonEvent&) { join(e); });
    auto button = engine::Button::make(app_.runtime().input(), o, app_.runtime().fontMetrics());
    button->placeAt(ReferencePoint::Center, 0, 0);
    group->insert(button);
    if (e.friendProfile) {
      const AvatarColor bg = socialui::getAvatarBgColor(e.friendProfile->value("background_id", Json(1)));
      auto square = engine::RoundedRect::make(24, 24, 7);
      square->fill = engine::Color::rgb255(bg[0], bg[1], bg[2]);
      square->placeAt(ReferencePoint::Center, 0, -5);
      group->insert(square);
      auto avatar = engine::Image::make(
          social_overlay_util::_makeAvatarPath(e.friendProfile->value("avatar_id", Json(1)), "b"), 24, 24);
      avatar->placeAt(ReferencePoint::Center, 0, -5);
      group->insert(avatar);
    } else {
      auto avatar = engine::Image::make("images/avatars/AVb_default.png", 24, 24);
      avatar->placeAt(ReferencePoint::Center, 0, -5);
      group->insert(avatar);
    }
    site_.layer->insert(group);
    engine::TweenParams in;
    in.x = x;
    in.time = kSlideMs;
    in.easing = engine::easing::inExpo;
    tweens_.to(group, in);
    shown_.push_back(group);
  }
  // Also called with 0 when no room is open.
  if (site_.onShown) site_.onShown(shown_.size());
}

void OpenRooms::join(const OpenRoomEntry& e) {
  // Further taps are ignored during an attempt. Entering the game does not end it, so the arrow
  // stays inactive from then on.
  if (joining_) return;
  joining_ = true;
  site_.backArrow->alpha = kInactiveAlpha;
  site_.backArrow->setActive(false);
  app_.sounds().playSound(Sounds::Effect::tapSound);
  // `this` is safe: entry_ is a member and calls these only through its own scope.
  RoomEntry::Callbacks c;
  c.onRefused = [this](const Json&) { endAttempt(); };
  c.onEntered = [this](Json params) {
    if (site_.enterGame) site_.enterGame(params);
  };
  const Json handOver = {{"size", e.roomSize}};
  // A friend's button enters that very room; a guest's button asks for a random room of the size,
  // so the room behind it may not be the one entered.
  if (e.friendProfile) return entry_.enter(e.roomName, handOver, std::move(c));
  app_.communications().getRandomRoom(site_.size, scope_.bind([this, handOver, c](const Json& reply) mutable {
    // An error may have ended the attempt while the reply was under way; a late room must not be
    // entered then.
    if (!joining_) return;
    if (!reply.is_object() || !reply.value("room", Json()).is_string()) return endAttempt();
    entry_.enter(reply["room"].get<std::string>(), handOver, std::move(c));
  }));
}

void OpenRooms::endAttempt() {
  joining_ = false;
  site_.backArrow->alpha = 1;
  site_.backArrow->setActive(true);
}

}  // namespace quarrimo
