#pragma once
// Where the practice board's tiles sit and how each kind of tile is pictured.

#include <optional>
#include <string>

#include "engine/display/geometry.hpp"
#include "src/game/board.hpp"

namespace quarrimo {

struct BoardGeometry {
    int n = 4;           // rows and columns
    double tile = 0;     // s: a tile's side
    double pitch = 0;    // from one tile to the next, both ways
    double left = 0;     // of the first column
    double top = 50;     // of the first row
    double v = 0;        // the vertical measure that sizes the lamp beams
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
    double width = 0;   // pictures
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
PictureSpec pictureFor(const TileContent& tile, const BoardGeometry& geometry, int junkPicture,
                       int superNumber);

}  // namespace quarrimo
