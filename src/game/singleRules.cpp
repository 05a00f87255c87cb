/*
 * Stateless rules for practice play, fed with raw settings values and tile content; a stored value
 * that is not a usable time counts as no time, so the next result beats it.
 */
#include "src/game/singleRules.hpp"

#include <cmath>
#include <cstdio>

namespace quarrimo {

std::string formatClock(int seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  // Minutes run on past an hour: 3725 seconds give 62:05.
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

std::string bestTimeKey(int boardSize) { return boardSize == 6 ? "bestTime6x6" : "bestTime4x4"; }

std::optional<int> storedBestTime(const engine::Json& stored) {
  if (!stored.is_number()) return std::nullopt;
  const double value = stored.get<double>();
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  // The fraction is dropped: 42.9 reads as 42.
  return static_cast<int>(value);
}

bool isNewBestTime(const engine::Json& stored, int elapsedSeconds) {
  const auto best = storedBestTime(stored);
  return !best || *best > elapsedSeconds;
}

std::optional<int> pairValue(const TileContent& tile, const std::vector<GemEntry>& gems) {
  if (tile.type == TYPE_DIRT) return DIRT_VALUE;
  if (tile.type != TYPE_GEM || !tile.kind) return std::nullopt;
  for (const auto& gem : gems)
    if (gem.kind == *tile.kind) return gem.value;
  return std::nullopt;
}

}  // namespace quarrimo
