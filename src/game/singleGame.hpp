#pragma once
// One visit of the practice game: the board, the attempt in progress, the score and the clock,
// and every timing rule of play (peeks, count-down, turning, matching, power-ups, the end).
// Drawing is asked of a SingleGameView and sound and settings of a SingleGameHost, so the rules
// run on engine::Timers alone and a test can step them millisecond by millisecond.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "src/app/soundEffect.hpp"
#include "src/game/board.hpp"
#include "src/game/simComm.hpp"

namespace quarrimo {

// What the end panel shows.
struct EndPanelInfo {
  std::string title;
  int score = 0;
  std::string time;  // the shown time when the board ended; empty without a clock
  bool newBest = false;
  std::string bestTime;  // the stored best, when it was not beaten
};

// How one board looks beyond its tiles, drawn once per deal.
struct BoardLook {
  int junkPicture = 1;  // 1 or 2: which junk picture the board's dirt shows
  int overlay = 1;      // 1 to 4: which grid overlay lies over the tiles
};

// The drawing operations the rules call, at the moments they fix.
class SingleGameView {
 public:
  virtual ~SingleGameView() = default;
  virtual void drawBoard(const Grid& grid, const BoardLook& look) = 0;  // face down
  virtual void cleanGrid() = 0;
  virtual void turnFaceUp(TileAddress tile, int flipMs) = 0;
  virtual void turnFaceDown(TileAddress a, TileAddress b, int flipMs) = 0;
  virtual void peek(int durationMs) = 0;  // shows every unmatched tile, then hides it again
  virtual void markMatch(TileAddress a, TileAddress b, int delayMs) = 0;
  virtual void startAnimations(TileAddress a, TileAddress b) = 0;  // dynamite, snails
  virtual void shrinkAway(TileAddress a, TileAddress b, int delayMs) = 0;
  virtual void blastOff(TileAddress a, TileAddress b) = 0;  // rockets
  virtual void beamsOn(TileAddress a, TileAddress b) = 0;   // lamps
  virtual void beamsOff(TileAddress a, TileAddress b) = 0;
  virtual void removeContents(TileAddress a, TileAddress b) = 0;
  virtual void risePoints(TileAddress tile, int value) = 0;
  virtual void showScore(int shownScore) = 0;
  virtual void showTime(const std::string& text) = 0;
  virtual void popCount(int number) = 0;  // 3, 2, 1, then 0 for "go"
  virtual void showEndPanel(const EndPanelInfo& info, int delayMs) = 0;
  // Slides the panel out and calls done once it is gone (done may never run if the view goes).
  virtual void hideEndPanel(std::function<void()> done) = 0;
  virtual void removeEndPanel() = 0;
};

// Sound and settings, as the game needs them.
class SingleGameHost {
 public:
  virtual ~SingleGameHost() = default;
  // The channel it plays on, 0 when nothing played.
  virtual int playSound(SoundEffect sound) = 0;
  virtual void stopChannel(int channel) = 0;
  virtual void playGameMusic() = 0;
  virtual engine::Json storedValue(const std::string& key) = 0;
  // Stores a new best time and saves the settings at once.
  virtual void storeBestTime(const std::string& key, int seconds) = 0;
};

class SingleGame {
 public:
  SingleGame(int size, engine::Timers& timers, const engine::Clock& clock, Random& random, SimComm& simComm,
             SingleGameView& view, SingleGameHost& host);
  ~SingleGame();
  SingleGame(const SingleGame&) = delete;
  SingleGame& operator=(const SingleGame&) = delete;

  // Deals and draws the first board, then runs the start peek and the count-down.
  void begin();
  // A tap on a tile's cover; false when the tap was refused.
  bool tap(TileAddress tile);
  // The end panel's "PLAY AGAIN"; acts once per panel.
  void playAgain();
  // Leaving the screen: silences the count-down and cancels every timer, for good.
  void stop();

  int size() const { return size_; }
  const Grid& grid() const { return grid_; }
  int tilesLeft() const { return tilesLeft_; }
  int score() const { return score_; }
  int shownScore() const { return shownScore_; }
  int numSeconds() const { return numSeconds_; }
  // The practice without a clock (calm effects): no time runs or is shown, no best time is
  // read or kept. Set before begin().
  void setNoClock(bool noClock) { noClock_ = noClock; }
  bool active() const { return active_; }
  bool peeking() const { return peeking_; }
  int flipTime() const { return flipTime_; }
  bool ended() const { return ended_; }
  const BoardLook& look() const { return look_; }
  const std::optional<TileAddress>& firstTile() const { return first_; }
  const std::optional<TileAddress>& pendingTile() const { return pending_; }
  bool listening(TileAddress tile) const;
  // True while the named timer is armed (e.g. "addCurTimer").
  bool timerArmed(const std::string& name) const;
  const std::vector<GemEntry>& gems() const { return gems_; }

 private:
  void newBoard();
  void startGame();
  int runPeek(int durationMs);
  void startCountDown();
  void startClock();
  void onMatch(TileAddress a, TileAddress b, int f);
  void onMismatch(TileAddress a, TileAddress b, int f);
  void endGame();
  void newRound();

  void arm(const std::string& name, int64_t ms, std::function<void()> fn);
  void armEvery(const std::string& name, int64_t ms, int times, engine::Timers::Callback fn);
  void cancel(const std::string& name);
  void cancelNamedTimers();
  void cancelScoreTimers();
  Cell& cell(TileAddress t) { return grid_.at(t.row, t.col); }

  const int size_;
  engine::Timers& timers_;
  const engine::Clock& clock_;
  Random& random_;
  SimComm& simComm_;
  SingleGameView& view_;
  SingleGameHost& host_;

  std::vector<GemEntry> gems_ = gemCatalogue();
  std::vector<PowerUpEntry> powerUps_ = powerUpCatalogue();
  Grid grid_;
  std::vector<bool> listening_;  // per cell, row-major: the cover answers taps
  BoardLook look_;
  int tilesLeft_ = 0;
  int score_ = 0;
  int shownScore_ = 0;
  std::optional<TileAddress> first_;
  std::optional<TileAddress> pending_;
  bool active_ = false;
  bool peeking_ = false;
  bool ended_ = false;
  bool panelLeaving_ = false;
  bool stopped_ = false;
  int flipTime_ = 0;
  int64_t startSecond_ = 0;
  int64_t lastSecond_ = 0;
  int numSeconds_ = 0;
  bool noClock_ = false;
  int countChannel_ = 0;
  std::map<std::string, engine::TimerId> named_;
  std::vector<engine::TimerId> scoreTimers_;
  // Last member: callbacks handed to timers and the view end with the game.
  engine::Scope scope_;
};

}  // namespace quarrimo
