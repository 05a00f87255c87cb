/*
 * Runs the screen of the shared game: it makes the layers and drawing parts, and gives MultiGame
 * two interfaces onto itself, one for drawing and one for sounds and leaving. Room messages go
 * from the subscriptions into the game, which calls back into the board view, effects, scores and
 * panels. start creates those parts before the game, so they exist whenever it calls. A lost
 * connection shows a band and starts a timer that ends the stay unless the connection returns
 * first. Exits made here go through leaveScene, and onLeave stops the game and gives up the room.
 */
#include "src/multi/multiRoom.hpp"
#include "src/ui/textOverArt.hpp"

#include "engine/display/find.hpp"
#include "src/app/calmEffects.hpp"
#include "src/app/configValues.hpp"
#include "src/game/singleScene.hpp"
#include "src/multi/leftBehind.hpp"
#include "src/ui/noticeBand.hpp"

namespace quarrimo {

engine::Ref<engine::Group> makeMultiRoom(App& app, const engine::Json& params) {
  return multi::MultiRoom::make(app, params);
}

namespace multi {

namespace {
using engine::Json;
using Effect = Sounds::Effect;

constexpr const char* kReconnectingText = "Hold on! Reconnecting...";
// The room keeps a silent player for its heartbeat window (15 s); a connection still gone
// after twice that will not find the game again.
constexpr double kReconnectWindowMs = 30000;
}  // namespace

engine::Ref<MultiRoom> MultiRoom::make(App& app, const Json& params) {
  // Anything but an object, null included, becomes an empty object, so start can look up its keys
  // with defaults. start is separate from the constructor because it calls shared_from_this, which
  // needs an owning Ref.
  auto scene = engine::Ref<MultiRoom>(new MultiRoom(app, params.is_object() ? params : Json::object()));
  scene->start();
  return scene;
}

MultiRoom::MultiRoom(App& app, Json params) : Scene(app), params_(std::move(params)) {}

// Every exit goes through onLeave, which releases the listeners; at the end of the program
// the runtime may already be going, so the destructor touches nothing of the App.
MultiRoom::~MultiRoom() = default;

void MultiRoom::start() {
  id = sceneNames::kMultiRoom;
  DisplayUtil& ui = app_.displayUtil();
  const DeviceConstants& k = app_.constants();
  const double W = ui.W(), H = ui.H();
  // Only 6 gives the large board; a missing size or any other value falls back to 4.
  size_ = params_.value("size", Json(4)) == 6 ? 6 : 4;
  // Without a string here source_ stays empty, and leaveScene then falls back to the lobby.
  if (params_.value("sourceScene", Json()).is_string()) source_ = params_["sourceScene"].get<std::string>();
  app_.services().device->setKeepAwake(true);
  app_.sounds().playMusic(std::string(Sounds::multiMusic));

  auto self = std::static_pointer_cast<Group>(shared_from_this());
  const auto layer = [&](const char* name) {
    auto g = engine::Group::make();
    g->id = name;
    insert(g);
    return g;
  };
  boardLayer_ = layer("boardLayer");
  auto [bgW, bgH] = ui.getBGDimensions();
  ui.newImageRect(boardLayer_, "images/bg-ingame.png", W / 2, H / 2, bgW, bgH, RP_C);
  boardLayer_->insert(makeBackArrow(
      app_.runtime().input(),
      [this] {
        app_.sounds().playSound(Effect::tapSound);
        leaveScene();
      },
      scope_));
  const auto metrics = app_.runtime().fontMetrics();
  scores_ = std::make_unique<MultiScoreList>(boardLayer_, metrics, k.FONT_DEF, W, H);
  view_ = std::make_unique<MultiBoardView>(boardLayer_, app_.tweens(), tweens_, W);
  effects_ = std::make_unique<MultiEffects>(*view_, tweens_, metrics, k.FONT_DEF, W, H);
  // The setting is read once, here; changing it later does not reach the effects of this room.
  effects_->setCalm(app_.settings().getValue(kCalmEffectsKey) == true);
  // The title belongs to the scene itself and not to boardLayer_, so dimBoard leaves it at full
  // strength.
  auto title = ui.newText(self, std::string("MULTIPLAYER ") + (size_ == 6 ? "(HARD)" : "(EASY)"), W / 2 + 10, 10,
                          k.FONT_DEF, 20, rgb(255, 150, 40), RP_TC);
  title->id = "multiRoomTitle";
  outlineOverArt(*title);
  statusLayer_ = layer("statusLayer");
  resultsLayer_ = layer("resultsLayer");
  // The counts have a layer of their own because clearCounts empties it completely.
  countLayer_ = layer("countLayer");

  // The casts have to be written here: both interfaces are private bases, and make_unique could
  // not convert to them from outside the class.
  game_ = std::make_unique<MultiGame>(app_.timers(), app_.communications(), static_cast<MultiGameView&>(*this),
                                      static_cast<MultiGameHost&>(*this));
  game_->begin(params_);

  // The handlers below use game_ unchecked, so they are added only after it has been created and
  // begun.
  Communications& comm = app_.communications();
  scope_.subscribe(comm.onPlayerJoin, [this](const Json& d) { game_->onPlayerJoin(d); });
  scope_.subscribe(comm.onPlayerLeave, [this](const Json& d) { game_->onPlayerLeave(d); });
  scope_.subscribe(comm.onUpdateTiles, [this](const Json& d) { game_->onUpdateTiles(d); });
  scope_.subscribe(comm.onAuthorizationError, [this] { leaveScene(sceneNames::kSplash); });
  scope_.subscribe(comm.onError, [this](const std::string&) { leaveScene(sceneNames::kSplash); });
  scope_.subscribe(comm.onConnectionLost, [this] { connectionLost(); });
  scope_.subscribe(comm.onConnectionBack, [this] { connectionBack(); });
  scope_.subscribe(comm.onRoomState, [this](const Json& d) { game_->onRoomState(d); });
  app_.navigation().ON_BACK_BUTTON = scope_.bind([this] { leaveScene(); });
  // Resuming from the background ends the stay in the room. The id is kept because onLeave removes
  // this listener by hand.
  resumeListener_ = app_.runtime().input().addSystemListener(scope_.bind([this](const engine::SystemEvent& e) {
    if (e.type == "applicationResume") leaveScene();
  }));
}

// --- drawing -----------------------------------------------------------------------------------

void MultiRoom::drawBoard(const MultiBoard& board, int junkPicture, int texture) {
  // The mark look is asked during the drawing only; taps go through the scope.
  view_->draw(
      board, junkPicture, texture, [this](std::optional<int64_t> uid) { return game_->markOf(uid); },
      scope_.bind([this](int r, int c) { game_->tap(r, c); }));
}

void MultiRoom::dimBoard(bool dimmed) {
  // A fade still running is stopped first; otherwise it would go on pulling alpha towards 0.5
  // after the reset to 1. Dimming is animated, undimming is immediate.
  app_.tweens().cancelAllOf(*boardLayer_);
  // The results panel lists the players; the score board would only show cut off below it.
  scores_->setVisible(!dimmed);
  if (!dimmed) {
    boardLayer_->alpha = 1;
    return;
  }
  engine::TweenParams p;
  p.alpha = 0.5;
  tweens_.to(boardLayer_, p);
}

// Looks the flame up by its id, "flame_2_3" for row 2 and column 3. Without a drawn board or such
// a flame nothing happens.
void MultiRoom::hideFlame(int row, int col) {
  if (!view_->group()) return;
  if (auto f = engine::findById(view_->group(), "flame_" + std::to_string(row) + "_" + std::to_string(col)))
    f->isVisible = false;
}

void MultiRoom::newStatusPanel() {
  DisplayUtil& ui = app_.displayUtil();
  // The panel is this screen's and goes with it, so its tip picker may call back into `this`.
  status_ = std::make_unique<MultiStatusPanel>(statusLayer_, app_.timers(), tweens_, app_.runtime().fontMetrics(),
                                               app_.constants().FONT_DEF, ui.W(), ui.H(),
                                               [this](int m) { return game_->randomInt(m); });
}

void MultiRoom::shrinkStatusAway(int64_t delayMs, int64_t durationMs) {
  if (!status_) return;
  // The game may put up a new panel while the old one shrinks. The callback compares this pointer
  // with the current panel, without reading through it, so a late end does not delete the newer
  // one.
  MultiStatusPanel* panel = status_.get();
  panel->shrinkAway(delayMs, durationMs, scope_.bind([this, panel] {
    if (status_.get() == panel) status_.reset();
  }));
}

void MultiRoom::showResults(const ResultsTitle& title, const std::vector<MultiPlayer>& sorted, int64_t me) {
  DisplayUtil& ui = app_.displayUtil();
  results_ = std::make_unique<MultiResultsPanel>(resultsLayer_, tweens_, app_.runtime().fontMetrics(),
                                                 app_.constants().FONT_DEF, ui.W(), ui.H(), title, sorted, me);
}

void MultiRoom::stopChannel(int channel) {
  // Channel 0 stands for no channel, so nothing is stopped for it.
  if (channel) app_.sounds().mixer().stop(channel);
}

// --- a dropped connection ---------------------------------------------------------------------

void MultiRoom::connectionLost() {
  // A repeated loss while the band is up changes nothing, so the window keeps running from the
  // first one.
  if (leaving_ || reconnecting_) return;
  DisplayUtil& ui = app_.displayUtil();
  const double W = ui.W();
  reconnecting_ = makeNoticeBand(ui, app_.constants().FONT_DEF, {kReconnectingText}, W - 60);
  reconnecting_->id = "reconnecting";
  reconnecting_->x = W / 2;
  // Over the top row of tiles, under the title: the board stays in sight and in play.
  reconnecting_->y = 50;
  insert(reconnecting_);
  // The configuration can set the window; kReconnectWindowMs is passed as the default.
  const double windowMs = config::number(app_.config(), "communications", "reconnect_window_ms", kReconnectWindowMs);
  giveUp_ = timers_.after(static_cast<int64_t>(windowMs), scope_.bind([this] { leftBehind(); }));
}

// The timer is cancelled first, since it would otherwise take the player out of a game that goes
// on. Clearing reconnecting_ is what lets connectionLost show the band for a later drop.
void MultiRoom::connectionBack() {
  timers_.cancel(giveUp_);
  giveUp_ = 0;
  if (reconnecting_) reconnecting_->removeSelf();
  reconnecting_.reset();
  game_->connectionBack();
}

// Reached from the timer or from the game through MultiGameHost; the parameter makes the lobby
// show its notice.
void MultiRoom::leftBehind() { leaveScene(sceneNames::kMulti, Json{{kLeftBehindParam, true}}); }

// --- leaving ------------------------------------------------------------------------------------

void MultiRoom::leaveScene(std::optional<std::string> target, Json params) {
  if (leaving_) return;
  // An explicit target wins, then the scene the player came from, then the lobby. leaving_ keeps
  // gotoScene's answer, so a change that was not accepted can be tried again.
  leaving_ = app_.gotoScene(std::move(params), target.value_or(source_.empty() ? sceneNames::kMulti : source_), "fade");
}

// Sets leaving_ itself, so that anything arriving during the exit finds leaveScene and
// connectionLost closed. The game is stopped before the sheets are released and the room is left.
void MultiRoom::onLeave() {
  leaving_ = true;
  app_.services().device->setKeepAwake(false);
  app_.sounds().playMusic(std::nullopt);
  game_->stop();
  // The board stays drawn under the fade; its sprites keep their sheets until the scene goes.
  view_->releaseSheets();
  app_.communications().leaveRoom();
  if (resumeListener_) app_.runtime().input().removeListener(resumeListener_);
  resumeListener_ = 0;
  // The game reads this number through sceneCounter; a value remembered during this stay no longer
  // matches afterwards.
  app_.navigation().MULTI_ROOM_SCENE_ID += 1;
}

}  // namespace multi
}  // namespace quarrimo
