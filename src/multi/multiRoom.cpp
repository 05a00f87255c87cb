#include "src/multi/multiRoom.hpp"

#include <algorithm>
#include <cmath>

#include "engine/display/find.hpp"
#include "src/game/singleScene.hpp"

namespace quarrimo {

engine::Ref<engine::Group> makeMultiRoom(App& app, const engine::Json& params) {
  return multi::MultiRoom::make(app, params);
}

namespace multi {

namespace {
using engine::Json;
using Effect = Sounds::Effect;

constexpr int kStartPreviewMs = 3500;
constexpr int kLampPreviewMs = 1750;
constexpr int kCountInMs = 4000;
constexpr int kStartingPauseMs = 750;
constexpr int kRocketMs = 12000;
constexpr int kSnailMs = 7500;
constexpr int kBreakSeconds = 10;
constexpr int kFlameMs = 4500;

std::optional<MultiRoom::Slot> cellOf(const Json& t) {
  if (!t.is_object() || !t.value("row", Json()).is_number_integer() || !t.value("col", Json()).is_number_integer())
    return std::nullopt;
  return MultiRoom::Slot{t["row"].get<int>(), t["col"].get<int>()};
}

bool isKind(const TileContent& obj, const char* type, const char* kind) {
  return obj.type == type && obj.kind == std::optional<std::string>(kind);
}
}  // namespace

engine::Ref<MultiRoom> MultiRoom::make(App& app, const Json& params) {
  auto scene = engine::Ref<MultiRoom>(new MultiRoom(app, params.is_object() ? params : Json::object()));
  scene->start();
  return scene;
}

MultiRoom::MultiRoom(App& app, Json params)
    : Scene(app), params_(std::move(params)), named_(app.timers()), countUpTimers_(app.timers()), random_(std::random_device{}()) {}

// Every exit goes through onLeave, which releases the listeners; at the end of the program
// the runtime may already be going, so the destructor touches nothing of the App.
MultiRoom::~MultiRoom() = default;

int MultiRoom::randomInt(int m) { return std::uniform_int_distribution<int>(1, std::max(1, m))(random_); }

int64_t MultiRoom::me() const { return app_.communications().mId().value_or(-1); }
bool MultiRoom::isMe(int64_t userId) const { return app_.communications().mId() == userId; }

int MultiRoom::colorOf(int64_t userId) const {
  for (const auto& p : players_.players())
    if (p.userId == userId) return p.colorIndex;
  return 1;
}

void MultiRoom::named(int64_t ms, std::function<void()> fn) { named_.after(ms, scope_.bind(std::move(fn))); }

void MultiRoom::start() {
  id = sceneNames::kMultiRoom;
  DisplayUtil& ui = app_.displayUtil();
  const DeviceConstants& k = app_.constants();
  const double W = ui.W(), H = ui.H();
  size_ = params_.value("size", Json(4)) == 6 ? 6 : 4;
  if (params_.value("sourceScene", Json()).is_string()) source_ = params_["sourceScene"].get<std::string>();
  sceneId_ = app_.navigation().MULTI_ROOM_SCENE_ID;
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
      [this] {
        app_.sounds().playSound(Effect::tapSound);
        leaveScene();
      },
      scope_));
  const auto metrics = app_.runtime().fontMetrics();
  scores_ = std::make_unique<MultiScoreList>(boardLayer_, metrics, k.FONT_DEF, W, H);
  view_ = std::make_unique<MultiBoardView>(boardLayer_, app_.tweens(), tweens_, W);
  effects_ = std::make_unique<MultiEffects>(*view_, tweens_, metrics, k.FONT_DEF, W, H);
  ui.newText(self, std::string("MULTIPLAYER ") + (size_ == 6 ? "(HARD)" : "(EASY)"), W / 2 + 10, 10, k.FONT_DEF, 20,
             rgb(255, 150, 40), RP_TC)
      ->id = "multiRoomTitle";
  statusLayer_ = layer("statusLayer");
  resultsLayer_ = layer("resultsLayer");
  countLayer_ = layer("countLayer");

