#pragma once
// Where the board's tiles sit and how each kind of tile is pictured, and the panels around the
// board: the same in the practice game and the shared game.

#include <optional>
#include <string>

#include "engine/display/geometry.hpp"
#include "src/game/board.hpp"

namespace quarrimo {

struct BoardGeometry {
  int n = 4;         // rows and columns
  double tile = 0;   // s: a tile's side
  double pitch = 0;  // from one tile to the next, both ways
  double left = 0;   // of the first column
  double top = 50;   // of the first row
  double v = 0;      // the vertical measure that sizes the lamp beams
  double pitWidth = 0;
  double pitHeight = 0;

  static BoardGeometry forSize(int n, double screenWidth = 320, double screenHeight = 480);

  engine::Point tileTopLeft(int row, int col) const;
  engine::Point tileCenter(int row, int col) const;
  double bottom() const { return top + pitch * (n - 1) + tile; }
};

// How a tile's content is drawn: a plain picture at a size, or a frame animation at a scale.
struct PictureSpec {
  std::string path;
  double width = 0;  // pictures
  double height = 0;
  bool animated = false;
  int frameWidth = 0;  // animations
  int frameHeight = 0;
  int frames = 0;
  double scale = 1;
  bool playsAtOnce = false;  // the super gem shimmers from the start; the others wait
  // The horizontal scale a turning tile widens its picture to.
  double displayXScale() const { return animated ? scale : 1.0; }
};

// superNumber: the look of the board's super gems (the first met row by row), 1 to 3.
PictureSpec pictureFor(const TileContent& tile, const BoardGeometry& geometry, int junkPicture, int superNumber);

// The score panel ("images/leaderboard.png") centred under the board.
inline constexpr double SCORE_PANEL_WIDTH = 296;
inline constexpr double SCORE_PANEL_HEIGHT = 111.5;
constexpr double scorePanelTop(double screenHeight) { return 0.75 * screenHeight + 5; }

// The end-of-game panel ("images/gameover_ovly.png") over the board, its top at END_PANEL_TOP.
inline constexpr double END_PANEL_TOP = 55;
constexpr double endPanelWidth(double screenWidth) { return 0.92 * screenWidth; }
constexpr double endPanelHeight(double screenHeight) { return 0.76 * screenHeight; }

}  // namespace quarrimo
