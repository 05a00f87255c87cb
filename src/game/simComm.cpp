/*
 * Plays the room service on the device: start() stores the round's settings, getGrid() deals from
 * them, and sendMatch() hands the claimed pair straight back to the stored callback.
 */
#include "src/game/simComm.hpp"

#include <utility>

namespace quarrimo {

void SimComm::start(TileUpdate onUpdateTiles, std::vector<GemEntry> gems, std::vector<PowerUpEntry> powerUps,
                    int numRows, int numCols, std::string playerId) {
  onUpdateTiles_ = std::move(onUpdateTiles);
  gems_ = std::move(gems);
  powerUps_ = std::move(powerUps);
  numRows_ = numRows;
  numCols_ = numCols;
  m_id_ = std::move(playerId);
  // Comes last, so a callback that asks for a grid at once finds the new size and gems.
  if (onUpdateTiles_) onUpdateTiles_(engine::Json{{"numTiles", 0}, {"sim", true}});
}

bool SimComm::getGrid(const GridCallback& callback) {
  if (numRows_ <= 0 || numCols_ <= 0) return false;
  Grid grid = deal(numRows_, numCols_, gems_, powerUps_, random_);
  if (callback) callback(grid);
  return true;
}

void SimComm::sendMatch(TileAddress first, TileAddress second) {
  // Before start() there is nobody to tell, and the match is dropped.
  if (!onUpdateTiles_) return;
  onUpdateTiles_(engine::Json{
      {"user", m_id_},
      {"tiles",
       {{"t1", {{"row", first.row}, {"col", first.col}}}, {"t2", {{"row", second.row}, {"col", second.col}}}}}});
}

}  // namespace quarrimo
