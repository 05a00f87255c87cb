#pragma once
// The shared game's rules: the board as the server dealt it, the two turned tiles, the players
// and their scores, every timing of play (start, preview, count-in, turning, power-ups, the
// results and the next board) and what each room message means. Drawing is asked of a
// MultiGameView and sound and leaving of a MultiGameHost; the room layer is used for the game's
// own commands. The screen (multiRoom) wires the three and draws.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/core/scope.hpp"
#include "engine/core/timers.hpp"
#include "engine/display/geometry.hpp"
#include "src/app/sounds.hpp"
#include "src/multi/communications.hpp"
#include "src/multi/multiGameState.hpp"

namespace quarrimo::multi {

// The drawing operations the rules call, at the moments they fix. Every operation on a part
// that is not there (no board, no panel) does nothing.
class MultiGameView {
 public:
  virtual ~MultiGameView() = default;

  // --- the board ---
  // texture: 1 to 4, or 0 for none. Taps on covers go to MultiGame::tap.
  virtual void drawBoard(const MultiBoard& board, int junkPicture, int texture) = 0;
  virtual void removeBoard() = 0;
  virtual void releaseSheets() = 0;
  virtual void dimBoard(bool dimmed) = 0;
  virtual void previewTile(int row, int col, int durationMs, std::function<void()> coveredAgain) = 0;
  virtual void cancelTile(int row, int col) = 0;
  virtual void turnUp(int row, int col, int flipMs) = 0;
  virtual void narrowContent(int row, int col, int flipMs) = 0;
  virtual void coverBack(int row, int col, int flipMs, std::function<void()> done) = 0;
  virtual void fadeOut(int row, int col) = 0;
  virtual void removeCover(int row, int col) = 0;
  virtual void shrinkContent(int row, int col, int delayMs) = 0;
  // delayMs -1: at once, without animation.
  virtual void mark(int row, int col, const MarkLook& look, int delayMs) = 0;
  virtual void hideFlame(int row, int col) = 0;
  // Cancels every running animation of the screen.
  virtual void cancelAnimations() = 0;

  // --- effects ---
  virtual void rocketLaunch(int row, int col) = 0;
  virtual void lampBeam(int row, int col) = 0;
  virtual void removeBeams() = 0;
  virtual void removeItem(int row, int col) = 0;
  virtual void startItemAnimation(int row, int col) = 0;
  virtual void lightFuse(int row, int col) = 0;
  virtual void explode(int row, int col) = 0;
  virtual void flame(int row, int col) = 0;
  virtual void risePoints(int row, int col, int value) = 0;
  virtual void popCount(int number) = 0;  // 3, 2, 1, then 0 for "go"
  virtual void clearCounts() = 0;

  // --- the players ---
  virtual void layoutPlayers(const std::vector<MultiPlayer>& players, int64_t me) = 0;
  virtual void showScore(int64_t userId, int shown) = 0;
  virtual void undimScores() = 0;

  // --- the status panel (one at a time) ---
  virtual void newStatusPanel() = 0;  // replaces the one shown
  virtual bool hasStatusPanel() const = 0;
  virtual void showStarting() = 0;
  virtual void showInProgress() = 0;
  virtual void showWaiting() = 0;
  virtual void showNewRound(int seconds) = 0;
  virtual void setSecondsLeft(int seconds) = 0;
  virtual void stopDots() = 0;
  // Shrinks the panel away and removes it, unless another has replaced it meanwhile.
  virtual void shrinkStatusAway(int64_t delayMs, int64_t durationMs) = 0;
  virtual void removeStatusPanel() = 0;

