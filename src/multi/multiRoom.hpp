#pragma once
// The scene "multiRoom": the shared game. The server deals and decides; this screen turns
// tiles, reports matches, takes the pairs that the server broadcasts off the board, runs the
// power-ups' effects and shows the results between games.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "engine/core/timers.hpp"
#include "src/app/scene.hpp"
#include "src/multi/multiBoardView.hpp"
#include "src/multi/multiEffects.hpp"
#include "src/multi/multiGameState.hpp"
#include "src/multi/multiResultsPanel.hpp"
#include "src/multi/multiScoreList.hpp"
#include "src/multi/multiStatusPanel.hpp"

namespace quarrimo {

engine::Ref<engine::Group> makeMultiRoom(App& app, const engine::Json& params);

namespace multi {

class MultiRoom final : public Scene {
 public:
  static engine::Ref<MultiRoom> make(App& app, const engine::Json& params);
  ~MultiRoom() override;

  // For tests and tools.
  const std::optional<MultiBoard>& board() const { return board_; }
  const PlayerList& players() const { return players_; }
  bool running() const { return running_; }
  bool previewing() const { return preview_; }
  int flipTime() const { return flip_; }
  struct Slot {
    int row = 0, col = 0;
  };
  const std::optional<Slot>& firstSlot() const { return slot1_; }
  const std::optional<Slot>& secondSlot() const { return slot2_; }
  // A tap on the cover of a cell, as a finger would make it.
  void tapTile(int row, int col) { onTap(row, col); }

 private:
  MultiRoom(App& app, engine::Json params);
  void start();

  // --- board and game ---
  void drawBoard(const engine::Json& grid, const engine::Json& id, bool texture);
  void removeBoard();
  void statusForStart(bool start);
  void startingThenGame();
  void gameStart();
  int preview(int durationMs);
  void countIn();
  void onTap(int row, int col);
  void mismatch(Slot a, Slot b);
  void freeSlotsHolding(int row, int col);

  // --- room messages ---
  void onUpdateTiles(const engine::Json& data);
  void onPlayerJoin(const engine::Json& data);
  void onPlayerLeave(const engine::Json& data);
  void matchEffects(const MultiCell& cell, int r1, int c1, int r2, int c2, bool mine, int64_t user);
  void explosion(int r1, int c1, int r2, int c2);
  void countUp(MultiPlayer& player, int points);
  void results();
  void newRoundForWaiting();
  // "NEW ROUND!" and a count of the seconds, then the game on this board.
  void countIntoRound(const Json& grid, const Json& id, int seconds);
  void resetToEmpty();

  // --- leaving ---
  void leaveScene(std::optional<std::string> target = std::nullopt);
  void onLeave() override;

  bool isMe(int64_t userId) const;
  int64_t me() const;
  int colorOf(int64_t userId) const;
  void layoutPlayers();
  void resetScores();
  void dimBoard(bool dimmed);
  void named(int64_t ms, std::function<void()> fn);
  int randomInt(int m);

  engine::Json params_;
  int size_ = 4;
  std::string source_;
  int sceneId_ = 0;

  engine::Ref<engine::Group> boardLayer_, statusLayer_, resultsLayer_, countLayer_;
  std::unique_ptr<multi::MultiBoardView> view_;
  std::unique_ptr<multi::MultiEffects> effects_;
  std::unique_ptr<multi::MultiScoreList> scores_;
  std::unique_ptr<multi::MultiStatusPanel> status_;
  std::unique_ptr<multi::MultiResultsPanel> results_;

  PlayerList players_;
  std::optional<MultiBoard> board_;
  int junk_ = 1;
  bool running_ = false;
  bool preview_ = false;
  int flip_ = kBaseFlipMs;
  std::optional<Slot> slot1_, slot2_;
  int countChannel_ = 0;
  bool leaving_ = false;
  engine::ListenerId resumeListener_ = 0;

  engine::TimerSet named_;                           // every step of the game
  engine::TimerSet countUpTimers_;                   // score count-ups, held apart
  std::map<int64_t, engine::TimerId> countUps_;      // by player
  std::mt19937 random_;
};

}  // namespace multi
}  // namespace quarrimo
