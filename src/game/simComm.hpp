#pragma once
// The practice room: the part of the room service a game screen needs to run one board, served
// on the device, at once and without network traffic. There is one player and no opponent.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"
#include "src/game/board.hpp"

namespace quarrimo {

// A tile's place on the board, counted from 1.
struct TileAddress {
  int row = 0;
  int col = 0;
  bool operator==(const TileAddress&) const = default;
};

class SimComm {
 public:
  using TileUpdate = std::function<void(const engine::Json& update)>;
  using GridCallback = std::function<void(const Grid& grid)>;

  explicit SimComm(Random& random) : random_(random) {}

  // Stores everything for the next deals, then tells the callback, before returning, that a
  // round has begun with no tile matched: {numTiles: 0, sim: true}.
  void start(TileUpdate onUpdateTiles, std::vector<GemEntry> gems, std::vector<PowerUpEntry> powerUps, int numRows,
             int numCols, std::string playerId);

  // Deals afresh and hands the grid over before returning. Before any start there is no size
  // to deal with: the callback is not called and the answer is false.
  bool getGrid(const GridCallback& callback);

  // Reports a match to the tile-update callback, before returning:
  // {user: m_id, tiles: {t1: {row, col}, t2: {row, col}}}.
  void sendMatch(TileAddress first, TileAddress second);

  const std::string& playerId() const { return m_id_; }
  const std::array<int, 3>& color() const { return color_; }
  const std::string& room() const { return room_; }
  int numRows() const { return numRows_; }
  int numCols() const { return numCols_; }

 private:
  Random& random_;
  std::string m_id_ = "me";
  std::array<int, 3> color_{255, 0, 0};
  std::string room_ = "Practice";
  TileUpdate onUpdateTiles_;
  int numRows_ = 0;
  int numCols_ = 0;
  std::vector<GemEntry> gems_;
  std::vector<PowerUpEntry> powerUps_;
};

}  // namespace quarrimo
