/*
 * Plays a shared match from room messages and taps: it keeps the board, the two slots and the
 * scores, and asks the view to draw the changes. A start runs from the status panel through
 * preview and count-in until running_ lets taps in. A tapped pair that matches is sent to the
 * room, and its cells are taken when onUpdateTiles brings the answer, as with an opponent's pair.
 * The last pair leads to the results and the next board. Steps wait on named_, so cancelling that
 * set ends the sequence under way.
 */
#include "src/multi/multiGame.hpp"

#include <algorithm>
#include <cmath>

#include "engine/tween/tweens.hpp"

namespace quarrimo::multi {

namespace {
using engine::Json;
using Effect = Sounds::Effect;

constexpr int kStartPreviewMs = 3500;
// Equals what preview(kStartPreviewMs) returns, so the count-in starts as the tiles become
// playable again.
constexpr int kCountInMs = kStartPreviewMs + PREVIEW_FADE_MS;  // from the preview's start to its last fade's end
// My rocket quickens my turns by this much while it lasts; an opponent's snail slows them.
constexpr int kFlipStepMs = 100;
// A dynamite's fuse burns this long after its pair has faded, then it explodes; the flames
// reach its neighbours at kFlamesAfterMs.
constexpr int kFuseMs = 1000;
// Counted from the same moment as kFuseMs, not from the explosion: 1500 - 1000 puts the flames 500
// ms after the blast.
constexpr int kFlamesAfterMs = 1500;
constexpr int kStartingPauseMs = 750;
constexpr int kBreakSeconds = 10;

// A missing field reads as null and fails the integer test, so a partial or mistyped cell gives
// nullopt. The range is not checked here; callers ask the board's contains before using the slot.
std::optional<Slot> cellOf(const Json& t) {
  if (!t.is_object() || !t.value("row", Json()).is_number_integer() || !t.value("col", Json()).is_number_integer())
    return std::nullopt;
  return Slot{t["row"].get<int>(), t["col"].get<int>()};
}

bool isPowerUp(const TileContent& obj, PowerUp id) {
  return obj.type == TYPE_PWRUP && obj.kind == std::optional<std::string>(powerUpInfo(id).kind);
}
}  // namespace

// The scene counter is taken once, here. Replies to getGrid compare it with the host's current one
// to notice that the screen has changed while they were under way.
MultiGame::MultiGame(engine::Timers& timers, Communications& comm, MultiGameView& view, MultiGameHost& host)
    : comm_(comm),
      view_(view),
      host_(host),
      sceneId_(host.sceneCounter()),
      named_(timers),
      countUpTimers_(timers),
      random_(std::random_device{}()) {}

MultiGame::~MultiGame() = default;

// A bound below 1 is raised to 1, because the distribution needs its lower limit not to exceed its
// upper one.
int MultiGame::randomInt(int m) { return std::uniform_int_distribution<int>(1, std::max(1, m))(random_); }

// Gives -1 while the own id is unknown. isMe compares with the optional itself, so a match whose
// user could not be read, also stored as -1, does not pass for mine then.
int64_t MultiGame::me() const { return comm_.mId().value_or(-1); }
bool MultiGame::isMe(int64_t userId) const { return comm_.mId() == userId; }

int MultiGame::colorOf(int64_t userId) const {
  for (const auto& p : players_.players())
    if (p.userId == userId) return p.colorIndex;
  return 1;
}

MarkLook MultiGame::markOf(std::optional<int64_t> userId) const {
  if (userId)
    for (const auto& p : players_.players())
      if (p.userId == *userId) return {playerColor(p.colorIndex), p.avatarId};
  return {playerColor(1), Json()};
}

// The scope binding lets stop() end the callback, and named_ lets gameStart and resetToEmpty drop
// it together with the other pending steps.
void MultiGame::named(int64_t ms, std::function<void()> fn) { named_.after(ms, scope_.bind(std::move(fn))); }

// The players must be listed before the board is drawn, since drawBoard credits cells already
// matched to the players it finds.
void MultiGame::begin(const Json& params) {
  players_.update(params.value("players", Json::array()));
  if (params.contains("grid")) drawBoard(params["grid"], params.value("id", Json()), true);
  layoutPlayers();
  statusForStart(params.value("start", Json(false)) == true);
  // Arrived in the break between two games: the next board is this player's too.
  if (!board_ && params.value("nextGame", Json()).is_object()) {
    // The room's seconds are held between 1 and 10: a startsIn of 0 counts from 1, and 25 counts
    // from 10.
    const Json& next = params["nextGame"];
    countIntoRound(next.value("grid", Json()), next.value("id", Json()),
                   std::clamp(next.value("startsIn", kBreakSeconds), 1, kBreakSeconds));
  }
}

// stopped_ turns away room messages that still arrive. Cancelling the timers does not reach
// callbacks held by the view or the room layer; resetting the scope ends those.
void MultiGame::stop() {
  stopped_ = true;
  if (countChannel_) host_.stopChannel(countChannel_);
  running_ = false;
  named_.cancelAll();
  for (auto& [user, timer] : countUps_) countUpTimers_.cancel(timer);
  countUps_.clear();
  scope_.reset();
}

// --- players ------------------------------------------------------------------------------------

void MultiGame::layoutPlayers() {
  if (const MultiPlayer* mine = const_cast<PlayerList&>(players_).byUser(me())) comm_.setColor(mine->colorIndex);
  view_.layoutPlayers(players_.players(), me());
}

void MultiGame::resetScores() {
  // The count-ups go first, so that none started for the old score ticks on into the new game.
  for (auto& [user, timer] : countUps_) countUpTimers_.cancel(timer);
  countUps_.clear();
  for (auto& p : players_.players()) {
    p.score = p.shownScore = 0;
    p.initialScore = 0;
  }
}

// The score rises at once and the shown number climbs after it, one point per tick. A new match
// replaces the running count-up with one for the whole gap: with 300 scored and 120 shown, 50 more
// points give 350 and 230 ticks.
void MultiGame::countUp(MultiPlayer& player, int points) {
  player.score += points;
  const int64_t user = player.userId;
  if (auto it = countUps_.find(user); it != countUps_.end()) countUpTimers_.cancel(it->second);
  const int ticks = player.score - player.shownScore;
  if (ticks <= 0) return;
  countUps_[user] = countUpTimers_.every(1, ticks, scope_.bind([this, user](int) {
    // Looked up by id on each tick, because sorting, joining and leaving move the entries of the
    // player list and would leave a kept reference pointing elsewhere.
    MultiPlayer* p = players_.byUser(user);
    if (!p || p->shownScore >= p->score) return;
    view_.showScore(user, ++p->shownScore);
  }));
}

// --- the board ----------------------------------------------------------------------------------

void MultiGame::drawBoard(const Json& grid, const Json& gameId, bool texture) {
  // A grid that cannot be read leaves the present board, slots and credits as they are.
  auto board = MultiBoard::fromServer(grid, gameId);
  if (!board) return;
  board_ = std::move(board);
  junk_ = randomInt(2);
  slot1_.reset();
  slot2_.reset();
  // creditMatchedCells adds to initialScore, so it has to start from zero or an earlier board's
  // credit would count again.
  for (auto& p : players_.players()) p.initialScore = 0;
  creditMatchedCells(*board_, players_.players());
  view_.drawBoard(*board_, junk_, texture ? randomInt(4) : 0);
}

void MultiGame::removeBoard() {
  view_.removeBoard();
  board_.reset();
  slot1_.reset();
  slot2_.reset();
}

// A start without a board means that the others are already playing, so the panel says in progress
// and no game is scheduled.
void MultiGame::statusForStart(bool start) {
  if (start) host_.playSound(Effect::readySound);
  view_.newStatusPanel();
  if (start && board_) {
    view_.showStarting();
    startingThenGame();
  } else if (start) {
    view_.showInProgress();
  } else {
    view_.showWaiting();
  }
}

// The panel begins to shrink at the moment the preview starts, and goes on for 500 ms over it.
void MultiGame::startingThenGame() {
  view_.shrinkStatusAway(kStartingPauseMs, 500);
  named(kStartingPauseMs, [this] { gameStart(); });
}

// Turns the credit drawBoard gathered into the opening score, then clears it so that it is not
// used twice. On a fresh board the credit is 0 and so are the scores.
void MultiGame::gameStart() {
  for (auto& p : players_.players()) {
    p.score = p.shownScore = static_cast<int>(std::lround(p.initialScore));
    p.initialScore = 0;
    view_.showScore(p.userId, p.shownScore);
  }
  // Has to come before preview and the count-in are scheduled, or it would cancel their timers
  // too.
  named_.cancelAll();
  const int length = preview(kStartPreviewMs);
  (void)length;  // the count-in follows the preview's reported length, not its end
  named(kCountInMs, [this] { countIn(); });
}

// Shows the unmatched tiles for d ms plus the fade and returns that total, or 0 without a board.
// While preview_ is set, tap ignores the whole board. It serves both the start of a game and the
// lamp power-up.
int MultiGame::preview(int d) {
  if (!board_) return 0;
  preview_ = true;
  for (int r = 1; r <= board_->rows(); ++r)
    for (int c = 1; c <= board_->columns(); ++c) {
      MultiCell& cell = board_->at(r, c);
      if (cell.matched) continue;
      // The lock is a counter, not a flag: a preview, a flame and a turned tile each take one and
      // give one back, so a cell held for two reasons stays closed until both have ended.
      cell.lock -= 1;
      view_.previewTile(r, c, d, [this, r, c] {
        if (board_ && board_->contains(r, c)) board_->at(r, c).lock += 1;
      });
    }
  named(d + PREVIEW_FADE_MS, [this] { preview_ = false; });
  return d + PREVIEW_FADE_MS;
}

void MultiGame::countIn() {
  // The channel is kept so that stop and resetToEmpty can silence a count that is still sounding.
  countChannel_ = host_.playSound(Effect::countSound);
  // i runs from 0 to 3, which pops 3, 2, 1 and 0 at zero, one, two and three steps.
  for (int i = 0; i < 4; ++i) named(COUNT_STEP_MS * i, [this, i] { view_.popCount(3 - i); });
  named(COUNT_DOWN_MS, [this] { running_ = true; });
}

void MultiGame::tap(int row, int col) {
  // With both slots full a third tile cannot be turned; the pair must first be matched by the room
  // or covered again.
  if (!running_ || preview_ || !board_ || (slot1_ && slot2_)) return;
  if (!board_->contains(row, col)) return;
  MultiCell& cell = board_->at(row, col);
  // Besides flames and matched cells, this stops a second tap on the tile already turned up, since
  // its first tap took a lock. One cell therefore cannot fill both slots.
  if (cell.lock < 0) return;
  host_.playSound(Effect::tapTileSound);
  cell.lock -= 1;
  view_.cancelTile(row, col);
  view_.turnUp(row, col, flip_);
  (slot1_ ? slot2_ : slot1_) = Slot{row, col};
  if (!slot1_ || !slot2_) return;
  const MultiCell& a = board_->at(slot1_->row, slot1_->col);
  const MultiCell& b = board_->at(slot2_->row, slot2_->col);
  // The board is not changed here. Another player may have taken a tile first, so the room's
  // update decides who gets the pair.
  if (tilesMatch(a.obj, b.obj)) {
    // The tiles stay up and the slots full until the server's update for them arrives.
    comm_.sendMatch({slot2_->row, slot2_->col}, {slot1_->row, slot1_->col}, board_->gameId());
    return;
  }
  mismatch(*slot1_, *slot2_);
}

void MultiGame::mismatch(Slot a, Slot b) {
  // The turn time is copied, so a rocket or snail that changes flip_ meanwhile does not pull the
  // two steps of this pair apart.
  const int t = flip_;
  named(2 * t + SHOW_PAIR_MS, [this, a, b, t] {
    host_.playSound(Effect::mismatchSound);
    view_.narrowContent(a.row, a.col, t);
    view_.narrowContent(b.row, b.col, t);
  });
  named(3 * t + SHOW_PAIR_MS, [this, a, b, t] {
    for (Slot s : {a, b})
      view_.coverBack(s.row, s.col, t, [this, s] {
        if (board_ && board_->contains(s.row, s.col)) board_->at(s.row, s.col).lock += 1;
        freeSlotsHolding(s.row, s.col);
      });
  });
}

// Clears by cell rather than by slot, so a match taken by someone else frees just the slot that
// held one of its tiles and leaves my other turned tile where it is.
void MultiGame::freeSlotsHolding(int row, int col) {
  for (auto* slot : {&slot1_, &slot2_})
    if (*slot && (*slot)->row == row && (*slot)->col == col) slot->reset();
}

// --- room messages ------------------------------------------------------------------------------

void MultiGame::onUpdateTiles(const Json& data) {
  if (stopped_ || !data.is_object()) return;
  if (!board_) {
    // Without a board this player is waiting; zero tiles left means the others have finished their
    // game, so the next round's board can be fetched.
    if (data.value("numTiles", Json()) == 0) newRoundForWaiting();
    return;
  }
  // Updates for an earlier or later game carry another id and must not touch this board.
  if (data.value("id", Json()) != board_->gameId()) return;
  const Json tiles = data.value("tiles", Json::object());
  auto t1 = cellOf(tiles.value("t1", Json())), t2 = cellOf(tiles.value("t2", Json()));
  // Both cells are checked before either is changed, so a bad message cannot leave half a pair
  // taken.
  if (!t1 || !t2 || !board_->contains(t1->row, t1->col) || !board_->contains(t2->row, t2->col)) return;
  // A repeated update, or one naming the same cell twice, is dropped here; otherwise the pair
  // would be scored and counted off the board again.
  if ((t1->row == t2->row && t1->col == t2->col) || board_->at(t1->row, t1->col).matched ||
      board_->at(t2->row, t2->col).matched)
    return;
  const int64_t user = Communications::toUserId(data.value("user", Json())).value_or(-1);
  for (Slot s : {*t1, *t2}) {
    MultiCell& cell = board_->at(s.row, s.col);
    cell.matched = true;
    cell.uid = user;
    cell.lock = kLockedForGood;
    view_.hideFlame(s.row, s.col);
  }
  const MultiCell cell = board_->at(t1->row, t1->col);
  const bool mine = isMe(user);
  matchEffects(cell, t1->row, t1->col, t2->row, t2->col, mine, user);
  board_->takePair();
  if (board_->unmatched() <= 0) results();
}

// Works in two parts: first how the two tiles leave, which depends on whose match it is, then what
// the match does to play or to the score. The given cell speaks for both tiles, as a pair has one
// content and one value.
void MultiGame::matchEffects(const MultiCell& cell, int r1, int c1, int r2, int c2, bool mine, int64_t user) {
  const int t = flip_;
  const MarkLook look = markOf(user);
  int markDelay = 0;
  const TileContent& obj = cell.obj;
  if (!mine) {
    host_.playSound(Effect::otherMatchSound);
    for (auto [r, c] : {std::pair{r1, c1}, std::pair{r2, c2}}) {
      view_.cancelTile(r, c);
      view_.fadeOut(r, c);
    }
    named(2 * t + AFTER_SHOW_MS, [this, r1, c1, r2, c2] {
      for (auto [r, c] : {std::pair{r1, c1}, std::pair{r2, c2}}) {
        freeSlotsHolding(r, c);
        view_.removeCover(r, c);
      }
    });
  } else {
    freeSlotsHolding(r1, c1);
    freeSlotsHolding(r2, c2);
    view_.removeCover(r1, c1);
    view_.removeCover(r2, c2);
    if (isPowerUp(obj, PowerUp::speedUp)) {
      view_.rocketLaunch(r1, c1);
      view_.rocketLaunch(r2, c2);
      // The mark waits exactly as long as the rocket's removal below, so it does not appear under
      // the item.
      markDelay = t + MARK_AFTER_TURN_MS;
      named(markDelay, [this, r1, c1, r2, c2] {
        view_.removeItem(r1, c1);
        view_.removeItem(r2, c2);
      });
    } else if (isPowerUp(obj, PowerUp::light)) {
      // The two inner delays count from the moment the beams appear, not from the match, because
      // they are set inside this callback.
      named(2 * t + SHOW_PAIR_MS, [this, r1, c1, r2, c2] {
        host_.playSound(powerUpInfo(PowerUp::light).sound);
        view_.lampBeam(r1, c1);
        view_.lampBeam(r2, c2);
        named(LAMP_BEAMS_MS, [this] { view_.removeBeams(); });
        named(LAMP_CLEAR_MS, [this, r1, c1, r2, c2] {
          view_.removeItem(r1, c1);
          view_.removeItem(r2, c2);
        });
      });
      markDelay = powerUpInfo(PowerUp::light).sharedEffectMs;
    } else {
      if (isPowerUp(obj, PowerUp::dynamite) || isPowerUp(obj, PowerUp::slowDown)) {
        view_.startItemAnimation(r1, c1);
        view_.startItemAnimation(r2, c2);
      }
      view_.shrinkContent(r1, c1, t + SHOW_PAIR_MS);
      view_.shrinkContent(r2, c2, t + SHOW_PAIR_MS);
      // One millisecond past the shrink's delay and length, so the mark comes after the content is
      // gone.
      markDelay = t + SHOW_PAIR_MS + SHRINK_MS + 1;
      if (obj.type == TYPE_DIRT)
        host_.playSound(junk_ == 2 ? Effect::appleSound : Effect::fishBonesSound);
      else
        host_.playSound(Effect::myMatchSound);
    }
  }
  view_.mark(r1, c1, look, markDelay);
  view_.mark(r2, c2, look, markDelay);

  if (isPowerUp(obj, PowerUp::speedUp)) {
    // A rocket helps its matcher alone; for the others it is just a pair taken.
    if (!mine) return;
    host_.playSound(powerUpInfo(PowerUp::speedUp).sound);
    flip_ -= kFlipStepMs;
    // Sets the base time instead of adding the step back, so flip_ returns to FLIP_TIME_MS
    // whatever it was at that moment.
    named(powerUpInfo(PowerUp::speedUp).sharedEffectMs, [this] { flip_ = FLIP_TIME_MS; });
  } else if (isPowerUp(obj, PowerUp::slowDown)) {
    // The snail works the other way round: it slows those who did not match it.
    if (mine) return;
    host_.playSound(powerUpInfo(PowerUp::slowDown).sound);
    flip_ += kFlipStepMs;
    named(powerUpInfo(PowerUp::slowDown).sharedEffectMs, [this] { flip_ = FLIP_TIME_MS; });
  } else if (isPowerUp(obj, PowerUp::light)) {
    if (mine) preview(powerUpInfo(PowerUp::light).sharedEffectMs);
  } else if (isPowerUp(obj, PowerUp::dynamite)) {
    // The flames spread on the boards of the matcher's opponents; the matcher's own neighbouring
    // cells stay free.
    if (!mine) explosion(r1, c1, r2, c2);
  } else if (obj.type == TYPE_PWRUP) {
    // The remaining power-ups have no shared effect, and none of the power-ups reaches the scoring
    // below.
    return;
  } else if (MultiPlayer* matcher = players_.byUser(user)) {
    // The whole pair's value is added once. Counting from the board instead gives each of the two
    // cells half, so both ways agree: 50 here, or 25 and 25 there.
    countUp(*matcher, cell.value);
    if (mine) {
      view_.risePoints(r1, c1, cell.value);
      view_.risePoints(r2, c2, cell.value);
    }
  }
}

// The three steps are timed from the match, after the pair's fade: the fuse at once, the blast
// 1000 ms later and the flames at 1500 ms.
void MultiGame::explosion(int r1, int c1, int r2, int c2) {
  const int64_t fade = engine::TweenParams::kDefaultTimeMs;
  named(fade, [this, r1, c1, r2, c2] {
    view_.lightFuse(r1, c1);
    view_.lightFuse(r2, c2);
  });
  named(fade + kFuseMs, [this, r1, c1, r2, c2] {
    host_.playSound(powerUpInfo(PowerUp::dynamite).sound);
    view_.explode(r1, c1);
    view_.explode(r2, c2);
  });
  named(fade + kFlamesAfterMs, [this, r1, c1, r2, c2] {
    if (!board_) return;
    for (auto [r, c] : {std::pair{r1, c1}, std::pair{r2, c2}})
      for (auto [dr, dc] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        const int nr = r + dr, nc = c + dc;
        // Neighbours off the edge are skipped: for a tile at row 1, column 1, that leaves the
        // cells below and to the right.
        if (!board_->contains(nr, nc)) continue;
        MultiCell& n = board_->at(nr, nc);
        // Two dynamites close together can share a neighbour; flamed makes it burn and lose a lock
        // once. The mark is not cleared when the flame fades, so a cell burns at most once per
        // board.
        if (n.matched || n.flamed || isPowerUp(n.obj, PowerUp::dynamite)) continue;
        n.flamed = true;
        n.lock -= 1;
        view_.flame(nr, nc);
        // The flame gives the cell back once it has faded out.
        named(powerUpInfo(PowerUp::dynamite).sharedEffectMs + engine::TweenParams::kDefaultTimeMs, [this, nr, nc] {
          if (board_ && board_->contains(nr, nc)) board_->at(nr, nc).lock += 1;
        });
      }
  });
}

void MultiGame::results() {
  // Both a live update and a catch-up can find the board empty. Clearing running_ lets the first
  // one through and turns the second away.
  if (!running_) return;
  running_ = false;
  for (auto& p : players_.players()) p.inactive = false;
  view_.undimScores();
  // The title and the panel expect the leader first. This reorders the game's own list, not a
  // copy.
  players_.sortByScore();
  const ResultsTitle title = resultsTitle(players_.players(), me());
  view_.showResults(title, players_.players(), me());
  Json shown = Json::object();
  for (const auto& p : players_.players()) shown[std::to_string(p.userId)] = p.score;
  comm_.debug("results of " + (board_ ? board_->gameId() : Json()).dump() + ": " + shown.dump());
  dimBoard(true);
  const int sceneId = sceneId_;
  comm_.getGrid(scope_.bind([this, sceneId](const Json& data) {
    // The reply may come after the screen has changed or after a join has already started another
    // board and removed the results.
    if (host_.sceneCounter() != sceneId || !view_.hasResults()) return;
    const Json grid = data.value("grid", Json()), id = data.value("id", Json());
    view_.showResultsCount(kBreakSeconds);
    // 10 is shown at once, then ticks 1 to 9 show 9 down to 1; the timer below takes over at ten
    // seconds.
    named_.every(1000, kBreakSeconds - 1, scope_.bind([this](int n) { view_.showResultsCount(kBreakSeconds - n); }));
    named(kBreakSeconds * 1000, [this, grid, id] {
      if (!view_.hasResults()) return;
      // The boards are swapped once the panel has slid off, and gameStart comes last because it
      // needs the credits of the new board.
      view_.slideResultsAway(scope_.bind([this, grid, id] {
        view_.removeResults();
        removeBoard();
        drawBoard(grid, id, true);
        dimBoard(false);
        gameStart();
      }));
    });
  }));
}

void MultiGame::newRoundForWaiting() {
  for (auto& p : players_.players()) p.inactive = false;
  view_.undimScores();
  const int sceneId = sceneId_;
  comm_.getGrid(scope_.bind([this, sceneId](const Json& data) {
    if (host_.sceneCounter() != sceneId) return;
    countIntoRound(data.value("grid", Json()), data.value("id", Json()), kBreakSeconds);
  }));
}

// The grid and id are copied into the callback, as the message they came from is gone by the last
// tick. With 3 seconds the ticks show 2, 1 and 0, and the third draws the board and starts the
// game.
void MultiGame::countIntoRound(const Json& grid, const Json& id, int seconds) {
  if (!view_.hasStatusPanel()) statusForStart(false);
  view_.showNewRound(seconds);
  named_.every(1000, seconds, scope_.bind([this, grid, id, seconds](int n) {
    view_.setSecondsLeft(seconds - n);
    if (n < seconds) return;
    removeBoard();
    drawBoard(grid, id, true);
    if (view_.hasStatusPanel()) view_.shrinkStatusAway(0, 1000);
    gameStart();
  }));
}

void MultiGame::onPlayerJoin(const Json& data) {
  if (stopped_ || !data.is_object()) return;
  const int added = players_.update(data.value("players", Json::array()));
  // A late joiner may have taken cells before being listed here. They are marked now, and two
  // cells of a pair worth 100 bring 50 each.
  if (added >= 0 && board_) {
    MultiPlayer& p = players_.players()[static_cast<size_t>(added)];
    double points = 0;
    for (int r = 1; r <= board_->rows(); ++r)
      for (int c = 1; c <= board_->columns(); ++c)
        if (board_->at(r, c).matched && board_->at(r, c).uid == p.userId) {
          points += board_->at(r, c).value / 2.0;
          view_.mark(r, c, {playerColor(p.colorIndex), p.avatarId}, -1);
        }
    p.score = p.shownScore = p.score + static_cast<int>(std::lround(points));
  }
  layoutPlayers();
  if (data.value("start", Json(false)) == true && data.contains("grid"))
    startOn(data["grid"], data.value("id", Json()));
}

void MultiGame::startOn(const Json& grid, const Json& id) {
  host_.playSound(Effect::readySound);
  view_.stopDots();
  for (auto& p : players_.players()) p.inactive = false;
  view_.removeResults();
  dimBoard(false);
  // Must precede drawBoard: it zeroes initialScore, and would wipe the credit that drawBoard has
  // just given for matched cells.
  resetScores();
  removeBoard();
  running_ = false;
  drawBoard(grid, id, true);
  layoutPlayers();
  if (!view_.hasStatusPanel()) statusForStart(false);
  view_.showStarting();
  startingThenGame();
}

void MultiGame::connectionBack() {
  // The answer arrives as a room message and is handled by onRoomState.
  if (!stopped_) comm_.getState();
}

void MultiGame::onRoomState(const Json& data) {
  if (stopped_ || !data.is_object()) return;
  if (data.value("inRoom", Json()) != true) return host_.leftBehind();
  if (players_.sync(data.value("players", Json::array()))) {
    // Players the room no longer lists must not keep a count-up; erase hands back the next entry,
    // so the loop advances by itself in that branch.
    for (auto it = countUps_.begin(); it != countUps_.end();)
      if (!players_.byUser(it->first)) {
        countUpTimers_.cancel(it->second);
        it = countUps_.erase(it);
      } else {
        ++it;
      }
    layoutPlayers();
  }
  const Json id = data.value("id", Json());
  if (data.contains("grid")) {
    // The messages missed came from the channel's log, or the log had moved on: either way
    // the same game now shows what the room shows; another game is joined as it stands.
    if (board_ && board_->gameId() == id)
      catchUp(data["grid"]);
    else
      startOn(data["grid"], id);
    return;
  }
  const Json next = data.value("nextGame", Json());
  if (next.is_object()) {
    // Our own results already wait for this board.
    if (view_.hasResults()) return;
    resetToEmpty();
    countIntoRound(next.value("grid", Json()), next.value("id", Json()),
                   std::clamp(next.value("startsIn", kBreakSeconds), 1, kBreakSeconds));
    return;
  }
  if (!board_) return;  // waiting already, for players or for the next round
  // The game we had is over for us: back to waiting for players, or for the next round.
  resetToEmpty();
  view_.releaseSheets();
  statusForStart(data.value("start", Json(false)) == true);
}

void MultiGame::catchUp(const Json& grid) {
  auto server = MultiBoard::fromServer(grid, board_->gameId());
  if (!server) return;
  // The board returns just the cells that were newly taken, so tiles matched before the drop are
  // not drawn again.
  for (auto [r, c] : board_->catchUp(*server)) {
    // Taken while we were away: shown as taken, without the effects of a match seen live.
    view_.hideFlame(r, c);
    view_.cancelTile(r, c);
    view_.fadeOut(r, c);
    view_.removeCover(r, c);
    freeSlotsHolding(r, c);
    view_.mark(r, c, markOf(board_->at(r, c).uid), -1);
  }
  scoresFromBoard();
  if (board_->unmatched() <= 0) results();
}

// Recomputes the scores from the matched cells, which covers matches whose messages were missed. A
// score that already agrees is left alone, so its count-up runs on; one that differs jumps to the
// new value.
void MultiGame::scoresFromBoard() {
  for (auto& p : players_.players()) {
    const int points = pointsOnBoard(*board_, p.userId);
    if (p.score == points) continue;
    if (auto it = countUps_.find(p.userId); it != countUps_.end()) {
      countUpTimers_.cancel(it->second);
      countUps_.erase(it);
    }
    p.score = p.shownScore = points;
    view_.showScore(p.userId, points);
  }
}

void MultiGame::resetToEmpty() {
  if (countChannel_) host_.stopChannel(countChannel_);
  countChannel_ = 0;
  view_.cancelAnimations();
  named_.cancelAll();
  for (auto& [user, timer] : countUps_) countUpTimers_.cancel(timer);
  countUps_.clear();
  // The count-ups were cut short, so the shown score is brought level with the real one, which is
  // kept.
  for (auto& p : players_.players()) p.shownScore = p.score;
  view_.removeStatusPanel();
  view_.removeResults();
  dimBoard(false);
  removeBoard();
  view_.clearCounts();
  running_ = preview_ = false;
  // The timer that would have restored the turn time was cancelled above.
  flip_ = FLIP_TIME_MS;
}

void MultiGame::onPlayerLeave(const Json& data) {
  if (stopped_) return;
  const Json left = data.is_object() ? data.value("left", Json::array()) : Json::array();
  // A message without a list of leavers is taken to mean that this player is out, as is one whose
  // first id is the player's own.
  if (!left.is_array() || left.empty()) return host_.leaveRoom();
  if (Communications::toUserId(left[0]) == comm_.mId()) return host_.leaveRoom();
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
  // With two or more players left and no new board, the game goes on, and the leavers' cells stay
  // taken. Otherwise it is cleared, for a fresh start or for waiting.
  if (remaining <= 1 || data.contains("grid")) {
    resetToEmpty();
    if (data.contains("grid")) {
      for (auto& p : players_.players()) p.inactive = false;
      // Before drawBoard, for the same reason as in startOn: the credits it gives must survive.
      resetScores();
      drawBoard(data["grid"], data.value("id", Json()), false);
      statusForStart(true);
    } else {
      view_.releaseSheets();
      statusForStart(false);
    }
  }
  layoutPlayers();
}

}  // namespace quarrimo::multi
