/*
 * Plays practice rounds as a chain of timed steps: deal, peek, count-down, then pairs of taps
 * until no tiles are left and the end panel offers another round. A second tap branches to the
 * match or the mismatch path, and first_ and pending_ hold the attempt until that path's timers
 * clear them. Delays run on timers kept by name, so arming a name again replaces its earlier
 * timer. The score's count-up timers sit in a list of their own and outlast the end of the board.
 */
#include "src/game/singleGame.hpp"

#include <utility>

#include "src/game/singleRules.hpp"

namespace quarrimo {

namespace {

// The end panel comes this long after the last pair's final half-turn began.
constexpr int kEndPanelAfterMs = 750;

bool isPowerUp(const TileContent& t, PowerUp id) {
  return t.type == TYPE_PWRUP && t.kind && *t.kind == powerUpInfo(id).kind;
}

}  // namespace

SingleGame::SingleGame(int size, engine::Timers& timers, const engine::Clock& clock, Random& random, SimComm& simComm,
                       SingleGameView& view, SingleGameHost& host)
    : size_(size == 6 ? 6 : 4),
      timers_(timers),
      clock_(clock),
      random_(random),
      simComm_(simComm),
      view_(view),
      host_(host),
      flipTime_(FLIP_TIME_MS) {}

SingleGame::~SingleGame() {
  cancelNamedTimers();
  cancelScoreTimers();
}

void SingleGame::begin() {
  newBoard();
  startGame();
}

void SingleGame::newBoard() {
  // The practice room has nothing to tell us about tiles: its updates are ignored.
  simComm_.start([](const engine::Json&) {}, gems_, powerUps_, size_, size_, "me");
  // The lines below read grid_ straight away, so getGrid has to call back before it returns.
  simComm_.getGrid([this](const Grid& grid) { grid_ = grid; });
  listening_.assign(static_cast<std::size_t>(grid_.rows() * grid_.columns()), true);
  look_.junkPicture = random_.wholeNumber(2);
  look_.overlay = random_.wholeNumber(4);
  tilesLeft_ = grid_.rows() * grid_.columns();
  first_.reset();
  pending_.reset();
  // A speed-up cut short by the end of the board leaves its fast value behind, because endGame
  // cancels the timer that would restore it.
  flipTime_ = FLIP_TIME_MS;
  numSeconds_ = 0;
  view_.drawBoard(grid_, look_);
}

void SingleGame::startGame() {
  cancelNamedTimers();
  host_.playGameMusic();
  const int until = runPeek(LONG_PEEK_MS);
  arm("startCountTimer", until, [this] { startCountDown(); });
}

int SingleGame::runPeek(int durationMs) {
  peeking_ = true;
  view_.peek(durationMs);
  arm("showGridTimer", durationMs + PREVIEW_FADE_MS, [this] { peeking_ = false; });
  return durationMs + PREVIEW_FADE_MS;
}

void SingleGame::startCountDown() {
  countChannel_ = host_.playSound(SoundEffect::countSound);
  view_.popCount(3);
  armEvery("countTimer", COUNT_STEP_MS, 3, [this](int count) { view_.popCount(3 - count); });
  arm("startGameTimer", COUNT_DOWN_MS, [this] {
    countChannel_ = 0;  // the sound has had its time; leaving no longer needs to stop it
    active_ = true;
    startClock();
  });
}

void SingleGame::startClock() {
  if (noClock_) return;
  startSecond_ = clock_.nowMs() / 1000;
  lastSecond_ = startSecond_;
  // Time is taken from the clock and not by adding up ticks, so late ticks cause no drift. A start
  // at 10,400 ms gives second 10; a tick at 11,150 ms gives 11 and shows 1.
  armEvery("timeTimer", 250, 0, [this](int) {
    const int64_t now = clock_.nowMs() / 1000;
    if (now == lastSecond_) return;
    lastSecond_ = now;
    numSeconds_ = static_cast<int>(now - startSecond_);
    view_.showTime(formatClock(numSeconds_));
  });
}

bool SingleGame::listening(TileAddress t) const {
  if (!grid_.contains(t.row, t.col)) return false;
  return listening_[static_cast<std::size_t>((t.row - 1) * grid_.columns() + (t.col - 1))];
}

bool SingleGame::tap(TileAddress t) {
  if (!active_ || peeking_ || stopped_) return false;
  // The two mismatch timers clear pending_ and first_ in separate callbacks. A tap taken between
  // them would pair with the old first tile, so both must have fired.
  if (pending_ || timerArmed("addCurTimer") || timerArmed("addPrevTimer")) return false;
  if (!listening(t) || cell(t).matched) return false;

  host_.playSound(SoundEffect::tapTileSound);
  listening_[static_cast<std::size_t>((t.row - 1) * grid_.columns() + (t.col - 1))] = false;
  // Copied once, so a speed-up that changes flipTime_ during onMatch leaves this pair's delays as
  // they were.
  const int f = flipTime_;
  view_.turnFaceUp(t, f);

  if (!first_) {
    first_ = t;
    return true;
  }
  pending_ = t;
  const TileAddress a = *first_;
  if (cellsMatch(cell(a), cell(t)))
    onMatch(a, t, f);
  else
    onMismatch(a, t, f);
  return true;
}

void SingleGame::onMatch(TileAddress a, TileAddress b, int f) {
  // Marked before the lamp's runPeek below, since a peek shows the unmatched tiles.
  cell(a).matched = true;
  cell(b).matched = true;
  const TileContent tile = cell(a).obj;

  const bool lamp = isPowerUp(tile, PowerUp::light);
  view_.markMatch(a, b, lamp ? powerUpInfo(PowerUp::light).practiceEffectMs : f + MARK_AFTER_TURN_MS);

  if (isPowerUp(tile, PowerUp::speedUp)) {
    host_.playSound(powerUpInfo(PowerUp::speedUp).sound);
    view_.blastOff(a, b);
    flipTime_ = FAST_FLIP_TIME_MS;
    // A second speed-up pair re-arms this name, so the fast turning lasts a full period from the
    // later pair.
    arm("speedUpTimer", powerUpInfo(PowerUp::speedUp).practiceEffectMs, [this] { flipTime_ = FLIP_TIME_MS; });
  } else if (lamp) {
    arm("drawBeamsTimer", 2 * f + SHOW_PAIR_MS, [this, a, b] {
      host_.playSound(powerUpInfo(PowerUp::light).sound);
      view_.beamsOn(a, b);
      arm("offBeamsTimer", LAMP_BEAMS_MS, [this, a, b] { view_.beamsOff(a, b); });
      arm("removeLightsTimer", LAMP_CLEAR_MS, [this, a, b] { view_.removeContents(a, b); });
    });
    runPeek(powerUpInfo(PowerUp::light).practiceEffectMs);
  } else {
    if (isPowerUp(tile, PowerUp::dynamite) || isPowerUp(tile, PowerUp::slowDown)) view_.startAnimations(a, b);
    view_.shrinkAway(a, b, f + SHOW_PAIR_MS);
    if (tile.type == TYPE_DIRT)
      host_.playSound(look_.junkPicture == 2 ? SoundEffect::appleSound : SoundEffect::fishBonesSound);
    else
      host_.playSound(SoundEffect::myMatchSound);
  }

  if (const auto value = pairValue(tile, gems_)) {
    // The real score jumps at once and the shown one follows by 1 per tick: a value of 50 takes 50
    // ticks. Each pair has its own timer, so count-ups can overlap.
    score_ += *value;
    scoreTimers_.push_back(timers_.every(1, *value, scope_.bind([this](int) {
      ++shownScore_;
      view_.showScore(shownScore_);
    })));
    view_.risePoints(a, *value);
    view_.risePoints(b, *value);
  }

  tilesLeft_ -= 2;
  if (tilesLeft_ <= 0) {
    endGame();
    return;
  }
  // f + SHOW_PAIR_MS is the delay given to shrinkAway, and the extra 1 ms lets the shrink end
  // before the next attempt.
  arm("clearTilesTimer", f + SHOW_PAIR_MS + SHRINK_MS + 1, [this] {
    first_.reset();
    pending_.reset();
  });
}

// The pair is shown, turned back with the same f, then released. With f at 100, the turn back
// starts 200 + SHOW_PAIR_MS after the second tap and the covers answer again at 400 +
// AFTER_SHOW_MS.
void SingleGame::onMismatch(TileAddress a, TileAddress b, int f) {
  arm("playMismatchSound", 2 * f + SHOW_PAIR_MS, [this, a, b, f] {
    host_.playSound(SoundEffect::mismatchSound);
    view_.turnFaceDown(a, b, f);
  });
  const auto index = [this](TileAddress t) {
    return static_cast<std::size_t>((t.row - 1) * grid_.columns() + (t.col - 1));
  };
  arm("addCurTimer", 4 * f + AFTER_SHOW_MS, [this, b, index] {
    listening_[index(b)] = true;
    pending_.reset();
  });
  arm("addPrevTimer", 4 * f + AFTER_SHOW_MS, [this, a, index] {
    listening_[index(a)] = true;
    first_.reset();
  });
}

void SingleGame::endGame() {
  const int f = flipTime_;
  // This stops the clock, so numSeconds_ keeps the last value shown, and the panel and the stored
  // best agree with it. Score timers run on, letting the shown score reach score_.
  cancelNamedTimers();
  active_ = false;
  ended_ = true;
  panelLeaving_ = false;

  EndPanelInfo info;
  info.title = "You Win!";
  info.score = score_;
  if (noClock_) {
    view_.showEndPanel(info, f + kEndPanelAfterMs);
    return;
  }
  info.time = formatClock(numSeconds_);
  const std::string key = bestTimeKey(size_);
  const engine::Json stored = host_.storedValue(key);
  if (isNewBestTime(stored, numSeconds_)) {
    info.newBest = true;
    host_.storeBestTime(key, numSeconds_);
  } else {
    info.bestTime = formatClock(storedBestTime(stored).value_or(0));
  }
  view_.showEndPanel(info, f + kEndPanelAfterMs);
}

void SingleGame::playAgain() {
  if (!ended_ || panelLeaving_ || stopped_) return;
  panelLeaving_ = true;
  host_.playSound(SoundEffect::tapSound);
  view_.hideEndPanel(scope_.bind([this] { newRound(); }));
}

void SingleGame::newRound() {
  if (stopped_) return;
  view_.removeEndPanel();
  ended_ = false;
  panelLeaving_ = false;
  score_ = 0;
  // Cancelled before shownScore_ is zeroed, or a count-up from the old round would add to the new
  // score.
  cancelScoreTimers();
  shownScore_ = 0;
  view_.showScore(0);
  view_.showTime(formatClock(0));
  view_.cleanGrid();
  newBoard();
  startGame();
}

void SingleGame::stop() {
  if (countChannel_ != 0) {
    host_.stopChannel(countChannel_);
    countChannel_ = 0;
  }
  stopped_ = true;
  active_ = false;
  cancelNamedTimers();
  cancelScoreTimers();
  // Also covers callbacks the view still holds, such as newRound waiting for the panel to slide
  // out.
  scope_.reset();
}

bool SingleGame::timerArmed(const std::string& name) const {
  const auto it = named_.find(name);
  // An entry stays in named_ after its timer has fired, so finding the name is not enough.
  return it != named_.end() && timers_.pending(it->second);
}

void SingleGame::arm(const std::string& name, int64_t ms, std::function<void()> fn) {
  cancel(name);
  named_[name] = timers_.after(ms, scope_.bind(std::move(fn)));
}

void SingleGame::armEvery(const std::string& name, int64_t ms, int times, engine::Timers::Callback fn) {
  cancel(name);
  named_[name] = timers_.every(ms, times, scope_.bind(std::move(fn)));
}

void SingleGame::cancel(const std::string& name) {
  const auto it = named_.find(name);
  if (it == named_.end()) return;
  timers_.cancel(it->second);
  named_.erase(it);
}

void SingleGame::cancelNamedTimers() {
  for (const auto& [name, id] : named_) timers_.cancel(id);
  named_.clear();
}

void SingleGame::cancelScoreTimers() {
  for (engine::TimerId id : scoreTimers_) timers_.cancel(id);
  scoreTimers_.clear();
}

}  // namespace quarrimo
