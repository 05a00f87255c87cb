#pragma once
// The shared game's own state: the board as the server dealt it with the lock counters the
// effects hold, the players with their colours and scores, and the results titles.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/display/geometry.hpp"
#include "src/game/board.hpp"
#include "src/game/powerUps.hpp"

namespace quarrimo::multi {

// A matched cell is locked for good with this counter.
inline constexpr int kLockedForGood = -1000000;

// Points of a pair: a gem's value, 5 for dirt, nothing for power-ups.
int pairValue(const TileContent& content);

struct MultiCell {
  bool matched = false;
  int lock = 0;  // may be turned only while >= 0
  std::optional<int64_t> uid;
  TileContent obj;
  int value = 0;
  bool flamed = false;  // set aflame at most once per board
};

class MultiBoard {
 public:
  // Nothing when the server's board is not a well-formed rectangle.
  static std::optional<MultiBoard> fromServer(const engine::Json& grid, const engine::Json& id);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  const engine::Json& gameId() const { return gameId_; }
  bool contains(int row, int col) const { return row >= 1 && row <= rows_ && col >= 1 && col <= columns_; }
  MultiCell& at(int row, int col) { return cells_[static_cast<size_t>((row - 1) * columns_ + col - 1)]; }
  const MultiCell& at(int row, int col) const { return cells_[static_cast<size_t>((row - 1) * columns_ + col - 1)]; }
  int unmatched() const { return unmatched_; }
  void takePair() { unmatched_ -= 2; }
  // Takes the cells that `server` (the same board as the server has it now) shows matched and
  // this one does not, with their uid and locked for good; returns them, row by row.
  std::vector<std::pair<int, int>> catchUp(const MultiBoard& server);
  // The super gem look of the first super gem met row by row.
  int superNumber() const;

 private:
  int rows_ = 0;
  int columns_ = 0;
  engine::Json gameId_;
  std::vector<MultiCell> cells_;
  int unmatched_ = 0;
};

struct MultiPlayer {
  std::string name;
  int colorIndex = 1;  // 1 to 6
  int64_t userId = 0;
  engine::Json backgroundId;
  engine::Json avatarId;
  int score = 0;            // points won
  int shownScore = 0;       // what the score list shows while it counts up
  double initialScore = 0;  // earned on the board the player arrived with (half a pair per cell)
  bool inactive = false;
};

// The colour of a player's index; indexes outside 1..6 take the first.
engine::Color playerColor(int index);

// How a matched cell shows whose it is: the matcher's colour and, on it, the matcher's avatar,
// so that colour is never the only mark (null avatar: the colour alone).
struct MarkLook {
  engine::Color color;
  engine::Json avatarId;
};

// The player list of the screen, in the server's order.
class PlayerList {
 public:
  // On the first list every player is listed; afterwards only the first newcomer is added at
  // the end. Returns the index of the player added when it is one newcomer (-1 otherwise).
  int update(const engine::Json& players);
  // Makes the list the room's as it stands: players no longer listed go, newcomers are added
  // at the end in the server's order, and every waiting flag is the server's. Returns whether
  // anybody came or went.
  bool sync(const engine::Json& players);
  // Removes the listed user ids; returns the names removed.
  std::vector<std::string> remove(const std::vector<int64_t>& userIds);
  std::vector<MultiPlayer>& players() { return players_; }
  const std::vector<MultiPlayer>& players() const { return players_; }
  MultiPlayer* byUser(int64_t userId);
  bool received() const { return received_; }
  void sortByScore();

 private:
  static std::optional<MultiPlayer> fromRecord(const engine::Json& record, int position);
  std::vector<MultiPlayer> players_;
  bool received_ = false;
};

// Credits every player of the list with half a pair per cell that carries their uid, and
// returns the colour index for each matched cell (row-major; 1 when nobody listed has it).
void creditMatchedCells(const MultiBoard& board, std::vector<MultiPlayer>& players,
                        std::optional<int64_t> onlyUser = std::nullopt);

// Each player's points as the board shows them: half a pair's value per cell with their uid.
int pointsOnBoard(const MultiBoard& board, int64_t userId);

struct ResultsTitle {
  std::string title;
  std::string subtitle;
};
// players: sorted by score, highest first; me: the local player's id.
ResultsTitle resultsTitle(const std::vector<MultiPlayer>& sorted, int64_t me);

}  // namespace quarrimo::multi
