#pragma once
// The small rules of practice play that need no screen: how a time is shown, which settings key
// holds a board size's best time, when a time beats it, and what a matched pair is worth.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/ref.hpp"
#include "src/game/board.hpp"
#include "src/game/powerUps.hpp"

namespace quarrimo {

// One half of a tile's turn while a rocket speed-up lasts (FLIP_TIME_MS otherwise), and the
// long peek at the start; the rocket's and the lamp's times are in the power-up table.
inline constexpr int FAST_FLIP_TIME_MS = 25;
inline constexpr int LONG_PEEK_MS = 3500;

// "%d:%02d": 0:07, 12:30. Negative seconds show as 0:00.
std::string formatClock(int seconds);

// "bestTime4x4" or "bestTime6x6".
std::string bestTimeKey(int boardSize);

// The stored best time as whole seconds, or nothing when none is stored (absent, not a number,
// zero or less).
std::optional<int> storedBestTime(const engine::Json& stored);

// A time is a new best when nothing is stored or it is strictly shorter; a tie is not.
bool isNewBestTime(const engine::Json& stored, int elapsedSeconds);

// Points of a matched pair: the gem's catalogue value, 5 for dirt, nothing for power-ups.
std::optional<int> pairValue(const TileContent& tile, const std::vector<GemEntry>& gems);

}  // namespace quarrimo
