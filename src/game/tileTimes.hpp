#pragma once
// The times of a tile's turn that both games share. A turn is two halves of FLIP_TIME_MS (the
// cover narrows, the picture widens); a turned pair then shows for SHOW_PAIR_MS. Also the
// whole-board preview's and the count-down's times, which both games keep alike.
namespace quarrimo {

// Half of one turn while no power-up changes it.
inline constexpr int FLIP_TIME_MS = 125;
// How long a turned pair stays up before a mismatch turns it back or a match takes it.
inline constexpr int SHOW_PAIR_MS = 500;
// One millisecond past the show: a step that must follow everything the show started.
inline constexpr int AFTER_SHOW_MS = SHOW_PAIR_MS + 1;
// A matched picture shrinking to nothing.
inline constexpr int SHRINK_MS = 250;
// A matched pair's mark shows this long after the second tile began to turn (the practice
// game's every match, the shared game's rocket).
inline constexpr int MARK_AFTER_TURN_MS = 550;

// The whole-board preview: the pictures fade in from PREVIEW_SHOW_AT_MS, every fade takes
// PREVIEW_FADE_MS, and the board takes taps again once the last fade is over.
inline constexpr int PREVIEW_SHOW_AT_MS = 750;
inline constexpr int PREVIEW_FADE_MS = 500;

// The count-down before play: 3, 2, 1 and "go", one a second; play starts after the four.
inline constexpr int COUNT_STEP_MS = 1000;
inline constexpr int COUNT_DOWN_MS = 4 * COUNT_STEP_MS;

}  // namespace quarrimo