  players_.update(params_.value("players", Json::array()));
  if (params_.contains("grid")) drawBoard(params_["grid"], params_.value("id", Json()), true);
  layoutPlayers();
  statusForStart(params_.value("start", Json(false)) == true);
  // Arrived in the break between two games: the next board is this player's too.
  if (!board_ && params_.value("nextGame", Json()).is_object()) {
    const Json& next = params_["nextGame"];
    countIntoRound(next.value("grid", Json()), next.value("id", Json()),
                   std::clamp(next.value("startsIn", kBreakSeconds), 1, kBreakSeconds));
  }

  Communications& comm = app_.communications();
  scope_.subscribe(comm.onPlayerJoin, [this](const Json& d) { onPlayerJoin(d); });
  scope_.subscribe(comm.onPlayerLeave, [this](const Json& d) { onPlayerLeave(d); });
  scope_.subscribe(comm.onUpdateTiles, [this](const Json& d) { onUpdateTiles(d); });
  scope_.subscribe(comm.onAuthorizationError, [this] { leaveScene(sceneNames::kSplash); });
  scope_.subscribe(comm.onError, [this](const std::string&) { leaveScene(sceneNames::kSplash); });
  app_.navigation().ON_BACK_BUTTON = scope_.bind([this] { leaveScene(); });
  resumeListener_ = app_.runtime().input().addSystemListener(scope_.bind([this](const engine::SystemEvent& e) {
    if (e.type == "applicationResume") leaveScene();
  }));
}

// --- players ------------------------------------------------------------------------------------

void MultiRoom::layoutPlayers() {
  if (const MultiPlayer* mine = const_cast<PlayerList&>(players_).byUser(me()))
    app_.communications().setColor(mine->colorIndex);
  scores_->layout(players_.players(), me());
}

void MultiRoom::resetScores() {
  for (auto& [user, timer] : countUps_) countUpTimers_.cancel(timer);
  countUps_.clear();
  for (auto& p : players_.players()) {
    p.score = p.shownScore = 0;
    p.initialScore = 0;
  }
}

void MultiRoom::countUp(MultiPlayer& player, int points) {
  player.score += points;
  const int64_t user = player.userId;
  if (auto it = countUps_.find(user); it != countUps_.end()) countUpTimers_.cancel(it->second);
  const int ticks = player.score - player.shownScore;
  if (ticks <= 0) return;
  countUps_[user] = countUpTimers_.every(1, ticks, scope_.bind([this, user](int) {
    MultiPlayer* p = players_.byUser(user);
    if (!p || p->shownScore >= p->score) return;
    scores_->showScore(user, ++p->shownScore);
  }));
}

// --- the board ----------------------------------------------------------------------------------

void MultiRoom::drawBoard(const Json& grid, const Json& gameId, bool texture) {
  auto board = MultiBoard::fromServer(grid, gameId);
  if (!board) return;
  board_ = std::move(board);
  junk_ = randomInt(2);
  slot1_.reset();
  slot2_.reset();
  for (auto& p : players_.players()) p.initialScore = 0;
  creditMatchedCells(*board_, players_.players());
  view_->draw(*board_, junk_, texture ? randomInt(4) : 0, [this](int64_t uid) { return colorOf(uid); },
              scope_.bind([this](int r, int c) { onTap(r, c); }));
}

void MultiRoom::removeBoard() {
  view_->clean();
  board_.reset();
  slot1_.reset();
  slot2_.reset();
}