  // --- the results between games ---
  virtual void showResults(const ResultsTitle& title, const std::vector<MultiPlayer>& sorted, int64_t me) = 0;
  virtual bool hasResults() const = 0;
  virtual void showResultsCount(int seconds) = 0;
  virtual void slideResultsAway(std::function<void()> done) = 0;
  virtual void removeResults() = 0;
};

// Sound and leaving, as the game needs them.
class MultiGameHost {
 public:
  virtual ~MultiGameHost() = default;
  // The channel it plays on, 0 when nothing played.
  virtual int playSound(Sounds::Effect effect) = 0;
  virtual void stopChannel(int channel) = 0;
  // The room is gone for this player: leave the screen.
  virtual void leaveRoom() = 0;
  // The room took the player out while its connection was gone: the game went on without it.
  virtual void leftBehind() = 0;
  // The scene counter now; a board reply that finds another value is dropped.
  virtual int sceneCounter() const = 0;
};

struct Slot {
  int row = 0, col = 0;
};

class MultiGame {
 public:
  // params: the room entry's hand-over ({size, players, start, grid, id}).
  MultiGame(engine::Timers& timers, Communications& comm, MultiGameView& view, MultiGameHost& host);
  ~MultiGame();
  MultiGame(const MultiGame&) = delete;
  MultiGame& operator=(const MultiGame&) = delete;

  // The players and board the room entry brought, and the panel for them.
  void begin(const engine::Json& params);
  // A tap on the cover of a cell; ignored unless the game runs and a slot is free.
  void tap(int row, int col);
  // The room messages.
  void onUpdateTiles(const engine::Json& data);
  void onPlayerJoin(const engine::Json& data);
  void onPlayerLeave(const engine::Json& data);
  // The connection came back after a drop: asks the room how it stands now.
  void connectionBack();
  // The room as it stands ("moxel_state"): the board, the players and their scores are made
  // the room's, quietly where the same game goes on, or by joining the one it moved on to.
  void onRoomState(const engine::Json& data);
  // Leaving the screen: silences the count, cancels every timer and count-up, for good.
  void stop();

  const std::optional<MultiBoard>& board() const { return board_; }
  const PlayerList& players() const { return players_; }
  bool running() const { return running_; }
  bool previewing() const { return preview_; }
  int flipTime() const { return flip_; }
  const std::optional<Slot>& firstSlot() const { return slot1_; }
  const std::optional<Slot>& secondSlot() const { return slot2_; }
  int colorOf(int64_t userId) const;
  // The matcher's colour and avatar; a uid no listed player has gets the first colour alone.
  MarkLook markOf(std::optional<int64_t> userId) const;
  // 1 to m, uniformly.
  int randomInt(int m);

 private:
  void drawBoard(const engine::Json& grid, const engine::Json& id, bool texture);
  void removeBoard();
  void statusForStart(bool start);
  void startingThenGame();
  void gameStart();
  int preview(int durationMs);
  void countIn();
  void mismatch(Slot a, Slot b);
  void freeSlotsHolding(int row, int col);
  void matchEffects(const MultiCell& cell, int r1, int c1, int r2, int c2, bool mine, int64_t user);
  void explosion(int r1, int c1, int r2, int c2);
  void countUp(MultiPlayer& player, int points);
  void results();
  void newRoundForWaiting();
  // "NEW ROUND!" and a count of the seconds, then the game on this board.
  void countIntoRound(const engine::Json& grid, const engine::Json& id, int seconds);
  void resetToEmpty();
  // A board that starts now, as a join or a leave with a board brings it.
  void startOn(const engine::Json& grid, const engine::Json& id);
  void catchUp(const engine::Json& grid);
  void scoresFromBoard();
  void resetScores();
  void layoutPlayers();
  void dimBoard(bool dimmed) { view_.dimBoard(dimmed); }
  bool isMe(int64_t userId) const;
  int64_t me() const;
  void named(int64_t ms, std::function<void()> fn);

  Communications& comm_;
  MultiGameView& view_;
  MultiGameHost& host_;
  int sceneId_ = 0;

  PlayerList players_;
  std::optional<MultiBoard> board_;
  int junk_ = 1;
  bool running_ = false;
  bool preview_ = false;
  bool stopped_ = false;
  int flip_ = FLIP_TIME_MS;
  std::optional<Slot> slot1_, slot2_;
  int countChannel_ = 0;

  engine::TimerSet named_;                       // every step of the game
  engine::TimerSet countUpTimers_;               // score count-ups, held apart
  std::map<int64_t, engine::TimerId> countUps_;  // by player
  std::mt19937 random_;
  // Last member: callbacks handed to timers, the view and the room layer end with the game.
  engine::Scope scope_;
};

}  // namespace quarrimo::multi
