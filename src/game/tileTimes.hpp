#pragma once
// The times of a tile's turn that both games share. A turn is two halves of FLIP_TIME_MS (the
// cover narrows, the picture widens); a turned pair then shows for SHOW_PAIR_MS.
namespace quarrimo {

// Half of one turn while no power-up changes it.
inline constexpr int FLIP_TIME_MS = 125;
// How long a turned pair stays up before a mismatch turns it back or a match takes it.
inline constexpr int SHOW_PAIR_MS = 500;
// One millisecond past the show: a step that must follow everything the show started.
inline constexpr int AFTER_SHOW_MS = SHOW_PAIR_MS + 1;
// A matched picture shrinking to nothing.
inline constexpr int SHRINK_MS = 250;

}  // namespace quarrimo