void MultiRoom::dimBoard(bool dimmed) {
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

void MultiRoom::statusForStart(bool start) {
  if (start) app_.sounds().playSound(Effect::readySound);
  DisplayUtil& ui = app_.displayUtil();
  status_ = std::make_unique<MultiStatusPanel>(statusLayer_, app_.timers(), tweens_, app_.runtime().fontMetrics(),
                                               app_.constants().FONT_DEF, ui.W(), ui.H(),
                                               [this](int m) { return randomInt(m); });
  if (start && board_) {
    status_->showStarting();
    startingThenGame();
  } else if (start) {
    status_->showInProgress();
  } else {
    status_->showWaiting();
  }
}

void MultiRoom::startingThenGame() {
  MultiStatusPanel* panel = status_.get();
  panel->shrinkAway(kStartingPauseMs, 500, scope_.bind([this, panel] {
    if (status_.get() == panel) status_.reset();
  }));
  named(kStartingPauseMs, [this] { gameStart(); });
}

void MultiRoom::gameStart() {
  for (auto& p : players_.players()) {
    p.score = p.shownScore = static_cast<int>(std::lround(p.initialScore));
    p.initialScore = 0;
    scores_->showScore(p.userId, p.shownScore);
  }
  named_.cancelAll();
  const int length = preview(kStartPreviewMs);
  (void)length;  // the count-in follows the preview's reported length, not its end
  named(kCountInMs, [this] { countIn(); });
}

int MultiRoom::preview(int d) {
  if (!board_) return 0;
  preview_ = true;
  for (int r = 1; r <= board_->rows(); ++r)
    for (int c = 1; c <= board_->columns(); ++c) {
      MultiCell& cell = board_->at(r, c);
      if (cell.matched) continue;
      cell.lock -= 1;
      view_->previewTile(r, c, d, [this, r, c] {
        if (board_ && board_->contains(r, c)) board_->at(r, c).lock += 1;
      });
    }
  named(d + 500, [this] { preview_ = false; });
  return d + 500;
}

void MultiRoom::countIn() {
  countChannel_ = app_.sounds().playSound(Effect::countSound);
  for (int i = 0; i < 4; ++i) named(1000 * i, [this, i] { effects_->popCount(countLayer_, 3 - i); });
  named(kCountInMs, [this] { running_ = true; });
}

void MultiRoom::onTap(int row, int col) {
  if (!running_ || preview_ || !board_ || (slot1_ && slot2_)) return;
  if (!board_->contains(row, col)) return;
  MultiCell& cell = board_->at(row, col);
  if (cell.lock < 0) return;
  app_.sounds().playSound(Effect::tapTileSound);
  cell.lock -= 1;
  view_->cancelTile(row, col);
  view_->turnUp(row, col, flip_);
  (slot1_ ? slot2_ : slot1_) = Slot{row, col};
  if (!slot1_ || !slot2_) return;
  const MultiCell& a = board_->at(slot1_->row, slot1_->col);
  const MultiCell& b = board_->at(slot2_->row, slot2_->col);
  if (tilesMatch(a.obj, b.obj)) {
    // The tiles stay up and the slots full until the server's update for them arrives.
    app_.communications().sendMatch({slot2_->row, slot2_->col}, {slot1_->row, slot1_->col}, board_->gameId());
    return;
  }
  mismatch(*slot1_, *slot2_);
}

void MultiRoom::mismatch(Slot a, Slot b) {
  const int t = flip_;
  named(2 * t + 500, [this, a, b, t] {
    app_.sounds().playSound(Effect::mismatchSound);
    view_->narrowContent(a.row, a.col, t);
    view_->narrowContent(b.row, b.col, t);
  });
  named(3 * t + 500, [this, a, b, t] {
    for (Slot s : {a, b})
      view_->coverBack(s.row, s.col, t, [this, s] {
        if (board_ && board_->contains(s.row, s.col)) board_->at(s.row, s.col).lock += 1;
        freeSlotsHolding(s.row, s.col);
      });
  });
}

void MultiRoom::freeSlotsHolding(int row, int col) {
  for (auto* slot : {&slot1_, &slot2_})
    if (*slot && (*slot)->row == row && (*slot)->col == col) slot->reset();
}

// --- room messages ------------------------------------------------------------------------------

void MultiRoom::onUpdateTiles(const Json& data) {
  if (leaving_ || !data.is_object()) return;
  if (!board_) {
    if (data.value("numTiles", Json()) == 0) newRoundForWaiting();
    return;
  }
  if (data.value("id", Json()) != board_->gameId()) return;
  const Json tiles = data.value("tiles", Json::object());
  auto t1 = cellOf(tiles.value("t1", Json())), t2 = cellOf(tiles.value("t2", Json()));
  if (!t1 || !t2 || !board_->contains(t1->row, t1->col) || !board_->contains(t2->row, t2->col)) return;
  if ((t1->row == t2->row && t1->col == t2->col) || board_->at(t1->row, t1->col).matched ||
      board_->at(t2->row, t2->col).matched)
    return;
  const int64_t user = Communications::toUserId(data.value("user", Json())).value_or(-1);
  for (Slot s : {*t1, *t2}) {
    MultiCell& cell = board_->at(s.row, s.col);
    cell.matched = true;
    cell.uid = user;
    cell.lock = kLockedForGood;
    if (view_->group())
      if (auto f = engine::findById(view_->group(), "flame_" + std::to_string(s.row) + "_" + std::to_string(s.col)))
        f->isVisible = false;
  }
  const MultiCell cell = board_->at(t1->row, t1->col);
  const bool mine = isMe(user);
  matchEffects(cell, t1->row, t1->col, t2->row, t2->col, mine, user);
  board_->takePair();
  if (board_->unmatched() <= 0) results();
}

void MultiRoom::matchEffects(const MultiCell& cell, int r1, int c1, int r2, int c2, bool mine, int64_t user) {
  const int t = flip_;
  const engine::Color color = playerColor(colorOf(user));
  int markDelay = 0;
  const TileContent& obj = cell.obj;
  if (!mine) {
    app_.sounds().playSound(Effect::otherMatchSound);
    for (auto [r, c] : {std::pair{r1, c1}, std::pair{r2, c2}}) {
      view_->cancelTile(r, c);
      view_->fadeOut(r, c);
    }
    named(2 * t + 501, [this, r1, c1, r2, c2] {
      for (auto [r, c] : {std::pair{r1, c1}, std::pair{r2, c2}}) {
        freeSlotsHolding(r, c);
        view_->removeCover(r, c);
      }
    });
  } else {
    freeSlotsHolding(r1, c1);
    freeSlotsHolding(r2, c2);
    view_->removeCover(r1, c1);
    view_->removeCover(r2, c2);
    if (isKind(obj, TYPE_PWRUP, "speed_up")) {
      effects_->rocketLaunch(r1, c1);
      effects_->rocketLaunch(r2, c2);
      markDelay = t + 550;
      named(markDelay, [this, r1, c1, r2, c2] {
        effects_->removeItem(r1, c1);
        effects_->removeItem(r2, c2);
      });
    } else if (isKind(obj, TYPE_PWRUP, "light")) {
      named(2 * t + 500, [this, r1, c1, r2, c2] {
        app_.sounds().playSound(Effect::flashlightSound);
        effects_->lampBeam(r1, c1);
        effects_->lampBeam(r2, c2);
        named(1000, [this] { effects_->removeBeams(); });
        named(1500, [this, r1, c1, r2, c2] {
          effects_->removeItem(r1, c1);
          effects_->removeItem(r2, c2);
        });
      });
      markDelay = kLampPreviewMs;
    } else {
      if (isKind(obj, TYPE_PWRUP, "dynamite") || isKind(obj, TYPE_PWRUP, "slow_down")) {
        effects_->startItemAnimation(r1, c1);
        effects_->startItemAnimation(r2, c2);
      }
      view_->shrinkContent(r1, c1, t + 500);
      view_->shrinkContent(r2, c2, t + 500);
      markDelay = t + 751;
      if (obj.type == TYPE_DIRT)
        app_.sounds().playSound(junk_ == 2 ? Effect::appleSound : Effect::fishBonesSound);
      else
        app_.sounds().playSound(Effect::myMatchSound);
    }
  }
  view_->mark(r1, c1, color, markDelay);
  view_->mark(r2, c2, color, markDelay);

  if (isKind(obj, TYPE_PWRUP, "speed_up")) {
    if (!mine) return;
    app_.sounds().playSound(Effect::rocketSound);
    flip_ -= 100;
    named(kRocketMs, [this] { flip_ = kBaseFlipMs; });
  } else if (isKind(obj, TYPE_PWRUP, "slow_down")) {
    if (mine) return;
    app_.sounds().playSound(Effect::snailSound);
    flip_ += 100;
    named(kSnailMs, [this] { flip_ = kBaseFlipMs; });
  } else if (isKind(obj, TYPE_PWRUP, "light")) {
    if (mine) preview(kLampPreviewMs);
  } else if (isKind(obj, TYPE_PWRUP, "dynamite")) {
    if (!mine) explosion(r1, c1, r2, c2);
  } else if (obj.type == TYPE_PWRUP) {
    return;
  } else if (MultiPlayer* matcher = players_.byUser(user)) {
    countUp(*matcher, cell.value);
    if (mine) {
      effects_->risePoints(r1, c1, cell.value);
      effects_->risePoints(r2, c2, cell.value);
    }
  }
}

void MultiRoom::explosion(int r1, int c1, int r2, int c2) {
  const int64_t fade = engine::TweenParams::kDefaultTimeMs;
  named(fade, [this, r1, c1, r2, c2] {
    effects_->lightFuse(r1, c1);
    effects_->lightFuse(r2, c2);
  });
  named(fade + 1000, [this, r1, c1, r2, c2] {
    app_.sounds().playSound(Effect::blastSound);
    effects_->explode(r1, c1);
    effects_->explode(r2, c2);
  });
  named(fade + 1500, [this, r1, c1, r2, c2] {
    if (!board_) return;
    for (auto [r, c] : {std::pair{r1, c1}, std::pair{r2, c2}})
      for (auto [dr, dc] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        const int nr = r + dr, nc = c + dc;
        if (!board_->contains(nr, nc)) continue;
        MultiCell& n = board_->at(nr, nc);
        if (n.matched || n.flamed || isKind(n.obj, TYPE_PWRUP, "dynamite")) continue;
        n.flamed = true;
        n.lock -= 1;
        effects_->flame(nr, nc);
        // The flame gives the cell back once it has faded out.
        named(kFlameMs + engine::TweenParams::kDefaultTimeMs, [this, nr, nc] {
          if (board_ && board_->contains(nr, nc)) board_->at(nr, nc).lock += 1;
        });
      }
  });
}

void MultiRoom::results() {
  if (!running_) return;
  running_ = false;
  for (auto& p : players_.players()) p.inactive = false;
  scores_->undimAll();
  players_.sortByScore();
  const ResultsTitle title = resultsTitle(players_.players(), me());
  DisplayUtil& ui = app_.displayUtil();
  results_ = std::make_unique<MultiResultsPanel>(resultsLayer_, tweens_, app_.runtime().fontMetrics(),
                                                 app_.constants().FONT_DEF, ui.W(), ui.H(), title,
                                                 players_.players(), me());
  dimBoard(true);
  const int sceneId = sceneId_;
  app_.communications().getGrid(scope_.bind([this, sceneId](const Json& data) {
    if (app_.navigation().MULTI_ROOM_SCENE_ID != sceneId || !results_) return;
    const Json grid = data.value("grid", Json()), id = data.value("id", Json());
    results_->showCount(kBreakSeconds);
    named_.every(1000, kBreakSeconds - 1, scope_.bind([this](int n) {
      if (results_) results_->showCount(kBreakSeconds - n);
    }));
    named(kBreakSeconds * 1000, [this, grid, id] {
      if (!results_) return;
      results_->slideAway(scope_.bind([this, grid, id] {
        results_.reset();
        removeBoard();
        drawBoard(grid, id, true);
        dimBoard(false);
        gameStart();
      }));
    });
  }));
}

void MultiRoom::newRoundForWaiting() {
  for (auto& p : players_.players()) p.inactive = false;
  scores_->undimAll();
  const int sceneId = sceneId_;
  app_.communications().getGrid(scope_.bind([this, sceneId](const Json& data) {
    if (app_.navigation().MULTI_ROOM_SCENE_ID != sceneId) return;
    countIntoRound(data.value("grid", Json()), data.value("id", Json()), kBreakSeconds);
  }));
}

void MultiRoom::countIntoRound(const Json& grid, const Json& id, int seconds) {
  if (!status_) statusForStart(false);
  status_->showNewRound(seconds);
  named_.every(1000, seconds, scope_.bind([this, grid, id, seconds](int n) {
    if (status_) status_->setSecondsLeft(seconds - n);
    if (n < seconds) return;
    removeBoard();
    drawBoard(grid, id, true);
    if (status_) {
      MultiStatusPanel* panel = status_.get();
      panel->shrinkAway(0, 1000, scope_.bind([this, panel] {
        if (status_.get() == panel) status_.reset();
      }));
    }
    gameStart();
  }));
}

void MultiRoom::onPlayerJoin(const Json& data) {
  if (leaving_ || !data.is_object()) return;
  const int added = players_.update(data.value("players", Json::array()));
  if (added >= 0 && board_) {
    MultiPlayer& p = players_.players()[static_cast<size_t>(added)];
    double points = 0;
    for (int r = 1; r <= board_->rows(); ++r)
      for (int c = 1; c <= board_->columns(); ++c)
        if (board_->at(r, c).matched && board_->at(r, c).uid == p.userId) {
          points += board_->at(r, c).value / 2.0;
          view_->mark(r, c, playerColor(p.colorIndex), -1);
        }
    p.score = p.shownScore = p.score + static_cast<int>(std::lround(points));
  }
  layoutPlayers();
  if (data.value("start", Json(false)) == true && data.contains("grid")) {
    app_.sounds().playSound(Effect::readySound);
    if (status_) status_->stopDots();
    for (auto& p : players_.players()) p.inactive = false;
    results_.reset();
    dimBoard(false);
    resetScores();
    removeBoard();
    running_ = false;
    drawBoard(data["grid"], data.value("id", Json()), true);
    layoutPlayers();
    if (!status_) statusForStart(false);
    status_->showStarting();
    startingThenGame();
  }
}

void MultiRoom::resetToEmpty() {
  if (countChannel_) app_.sounds().mixer().stop(countChannel_);
  countChannel_ = 0;
  tweens_.cancelAll();
  named_.cancelAll();
  for (auto& [user, timer] : countUps_) countUpTimers_.cancel(timer);
  countUps_.clear();
  for (auto& p : players_.players()) p.shownScore = p.score;
  status_.reset();
  results_.reset();
  dimBoard(false);
  removeBoard();
  countLayer_->removeAll();
  running_ = preview_ = false;
  flip_ = kBaseFlipMs;
}

void MultiRoom::onPlayerLeave(const Json& data) {
  if (leaving_) return;
  const Json left = data.is_object() ? data.value("left", Json::array()) : Json::array();
  if (!left.is_array() || left.empty()) return leaveScene();
  if (Communications::toUserId(left[0]) == app_.communications().mId()) return leaveScene();
  std::vector<int64_t> leavers;
  for (const Json& id : left)
    if (auto n = Communications::toUserId(id)) leavers.push_back(*n);
  size_t remaining = 0;
  for (const auto& p : players_.players())
    if (std::find(leavers.begin(), leavers.end(), p.userId) == leavers.end()) ++remaining;
  for (int64_t user : leavers)
    if (auto it = countUps_.find(user); it != countUps_.end()) {
      countUpTimers_.cancel(it->second);
      countUps_.erase(it);
    }
  players_.remove(leavers);
  if (remaining <= 1 || data.contains("grid")) {
    resetToEmpty();
    if (data.contains("grid")) {
      for (auto& p : players_.players()) p.inactive = false;
      resetScores();
      drawBoard(data["grid"], data.value("id", Json()), false);
      statusForStart(true);
    } else {
      view_->releaseSheets();
      statusForStart(false);
    }
  }
  layoutPlayers();
}

// --- leaving ------------------------------------------------------------------------------------

void MultiRoom::leaveScene(std::optional<std::string> target) {
  if (leaving_) return;
  leaving_ = app_.gotoScene(nullptr, target.value_or(source_.empty() ? sceneNames::kMulti : source_), "fade");
}

void MultiRoom::onLeave() {
  leaving_ = true;
  app_.services().device->setKeepAwake(false);
  app_.sounds().playMusic(std::nullopt);
  if (countChannel_) app_.sounds().mixer().stop(countChannel_);
  running_ = false;
  named_.cancelAll();
  for (auto& [user, timer] : countUps_) countUpTimers_.cancel(timer);
  countUps_.clear();
  // The board stays drawn under the fade; its sprites keep their sheets until the scene goes.
  view_->releaseSheets();
  app_.communications().leaveRoom();
  if (resumeListener_) app_.runtime().input().removeListener(resumeListener_);
  resumeListener_ = 0;
  app_.navigation().MULTI_ROOM_SCENE_ID += 1;
}

}  // namespace multi
}  // namespace quarrimo
