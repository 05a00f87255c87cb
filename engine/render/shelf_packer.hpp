#pragma once
// Places rectangles in a square by shelves (rows of one height), and takes them back.
//
// A rectangle goes in the first gap wide enough on the lowest shelf of about its height (a much
// taller shelf would be wasted on it), else on a new shelf below the others. Given back, a
// rectangle's gap joins the gaps beside it; a shelf left empty is free for rectangles up to its
// height, and runs of free shelves are joined when one alone is too low. So a working set that
// turns over (the lines of a scrolled list) reuses the space it left instead of filling the
// square.
#include <vector>

namespace engine {

class ShelfPacker {
 public:
  struct Place {
    int x = 0, y = 0;
  };

  explicit ShelfPacker(int size) : size_(size) {}

  // False when w x h fits nowhere.
  bool add(int w, int h, Place& out);
  // Gives back a w x h rectangle that add placed at `at`. One not in use there (never placed,
  // or given back already) is ignored.
  void remove(const Place& at, int w, int h);
  void clear() { shelves_.clear(); }

  int size() const { return size_; }
  int shelves() const { return static_cast<int>(shelves_.size()); }
  // Rows of the square below the lowest shelf: never used yet, or given back.
  int unusedRows() const { return size_ - bottom(); }

 private:
  struct Gap {
    int x, w;
  };
  struct Shelf {
    int y = 0, h = 0;
    std::vector<Gap> gaps;  // by x, never touching
    int live = 0;           // rectangles on it
  };
  int bottom() const { return shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().h; }
  Shelf makeShelf(int y, int h) const { return {y, h, {{0, size_}}, 0}; }
  static Gap* gapFor(Shelf& s, int w);
  static bool put(Shelf& s, int w, Place& out);
  bool joinFree(int w, int h, Place& out);

  int size_;
  std::vector<Shelf> shelves_;  // by y, touching: each starts where the one before ends
};

}  // namespace engine
